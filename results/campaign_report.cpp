/*
 * Builds the campaign's HTML report. campaign_report_html reads each successful row's folder into
 * a RecordData and draws that record's section at once. It keeps only the columns the overlays
 * need, then writes the page header, the campaign table, one overlay chart per channel group and
 * the saved sections. Facts reach the page through run_part and run_setting, which give empty text
 * for anything missing or of the wrong type. A partial run.json therefore shows fewer facts
 * instead of failing the page.
 */
#include "results/campaign_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "results/csv_table.h"
#include "results/html_text.h"
#include "results/output_file.h"
#include "results/run_json.h"
#include "results/report_table.h"
#include "results/spectrum_envelope.h"
#include "results/spectrum_table.h"
#include "results/svg_chart.h"
#include "results/table_text.h"
#include "platform/whole_file.h"

namespace tarvelin {

namespace fs = std::filesystem;

namespace {

using nlohmann::json;
namespace key = run_json_key;

// Ten colours a reader tells apart, colour-blind readers included, none
// of them black (the requirement's) or grey (the grid's); past ten the
// dash changes.
const char* const palette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                               "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#393b79"};
// Picked by (i / 10) % 4 in overlay_chart: records 0 to 9 are solid, 10 to 19 take the first dash,
// and from 40 on colour and dash repeat.
const char* const dashes[] = {"", "7 3", "2 3", "9 3 2 3"};
// pair_chart draws positive peaks in this colour and negative peaks, as magnitudes, in the next.
constexpr const char* positive_colour = "#1f77b4";
constexpr const char* negative_colour = "#d62728";
constexpr const char* fatigue_colour = "#2ca02c";
// Near black but for a warm tint: it must stand out from every record's
// colour and still not be taken for the requirement.
constexpr const char* envelope_colour = "#5b1a00";

const char* const frequency_axis = "natural frequency (Hz)";

// A run's requirement as its run.json gives it, to be drawn: breakpoints
// on log-log axes and a band of decibels around them.
struct RunRequirement {
    // The requirement file as run.json names it; it only labels requirements when a group has
    // several.
    std::string file;
    std::vector<ChartPoint> points;
    double low_db = 0.0;
    double high_db = 0.0;
    // Empty when run.json gives no verdict or one that is not a string; otherwise shown as the
    // record's badge.
    std::string verdict;
    // The part of the requirement's range the spectrum's grid covered,
    // when the run says.
    std::optional<double> checked_from_hz;
    std::optional<double> checked_to_hz;

    // Compares only breakpoints and band, exactly. Two runs with the same curve from differently
    // named files count as one requirement.
    bool same_as(const RunRequirement& other) const
    {
        if (points.size() != other.points.size() || low_db != other.low_db || high_db != other.high_db)
            return false;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (points[i].x != other.points[i].x || points[i].y != other.points[i].y) return false;
        return true;
    }
};

// What the page shows of one record (or channel) folder.
struct RecordData {
    std::string name;     // its folder, relative to the campaign's
    std::string channel;  // the column it ran, empty for a record of one
    std::string problem;  // why its spectra cannot be drawn, if they cannot
    // spectrum.csv's first row; columns[i] holds the values under header[i].
    std::vector<std::string> header;
    std::vector<std::vector<double>> columns;  // spectrum.csv's, in the header's order
    json run;                                  // its run.json, or null
    std::optional<RunRequirement> requirement;

