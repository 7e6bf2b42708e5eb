/*
 * Writes the spectrum table as CSV. table_header picks the columns from the spectra asked for, the
 * coverage check and the requirement check, and append_row writes each channel's values in that
 * same order, so the two must change together. Numbers are written in their shortest round-trip
 * form. The whole text is built in memory and written at once before the file is closed.
 */
#include "results/spectrum_table.h"

#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "engine/extreme_response.h"
#include "results/shortest_number.h"
#include "results/spectrum_files.h"

namespace tarvelin {

namespace {

// The spectra beyond the acceleration's, in the order of their columns.
constexpr Spectrum relative_spectra[] = {Spectrum::pvss, Spectrum::reldisp, Spectrum::relvel};

// A relative spectrum's unit, as its columns end: m or m/s.
const char* unit_suffix(Spectrum s)
{
    // Every relative spectrum but reldisp gets the velocity suffix here, pvss included.
    return s == Spectrum::reldisp ? "m" : "m_s";
}

std::string table_header(const SpectrumSet& spectra, const RequirementCheck* check, const CoverageCheck* coverage)
{
    // The acceleration columns come first, matching the values append_row writes before any
    // relative spectrum.
    std::vector<std::string> columns(std::begin(spectrum_column::acceleration), std::end(spectrum_column::acceleration));
    for (Spectrum s : relative_spectra) {
        if (!spectra.has(s)) continue;
        // Each relative spectrum that is present adds four columns: the positive and negative
        // peaks, then their two times, in the order append_row appends pos, neg, pos_time and
        // neg_time.
        for (PeakSign sign : {PeakSign::positive, PeakSign::negative}) columns.push_back(relative_peak_column(s, sign));
        for (PeakSign sign : {PeakSign::positive, PeakSign::negative}) columns.push_back(relative_time_column(s, sign));
    }
    if (spectra.fds) columns.insert(columns.end(), {spectrum_column::fds, spectrum_column::fds_cycles});
    if (spectra.ers)
        columns.insert(columns.end(), {spectrum_column::ers_pos_g, spectrum_column::ers_neg_g,
                                       spectrum_column::t_ers_pos_s, spectrum_column::t_ers_neg_s});
    if (coverage)
        columns.insert(columns.end(), {spectrum_column::fds_test, spectrum_column::damage_ratio,
                                       spectrum_column::ers_test_g, spectrum_column::ers_ratio});
    if (check) {
        columns.push_back(spectrum_column::requirement_g);
        columns.push_back(spectrum_column::margin_db);
    }
    std::string header;
    for (const std::string& column : columns) {
        if (!header.empty()) header += ',';
        header += column;
    }
    header += '\n';
    return header;
}

void append_values(std::string& text, std::initializer_list<double> values)
{
    for (double value : values) {
        text += ',';
        append_shortest(text, value);
    }
}

// neg_g keeps its sign, as srs.out shows it; abs_g is srs.txt's column.
// Empty outside the requirement's range.
void append_optional(std::string& text, const std::optional<double>& value)
{
    // The comma is written even without a value, so an empty field keeps the later columns
    // aligned.
    text += ',';
    if (value) append_shortest(text, *value);
}

void append_row(std::string& text, const OscillatorBank& bank, const SpectrumSet& spectra,
                const RequirementCheck* check, const FatigueDamageSpectrum* fds, const CoverageCheck* coverage,
                int m)
{
    append_shortest(text, bank.fn[m]);
    append_values(text, {bank.pos_srs[m], bank.neg_srs[m], peak_absolute(bank, m), bank.pos_time[m],
                         bank.neg_time[m], bank.fatigue_sum[m]});
    for (Spectrum s : relative_spectra) {
        if (!spectra.has(s)) continue;
        const ChannelPeaks peaks = channel_peaks(bank, s, m);
        append_values(text, {peaks.pos, peaks.neg, peaks.pos_time, peaks.neg_time});
    }
    if (spectra.fds) {
        // Reached only when write_spectrum_table had an fds to pass, since it clears the fds flag
        // otherwise.
        const std::size_t k = static_cast<std::size_t>(m);
        append_values(text, {fds->damage[k], fds->cycles[k]});
    }
    if (spectra.ers) {
        const ChannelPeaks peaks = extreme_response_peaks(bank, m);
        append_values(text, {peaks.pos, peaks.neg, peaks.pos_time, peaks.neg_time});
    }
    if (coverage) {
        const std::size_t k = static_cast<std::size_t>(m);
        append_values(text, {coverage->test_damage[k], coverage->damage_ratio[k], coverage->test_ers_g[k],
                             coverage->ers_ratio[k]});
    }
    if (check) {
        append_optional(text, check->level_g[m]);
        append_optional(text, check->margin_db[m]);
    }
    text += '\n';
}

const char* sign_text(PeakSign sign)
{
    return sign == PeakSign::positive ? "pos" : "neg";
}

}  // namespace

std::string relative_peak_column(Spectrum s, PeakSign sign)
{
    // A relative peak column reads name, sign and unit joined by underscores; for reldisp and the
    // positive sign it ends in _pos_m.
    std::string column = spectrum_name(s);
    column += '_';
    column += sign_text(sign);
    column += '_';
    column += unit_suffix(s);
    return column;
}

std::string relative_time_column(Spectrum s, PeakSign sign)
{
    std::string column = "t_";
    column += spectrum_name(s);
    column += '_';
    column += sign_text(sign);
    column += "_s";
    return column;
}

FileError write_spectrum_table(OutputPlace& place, const OscillatorBank& bank, const SpectrumSet& spectra,
                               const RequirementCheck* check, const FatigueDamageSpectrum* fds,
                               const CoverageCheck* coverage)
{
    // A table that names the fds columns has their values.
    SpectrumSet columns = spectra;
    columns.fds = spectra.fds && fds != nullptr;
    OutputFile table;
    FileError error = create_output_file(table, place, spectrum_table_name);
    // When the table cannot be created, nothing is written and that error is returned.
    if (error.kind != FileError::none) return error;
    std::string text = table_header(columns, check, coverage);
    // About 160 characters per row are reserved, so the text rarely reallocates while rows are
    // appended.
    text.reserve(static_cast<std::size_t>(bank.channel_count) * 160);
    for (int m = 0; m < bank.channel_count; ++m) append_row(text, bank, columns, check, fds, coverage, m);
    std::fwrite(text.data(), 1, text.size(), table.stream);
    return close_output_file(table);
}

}  // namespace tarvelin
