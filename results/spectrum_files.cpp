/*
 * Writes a run's text outputs. write_report_header starts the report, and write_result_files later
 * adds its summary and, for each oscillator channel, one row to the report, the signed file, the
 * peak file and the fatigue file, then closes all four. The report and fatigue file arrive already
 * open; the peak and signed files are created here in the output place.
 */
#include "results/spectrum_files.h"

#include <cmath>

#include "platform/file_text.h"
#include "results/fatigue_file.h"
#include "results/row_text.h"

namespace tarvelin {

void write_report_header(OutputFile& report, const RunSettings& settings)
{
    std::FILE* out = report.stream;
    print_to(out, "\n  SHOCK RESPONSE SPECTRUM OUTPUT \n");
    print_to(out, "\n  Input file =%s \n", settings.input_name.c_str());
    // Only a record not in G has a unit to name, so reports of records in G
    // read as they always have.
    if (!settings.input_unit.empty())
        print_to(out, "\n  Input unit =%s, converted to G \n", settings.input_unit.c_str());
    print_to(out, "\n  damp=%g ", settings.damp);
    print_to(out, "\n  dt=%14.5e sec  sr=%14.5g samples/sec\n", settings.dt, settings.sr);
}

namespace {

// Closes every file even after a failure and keeps only the first error, so a failure at creation
// is still what the caller sees.
void close_all(OutputFile* files[], int n, FileError& error)
{
    for (int i = 0; i < n; ++i) keep_first_error(error, close_output_file(*files[i]));
}

}  // namespace

double peak_absolute(const OscillatorBank& bank, int m)
{
    const double magnitude = std::fabs(bank.neg_srs[m]);
    // A negative peak of -3 G against a positive one of 2 G gives 3.
    return magnitude > bank.pos_srs[m] ? magnitude : bank.pos_srs[m];
}

FileError write_result_files(const RunSettings& settings, const OscillatorBank& bank, OutputFile& report,
                             OutputFile& fatigue, OutputPlace& place)
{
    OutputFile peaks;
    OutputFile positive_negative;
    FileError error = create_output_file(peaks, place, peak_file_name);
    if (error.kind == FileError::none) error = create_output_file(positive_negative, place, signed_file_name);
    // The signed file is created only after the peak file, so when either fails it is not open;
    // the peak file, the report and the fatigue file are closed here.
    if (error.kind != FileError::none) {
        OutputFile* opened[] = {&peaks, &report, &fatigue};
        close_all(opened, 3, error);
        return error;
    }

    std::FILE* out = report.stream;
    print_to(out, "\n total samples= %d ", static_cast<int>(settings.total_samples));
    // The sample count times dt: one step longer than end minus start.
    print_to(out, "\n      duration= %lf sec \n", settings.total_samples * settings.dt);
    print_to(out, "\n primary start time= %lf sec\n primary end time  = %lf sec\n", settings.t_start,
             settings.t_end);
    print_to(out, "\n\n Note: primary and residual responses calculated. \n");
    print_to(out, "\n     fn(Hz)      pos srs(G)      neg srs(G)     pos time(sec)    neg time(sec) \n");

    RowText row;
    for (int m = 0; m < bank.channel_count; ++m) {
        const double fn = bank.fn[m];
        row.text("\n ").e4(fn, 14).text("\t").e4(bank.pos_srs[m], 14).text("\t").e4(bank.neg_srs[m], 14);
        row.text("\t").e4(bank.pos_time[m], 10).text("\t").e4(bank.neg_time[m], 10).write_to(out);
        row.text("\n ").e4(fn, 14).text(" \t ").e4(bank.pos_srs[m], 14).text(" \t ");
        // The signed file holds the negative peak's magnitude, unlike the report, which keeps its
        // sign.
        row.e4(std::fabs(bank.neg_srs[m]), 14).write_to(positive_negative.stream);
        row.text("\n ").e4(fn, 14).text(" \t ").e4(peak_absolute(bank, m), 14).text(" ").write_to(peaks.stream);
        write_fatigue_row(fatigue, row, fn, bank.fatigue_sum[m]);
    }

    OutputFile* files[] = {&peaks, &report, &positive_negative, &fatigue};
    close_all(files, 4, error);
    return error;
}

}  // namespace tarvelin