    // A linear search by name. Null when absent, which every chart helper checks before using the
    // column.
    const std::vector<double>* column(const std::string& name) const
    {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return &columns[i];
        return nullptr;
    }
};

// %g keeps six significant digits, so 1234567 prints as 1.23457e+06.
std::string number_text(double value, const char* format = "%g")
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// An empty field (outside a requirement's range) is no value.
double field_value(const std::string& field)
{
    if (field.empty()) return NAN;
    char* end = nullptr;
    const double value = std::strtod(field.c_str(), &end);
    // A field that strtod does not consume whole, such as "3 Hz", is also no value.
    return *end == '\0' ? value : NAN;
}

std::optional<RunRequirement> requirement_of(const json& run)
{
    if (!run.is_object() || !run.contains(key::requirement) || !run[key::requirement].is_object()) return std::nullopt;
    // at() and get<double>() throw json::exception on a missing key or wrong type. The catch turns
    // any such requirement into none, so its chart lines are dropped and the page is still made.
    try {
        const json& r = run[key::requirement];
        RunRequirement requirement;
        requirement.file = r.value(key::file, "");
        for (const json& point : r.at(key::points))
            requirement.points.push_back({point.at(0).get<double>(), point.at(1).get<double>()});
        // tolerance_db is a pair: element 0 is the low edge and element 1 the high edge, both in
        // dB.
        requirement.low_db = r.at(key::tolerance_db).at(0).get<double>();
        requirement.high_db = r.at(key::tolerance_db).at(1).get<double>();
        if (r.contains(key::verdict) && r[key::verdict].is_string()) requirement.verdict = r[key::verdict].get<std::string>();
        if (r.contains(key::checked_from_hz) && r[key::checked_from_hz].is_number())
            requirement.checked_from_hz = r[key::checked_from_hz].get<double>();
        if (r.contains(key::checked_to_hz) && r[key::checked_to_hz].is_number())
            requirement.checked_to_hz = r[key::checked_to_hz].get<double>();
        return requirement;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

void read_spectrum(RecordData& record, const fs::path& folder, std::vector<std::string>* skipped)
{
    std::string text;
    const std::string path = (folder / spectrum_table_name).string();
    const WholeFileRead read = read_regular_file(path, text);
    // Only a non-regular file is added to skipped; a plain read failure is reported in the record
    // alone.
    if (read == WholeFileRead::not_regular) {
        record.problem = std::string(spectrum_table_name) + " is not a regular file";
        if (skipped) skipped->push_back(path);
        return;
    }
    if (read != WholeFileRead::read) {
        record.problem = std::string(spectrum_table_name) + " cannot be read";
        return;
    }
    std::vector<std::vector<std::string>> rows = csv_rows(text);
    // The first column must be fn_hz; any other table is refused rather than drawn.
    if (rows.empty() || rows[0].empty() || rows[0][0] != spectrum_column::fn_hz) {
        record.problem = std::string(spectrum_table_name) + " is not a spectrum table of this program";
        return;
    }
    record.header = rows[0];
    record.columns.assign(record.header.size(), {});
    // Each row gives exactly one value per header column. A short row is padded with NAN and extra
    // fields are dropped, so every column is as long as fn_hz.
    for (std::size_t r = 1; r < rows.size(); ++r)
        for (std::size_t c = 0; c < record.header.size(); ++c)
            record.columns[c].push_back(c < rows[r].size() ? field_value(rows[r][c]) : NAN);
}

RecordData read_record(const std::string& dir, const SummaryRow& row, std::vector<std::string>* skipped)
{
    RecordData record;
    record.channel = row.channel;
    const fs::path folder(row.folder);
    // Falls back to the bare folder name when no relative path exists (empty) or the path climbs
    // out of dir ("..").
    record.name = folder.lexically_relative(dir).generic_string();
    if (record.name.empty() || record.name.rfind("..", 0) == 0) record.name = folder.filename().string();
    record.name = table_text(record.name);
    std::string text;
    const std::string run_json = (folder / run_json_name).string();
    const WholeFileRead read = read_regular_file(run_json, text);
    if (read == WholeFileRead::read) {
        // A parse failure leaves null rather than a discarded value, so every later is_object test
        // sees no run.
        record.run = json::parse(text, nullptr, false);
        if (record.run.is_discarded()) record.run = nullptr;
    } else if (read == WholeFileRead::not_regular && skipped) {
        skipped->push_back(run_json);
    }
    record.requirement = requirement_of(record.run);
    // Read whether or not run.json was found; a record may have facts without spectra, or spectra
    // without facts.
    read_spectrum(record, folder, skipped);
    return record;
}

// Pairs fn_hz with the named column row by row; empty when either is missing. magnitude makes
// negative peaks drawable on log axes.
std::vector<ChartPoint> curve_points(const RecordData& record, const std::string& column, bool magnitude = false)
{
    std::vector<ChartPoint> points;
    const std::vector<double>* fn = record.column(spectrum_column::fn_hz);
    const std::vector<double>* values = record.column(column);
    if (fn == nullptr || values == nullptr) return points;
    for (std::size_t i = 0; i < fn->size(); ++i)
        points.push_back({(*fn)[i], magnitude ? std::fabs((*values)[i]) : (*values)[i]});
    return points;
}

std::string decibels(double db)
{
    // The sign is always written: -3 gives "−3 dB" with a true minus sign, and 0 gives "+0 dB".
    return (db < 0 ? "\u2212" : "+") + number_text(std::fabs(db)) + " dB";
}

// The requirement solid and black, its band dashed.
void add_requirement(std::vector<ChartCurve>& curves, const RunRequirement& r, const std::string& which)
{
    curves.push_back({"requirement" + which, "#000", "", 2.0, r.points});
    for (double db : {r.high_db, r.low_db}) {
        // Decibels to an amplitude ratio: +6 dB scales each breakpoint by about 2, and −6 dB by
        // about 0.5.
        const double factor = std::pow(10.0, db / 20.0);
        ChartCurve band{"tolerance " + decibels(db) + which, "#000", "6 4", 1.2, r.points};
        for (ChartPoint& p : band.points) p.y *= factor;
        curves.push_back(std::move(band));
    }
}

// The parts of the requirement's range its check did not reach.
std::vector<ChartShade> unchecked_ranges(const RunRequirement& r)
{
    std::vector<ChartShade> shades;
    if (r.points.empty()) return shades;
    // The range runs from the first breakpoint to the last. For breakpoints from 10 to 2000 Hz
    // with a check from 20 Hz, 10 to 20 Hz is shaded.
    const double from = r.points.front().x;
    const double to = r.points.back().x;
    // A bound is shaded only when it lies strictly inside the range; a check reaching past the
    // range shades nothing.
    if (r.checked_from_hz && *r.checked_from_hz > from) shades.push_back({"not checked", from, *r.checked_from_hz});
    if (r.checked_to_hz && *r.checked_to_hz < to) shades.push_back({"not checked", *r.checked_to_hz, to});
    return shades;
}

std::string figure(const LogLogChart& chart)
{
    return "<figure>" + svg_chart(chart) + "</figure>\n";
}

// The records whose channels share a name (all the ax, all the az), drawn
// on one chart; records of one channel are one group too.
struct OverlayGroup {
    std::string channel;
    std::vector<const RecordData*> records;
};

std::vector<OverlayGroup> overlay_groups(const std::vector<RecordData>& records)
{
    std::vector<OverlayGroup> groups;
    for (const RecordData& record : records) {
        // A record with a problem is left out of every overlay.
        if (!record.problem.empty()) continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const OverlayGroup& g) { return g.channel == record.channel; });
        // Groups keep the order in which their channels first appear in records.
        if (group == groups.end()) group = groups.insert(groups.end(), {record.channel, {}});
        // A pointer into records, which must not change while the groups are in use.
        group->records.push_back(&record);
    }
    return groups;
}

std::vector<RunRequirement> distinct_requirements(const OverlayGroup& group)
{
    std::vector<RunRequirement> requirements;
    // Keeps the first of each set of requirements that same_as finds equal, in record order.
    for (const RecordData* record : group.records)
        if (record->requirement &&
            std::none_of(requirements.begin(), requirements.end(),
                         [&](const RunRequirement& r) { return r.same_as(*record->requirement); }))
            requirements.push_back(*record->requirement);
    return requirements;
}

// A record in a chart of its channel: its own folder's name, the channel
// being the chart's.
std::string overlay_name(const RecordData& record)
{
    // A channel record named a/b is shown as a, since the chart's title already names the channel.
    return record.channel.empty() ? record.name : record.name.substr(0, record.name.find('/'));
}

std::string overlay_title(const OverlayGroup& group, std::size_t groups)
{
    if (!group.channel.empty()) return "Absolute acceleration SRS of channel " + group.channel;
    // The empty-channel group is "every record" only when it is the sole group; beside channel
    // groups it holds the records of one channel.
    return groups == 1 ? "Absolute acceleration SRS of every record" : "Absolute acceleration SRS of records of one channel";
}

// The requirement and its band on top, then the envelope of the group's
// curves, then each curve in a style of its own.
std::string overlay_chart(const OverlayGroup& group, std::size_t groups)
{
    LogLogChart chart{overlay_title(group, groups), frequency_axis, "peak acceleration (G)", {}};
    const std::vector<RunRequirement> requirements = distinct_requirements(group);
    // Several requirements are told apart by their files' names.
    for (const RunRequirement& r : requirements)
        add_requirement(chart.curves, r,
                        requirements.size() > 1 ? " (" + fs::path(r.file).filename().string() + ")" : "");
    // curves[i] belongs to group.records[i], so each name and style below is picked by the same
    // index.
    std::vector<std::vector<ChartPoint>> curves;
    for (const RecordData* record : group.records) curves.push_back(curve_points(*record, spectrum_column::abs_g));
    // The envelope is drawn only over two or more curves; one curve would be its own envelope.
    if (curves.size() > 1) {
        std::vector<const std::vector<ChartPoint>*> spectra;
        for (const std::vector<ChartPoint>& curve : curves) spectra.push_back(&curve);
        // spectra points into curves, whose points are moved out only after upper_envelope has
        // returned.
        chart.curves.push_back({"envelope", envelope_colour, "", 3.0, upper_envelope(spectra)});
    }
    for (std::size_t i = 0; i < curves.size(); ++i)
        chart.curves.push_back({overlay_name(*group.records[i]), palette[i % 10], dashes[(i / 10) % 4], 1.2,
                                std::move(curves[i])});
    // data-channel carries the escaped channel name, empty for the group of one-channel records.
    return "<figure class=\"overlay\" data-channel=\"" + html_escaped(group.channel) + "\">" + svg_chart(chart) +
           "</figure>\n";
}

LogLogChart pair_chart(const RecordData& record, const std::string& title, const std::string& y_label,
                       const std::string& positive, const std::string& negative)
{
    LogLogChart chart{title, frequency_axis, y_label, {}, 480, 260};
    chart.curves.push_back({"positive", positive_colour, "", 1.5, curve_points(record, positive)});
    // A log axis cannot show negative values, so negative peaks are drawn as magnitudes.
    chart.curves.push_back({"negative (magnitude)", negative_colour, "", 1.5, curve_points(record, negative, true)});
    return chart;
}

const json& run_part(const json& run, const char* part)
{
    // A static null lets a missing or non-object part be returned by reference. Otherwise the
    // reference points into run, which must outlive it.
    static const json none;
    return run.is_object() && run.contains(part) && run[part].is_object() ? run[part] : none;
}

std::string run_setting(const json& run, const char* part, const char* key)
{
    const json& object = run_part(run, part);
    if (!object.is_object()) return {};
    // value with a json() default gives null for a missing key. A number prints through %g, a
    // string as it is, and anything else as empty.
    const json& value = object.value(key, json());
    if (value.is_number()) return number_text(value.get<double>());
    if (value.is_string()) return value.get<std::string>();
    return {};
}

// The unit the record's values were read in: its channel's own when the
// run gives one, else the run's.
std::string input_unit(const json& run)
{
    const std::string unit = run_setting(run, key::record, key::unit);
    // The channel's own unit wins over the run-wide units.
    return unit.empty() ? run_setting(run, key::settings, key::units) : unit;
}

std::string grid_text(const json& run)
{
    const std::string grid = run_setting(run, key::settings, key::grid);
    std::string text;
    // An octave grid with fraction 3, start 10 and stop 2000 reads "1/3 octave from 10 Hz, stop
    // 2000 Hz". A list grid returns early without start and stop. An unknown kind gives empty
    // text, which FactLine leaves out.
    if (grid == grid_kind_text(GridDescription::octave)) text = "1/" + run_setting(run, key::settings, key::octave_fraction) + " octave";
    else if (grid == grid_kind_text(GridDescription::bandwidth)) text = run_setting(run, key::settings, key::bandwidth_hz) + " Hz bandwidth";
    else if (grid == grid_kind_text(GridDescription::list)) return "frequencies of " + fs::path(run_setting(run, key::settings, key::frequencies_file)).filename().string();
    else return {};
    if (const std::string start = run_setting(run, key::settings, key::start_hz); !start.empty()) text += " from " + start + " Hz";
    if (const std::string stop = run_setting(run, key::settings, key::stop_hz); !stop.empty()) text += ", stop " + stop + " Hz";
    return text;
}

// Facts joined by a middle dot, each escaped; an empty one left out.
class FactLine {
public:
    void add(const std::string& label, const std::string& value, const std::string& after = "")
    {
        // An empty value drops the whole fact, label included. Only value is escaped; label and
        // after go in as HTML, so callers may pass markup there.
        if (value.empty()) return;
        html_ += (html_.empty() ? "" : " \u00b7 ") + label + html_escaped(value) + after;
    }
    std::string paragraph(const char* heading) const
    {
        // With no facts there is no paragraph at all, heading included.
        return html_.empty() ? std::string()
                             : "<p class=\"facts\"><span class=\"label\">" + std::string(heading) + "</span> " + html_ +
                                   "</p>\n";
    }

private:
    std::string html_;
};

// What was read: the file, the channel, its unit, its rate and length.
std::string input_facts(const RecordData& record)
{
    FactLine line;
    line.add("", run_setting(record.run, key::record, key::path));
    line.add("channel ", record.channel);
    line.add("unit ", input_unit(record.run));
    line.add("", run_setting(record.run, key::record, key::sample_rate_hz), " samples/s");
    line.add("", run_setting(record.run, key::record, key::duration_s), " s");
    line.add("resampled to ", run_setting(record.run, key::settings, key::resample_rate_hz), " samples/s");
    return line.paragraph("Input");
}

// The comparison a check's raised_when names, as a sign.
std::string raised_sign(const std::string& raised_when)
{
    // Any other text, an absent raised_when included, shows as "greater than".
    if (raised_when == "figure >= threshold") return "&ge;";
    if (raised_when == "figure < threshold") return "&lt;";
    return "&gt;";
}

// The quality checks as the run recorded them, each figure against its
// threshold and a raised one marked, with the offset taken off when one was.
std::string quality_facts(const RecordData& record)
{
    const json& quality = run_part(record.run, key::quality);
    if (!quality.is_object()) return {};
    FactLine line;
    line.add("offset removed ", run_setting(record.run, key::quality, key::offset_removed_g), " G");
    // checks is copied out, and a missing or non-array value gives no checks.
    const json checks = quality.value(key::checks, json::array());
    for (const json& check : checks.is_array() ? checks : json::array()) {
        // A check without a string name is skipped.
        if (!check.is_object() || !check.value(key::name, json()).is_string()) continue;
        const json& figure = check.value(key::figure, json());
        const json& threshold = check.value(key::threshold, json());
        const bool raised = check.value(key::raised, false);
        // A missing figure shows as "none", so every named check appears. A missing threshold
        // drops the parenthesis.
        line.add((raised ? "<strong class=\"raised\">raised</strong> " : "") +
                     html_escaped(check[key::name].get<std::string>()) + " ",
                 figure.is_number() ? number_text(figure.get<double>()) : std::string("none"),
                 threshold.is_number() ? " (raised " + raised_sign(check.value(key::raised_when, "")) + " " +
                                             number_text(threshold.get<double>()) + ")"
                                       : "");
    }
    return line.paragraph("Quality");
}

// How it was computed: damping, b, algorithm and grid.
std::string settings_facts(const RecordData& record)
{
    FactLine line;
    const std::string q = run_setting(record.run, key::settings, key::q);
    // Q is escaped here because the after text goes into the page as HTML.
    line.add("damping ", run_setting(record.run, key::settings, key::damping_ratio), q.empty() ? "" : " (Q " + html_escaped(q) + ")");
    line.add("b ", run_setting(record.run, key::settings, key::b));
    line.add("", run_setting(record.run, key::settings, key::algorithm));
    line.add("", grid_text(record.run));
    line.add("", run_setting(record.run, key::settings, key::frequencies), " frequencies");
    return line.paragraph("Settings");
}

std::string verdict_badge(const std::string& verdict)
{
    if (verdict.empty()) return {};
    // Only pass and fail get their own styles; any other verdict is styled "other" but shows its
    // own text.
    const std::string kind = verdict == "pass" || verdict == "fail" ? verdict : "other";
    return " <span class=\"badge " + kind + "\">" + html_escaped(verdict) + "</span>";
}

// The run's warnings, each as its run.json gives it.
std::string warning_list(const json& run)
{
    // Non-string entries are skipped, and no list is written when none remain.
    if (!run.is_object() || !run.contains(key::warnings) || !run[key::warnings].is_array()) return {};
    std::string items;
    for (const json& warning : run[key::warnings])
        if (warning.is_string()) items += "<li>warning: " + html_escaped(warning.get<std::string>()) + "</li>\n";
    return items.empty() ? std::string() : "<ul class=\"warnings\">\n" + items + "</ul>\n";
}

// With --spectra=...,fds or ers: the fatigue damage spectrum (rainflow) and
// the extreme response spectrum, each with a random test's own, dashed,
// when one was held against the record.
std::string fatigue_damage_charts(const RecordData& record)
{
    std::string html;
    // Each chart appears only when its column exists, that is, when the run asked for fds or ers.
    if (record.column(spectrum_column::fds) != nullptr) {
        LogLogChart fds{"Fatigue damage spectrum", frequency_axis, "damage D", {}, 480, 260};
        fds.curves.push_back({"record (rainflow)", fatigue_colour, "", 1.5, curve_points(record, spectrum_column::fds)});
        if (record.column(spectrum_column::fds_test) != nullptr)
            fds.curves.push_back({"random test", palette[4], dashes[1], 1.5,
                                  curve_points(record, spectrum_column::fds_test)});
        html += figure(fds);
    }
    if (record.column(spectrum_column::ers_pos_g) != nullptr) {
        LogLogChart ers = pair_chart(record, "Extreme response spectrum", "pseudo-acceleration (G)",
                                     spectrum_column::ers_pos_g, spectrum_column::ers_neg_g);
        if (record.column(spectrum_column::ers_test_g) != nullptr)
            ers.curves.push_back({"random test", palette[4], dashes[1], 1.5,
                                  curve_points(record, spectrum_column::ers_test_g)});
        html += figure(ers);
    }
    return html;
}

std::string record_section(const RecordData& record)
{
    std::string html = "<article class=\"record\">\n<h3>" + html_escaped(record.name) +
                       verdict_badge(record.requirement ? record.requirement->verdict : "") + "</h3>\n";
    // Facts are written before the problem check, so a record whose spectra failed still shows
    // what run.json says.
    html += input_facts(record) + settings_facts(record) + quality_facts(record) + warning_list(record.run);
    if (!record.problem.empty()) return html + "<p class=\"problem\">" + html_escaped(record.problem) + "</p>\n</article>\n";
    html += "<div class=\"charts\">\n";
    LogLogChart srs = pair_chart(record, "Acceleration SRS", "peak acceleration (G)", spectrum_column::pos_g,
                                 spectrum_column::neg_g);
    // The requirement and its band go on this record's SRS, with the ranges its check did not
    // reach shaded.
    if (record.requirement) {
        std::vector<ChartCurve> curves;
        add_requirement(curves, *record.requirement, "");
        srs.curves.insert(srs.curves.end(), curves.begin(), curves.end());
        srs.shades = unchecked_ranges(*record.requirement);
    }
    html += figure(srs);
    const std::string pvss_pos = relative_peak_column(Spectrum::pvss, PeakSign::positive);
    const std::string pvss_neg = relative_peak_column(Spectrum::pvss, PeakSign::negative);
    // Drawn only when both pseudo-velocity columns are present.
    if (record.column(pvss_pos) != nullptr && record.column(pvss_neg) != nullptr)
        html += figure(pair_chart(record, "Pseudo-velocity spectrum", "pseudo-velocity (m/s)", pvss_pos, pvss_neg));
    const std::string b = run_setting(record.run, key::settings, key::b);
    // The fatigue chart is always drawn; its curve is empty when spectrum.csv has no fatigue
    // column.
    LogLogChart fatigue{"Fatigue spectrum", frequency_axis, "fatigue sum (G^b)", {}, 480, 260};
    fatigue.curves.push_back({b.empty() ? "fatigue sum" : "fatigue sum, b = " + b, fatigue_colour, "", 1.5,
                              curve_points(record, spectrum_column::fatigue)});
    html += figure(fatigue);
    html += fatigue_damage_charts(record);
    return html + "</div>\n</article>\n";
}

// A record as the overlays draw it: its name, channel, requirement and
// absolute SRS. A campaign of long grids would otherwise hold every column
// of every record until the page is done.
RecordData overlay_part(RecordData record)
{
    RecordData kept;
    kept.name = std::move(record.name);
    kept.channel = std::move(record.channel);
    kept.problem = std::move(record.problem);
    kept.requirement = std::move(record.requirement);
    // Only fn_hz and abs_g are kept, and run is dropped; the columns are moved, not copied.
    for (std::size_t i = 0; i < record.header.size(); ++i)
        if (record.header[i] == spectrum_column::fn_hz || record.header[i] == spectrum_column::abs_g) {
            kept.header.push_back(record.header[i]);
            kept.columns.push_back(std::move(record.columns[i]));
        }
    return kept;
}

// The page's title when none is given: the one the runs recorded, or each
// of theirs, once, in the table's order.
std::string recorded_title(const std::vector<std::string>& titles)
{
    std::string text;
    // Each title is kept at its first occurrence: ["A", "B", "A"] gives "A; B".
    for (std::size_t i = 0; i < titles.size(); ++i)
        if (std::find(titles.begin(), titles.begin() + static_cast<std::ptrdiff_t>(i), titles[i]) ==
            titles.begin() + static_cast<std::ptrdiff_t>(i))
            text += (text.empty() ? "" : "; ") + titles[i];
    return text;
}

std::string run_title(const json& run)
{
    // A title that is not a string counts as none.
    return run.is_object() && run.contains(key::title) && run[key::title].is_string() ? run[key::title].get<std::string>() : "";
}

const char* const page_style = R"(
:root{--ink:#1d1d1f;--muted:#5f6368;--line:#dcdce0;--pass:#17692e;--pass-bg:#e3f3e8;--fail:#b3261e;--fail-bg:#fce8e6;--other:#8a5300;--other-bg:#fdf0d5}
*{box-sizing:border-box;-webkit-print-color-adjust:exact;print-color-adjust:exact}
body{margin:0 auto;max-width:1280px;padding:28px 24px 48px;color:var(--ink);background:#fff;
font:14px/1.45 'Helvetica Neue',Helvetica,Arial,'Liberation Sans',sans-serif}
h1{font-size:23px;margin:0 0 4px;font-weight:650;overflow-wrap:anywhere}
h2{font-size:17px;margin:30px 0 12px;padding-bottom:4px;border-bottom:1.5px solid var(--ink);font-weight:650}
h3{font-size:15px;margin:0 0 2px;font-weight:650;overflow-wrap:anywhere}
.meta,.facts{color:var(--muted);margin:0;overflow-wrap:anywhere}
.facts{font-size:12.5px}.facts .label{color:var(--ink);font-weight:600}
.table{margin-top:6px}
table{border-collapse:collapse;width:100%;font-size:12px}
th,td{padding:3px 6px;border-bottom:1px solid var(--line);text-align:left;vertical-align:top}
th{background:#f2f2f4;font-weight:600;border-bottom:1.5px solid #b8b8be;vertical-align:bottom;position:sticky;top:0}
tbody{break-inside:avoid;page-break-inside:avoid}
td.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
td.path{overflow-wrap:break-word}
tr.message td{color:var(--muted);border-top:0;padding-top:0;padding-left:2em;overflow-wrap:anywhere}
tbody:has(tr.message)>tr:first-child td{border-bottom:0}
td.status.ok{color:var(--pass)}
td.status.failed{color:var(--fail);font-weight:700}
tbody.failed td{background:var(--fail-bg)}
td.verdict{font-weight:700;text-transform:uppercase;letter-spacing:.03em}
td.quality.raised,.facts .raised{color:var(--other);font-weight:700}
td.pass,.badge.pass{color:var(--pass);background:var(--pass-bg)}
td.fail,.badge.fail{color:var(--fail);background:var(--fail-bg)}
td.other,.badge.other{color:var(--other);background:var(--other-bg)}
.badge{font-size:11px;font-weight:700;text-transform:uppercase;padding:1px 7px;border-radius:3px;vertical-align:2px;margin-left:6px}
figure{margin:0 0 14px;break-inside:avoid;page-break-inside:avoid}
svg.chart{display:block;max-width:100%;height:auto}
.record{margin:0 0 22px}
.record h3,.record .facts{break-after:avoid;page-break-after:avoid}
.charts{display:grid;grid-template-columns:repeat(auto-fill,minmax(400px,1fr));gap:6px 22px;margin-top:8px}
.problem{color:var(--fail)}
@page{margin:12mm}
@media print{body{max-width:none;padding:0;font-size:10pt}table{font-size:7pt}th,td{padding:1.5px 3px}
th{position:static}h2{break-after:avoid;page-break-after:avoid}.charts{grid-template-columns:1fr 1fr}}
)";

std::string page_header(const std::string& dir, const std::vector<SummaryRow>& rows, const std::string& title)
{
    std::size_t failed = 0;
    // Any status other than "ok" counts as failed.
    for (const SummaryRow& row : rows) failed += row.status != "ok";
    const std::string where = html_escaped(table_text(absolute_path_text(dir)));
    const std::string kind = "Shock response spectra";
    const std::string counts = std::to_string(rows.size()) + (rows.size() == 1 ? " result" : " results") +
                               (failed > 0 ? ", " + std::to_string(failed) + " failed" : std::string());
    // Untitled: the kind leads and the folder follows in the browser title. Titled: the title
    // leads and the kind follows.
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           (title.empty() ? kind + ": " + where : html_escaped(title) + " \u00b7 " + kind) + "</title>\n<style>" +
           page_style + "</style>\n</head>\n<body>\n<header>\n<h1>" + (title.empty() ? kind : html_escaped(title)) +
           "</h1>\n<p class=\"meta\">" + (title.empty() ? "" : kind + " \u00b7 ") + where + " \u00b7 " + counts +
           " \u00b7 tarvelin-batch " TARVELIN_VERSION "</p>\n</header>\n";
}

}  // namespace

std::string report_path(const std::string& dir)
{
    return (fs::path(dir) / report_name).string();
}

std::string campaign_report_html(const std::string& dir, const std::vector<SummaryRow>& rows,
                                 const std::optional<std::string>& title, std::vector<std::string>* skipped)
{
    // Each record's section is drawn as the record is read, and only what
    // the overlays need is kept.
    std::vector<RecordData> records;
    std::vector<std::string> titles;
    std::string sections;
    for (const SummaryRow& row : rows) {
        // Failed rows and rows without a folder appear in the campaign table only, not in sections
        // or overlays.
        if (row.status != "ok" || row.folder.empty()) continue;
        RecordData record = read_record(dir, row, skipped);
        if (const std::string recorded = run_title(record.run); !recorded.empty()) titles.push_back(recorded);
        // The section needs the whole record, so it is drawn before overlay_part moves the
        // record's data out.
        sections += record_section(record);
        records.push_back(overlay_part(std::move(record)));
    }
    // An explicit title wins even when empty, which gives the untitled header rather than the
    // recorded titles.
    std::string html = page_header(dir, rows, title ? *title : recorded_title(titles));
    html += "<section>\n<h2>Campaign</h2>\n" + campaign_table_html(rows) + "</section>\n";
    // Without a drawable record, the page ends after the table.
    if (records.empty()) return html + "</body>\n</html>\n";
    const std::vector<OverlayGroup> groups = overlay_groups(records);
    // Empty when every record has a problem; the section heading is then left out too.
    if (!groups.empty()) {
        html += "<section>\n<h2>All records</h2>\n";
        for (const OverlayGroup& group : groups) html += overlay_chart(group, groups.size());
        html += "</section>\n";
    }
    html += "<section>\n<h2>Each record</h2>\n" + sections;
    return html + "</section>\n</body>\n</html>\n";
}

}  // namespace tarvelin
