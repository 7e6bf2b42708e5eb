#include "results/campaign_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "results/csv_table.h"
#include "results/html_text.h"
#include "results/output_file.h"
#include "results/run_json.h"
#include "results/spectrum_table.h"
#include "results/svg_chart.h"
#include "results/whole_file.h"

namespace tarvelin {

namespace fs = std::filesystem;

namespace {

using nlohmann::json;

// Ten colours a reader tells apart, colour-blind readers included, none
// of them black (the requirement's) or grey (the grid's); past ten the
// dash changes.
const char* const palette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                               "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#393b79"};
const char* const dashes[] = {"", "7 3", "2 3", "9 3 2 3"};
constexpr const char* positive_colour = "#1f77b4";
constexpr const char* negative_colour = "#d62728";
constexpr const char* fatigue_colour = "#2ca02c";

const char* const frequency_axis = "natural frequency (Hz)";

// A run's requirement as its run.json gives it, to be drawn: breakpoints
// on log-log axes and a band of decibels around them.
struct RunRequirement {
    std::string file;
    std::vector<ChartPoint> points;
    double low_db = 0.0;
    double high_db = 0.0;
    std::string verdict;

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
    std::string problem;  // why its spectra cannot be drawn, if they cannot
    std::vector<std::string> header;
    std::vector<std::vector<double>> columns;  // spectrum.csv's, in the header's order
    json run;                                  // its run.json, or null
    std::optional<RunRequirement> requirement;

    const std::vector<double>* column(const std::string& name) const
    {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return &columns[i];
        return nullptr;
    }
};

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
    return *end == '\0' ? value : NAN;
}

std::optional<RunRequirement> requirement_of(const json& run)
{
    if (!run.is_object() || !run.contains("requirement") || !run["requirement"].is_object()) return std::nullopt;
    try {
        const json& r = run["requirement"];
        RunRequirement requirement;
        requirement.file = r.value("file", "");
        for (const json& point : r.at("points"))
            requirement.points.push_back({point.at(0).get<double>(), point.at(1).get<double>()});
        requirement.low_db = r.at("tolerance_db").at(0).get<double>();
        requirement.high_db = r.at("tolerance_db").at(1).get<double>();
        if (r.contains("verdict") && r["verdict"].is_string()) requirement.verdict = r["verdict"].get<std::string>();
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
    if (rows.empty() || rows[0].empty() || rows[0][0] != "fn_hz") {
        record.problem = std::string(spectrum_table_name) + " is not a spectrum table of this program";
        return;
    }
    record.header = rows[0];
    record.columns.assign(record.header.size(), {});
    for (std::size_t r = 1; r < rows.size(); ++r)
        for (std::size_t c = 0; c < record.header.size(); ++c)
            record.columns[c].push_back(c < rows[r].size() ? field_value(rows[r][c]) : NAN);
}

RecordData read_record(const std::string& dir, const SummaryRow& row, std::vector<std::string>* skipped)
{
    RecordData record;
    const fs::path folder(row.folder);
    record.name = folder.lexically_relative(dir).generic_string();
    if (record.name.empty() || record.name.rfind("..", 0) == 0) record.name = folder.filename().string();
    std::string text;
    const std::string run_json = (folder / run_json_name).string();
    const WholeFileRead read = read_regular_file(run_json, text);
    if (read == WholeFileRead::read) {
        record.run = json::parse(text, nullptr, false);
        if (record.run.is_discarded()) record.run = nullptr;
    } else if (read == WholeFileRead::not_regular && skipped) {
        skipped->push_back(run_json);
    }
    record.requirement = requirement_of(record.run);
    read_spectrum(record, folder, skipped);
    return record;
}

std::vector<ChartPoint> curve_points(const RecordData& record, const std::string& column, bool magnitude = false)
{
    std::vector<ChartPoint> points;
    const std::vector<double>* fn = record.column("fn_hz");
    const std::vector<double>* values = record.column(column);
    if (fn == nullptr || values == nullptr) return points;
    for (std::size_t i = 0; i < fn->size(); ++i)
        points.push_back({(*fn)[i], magnitude ? std::fabs((*values)[i]) : (*values)[i]});
    return points;
}

std::string decibels(double db)
{
    return (db < 0 ? "\u2212" : "+") + number_text(std::fabs(db)) + " dB";
}

// The requirement solid and black, its band dashed.
void add_requirement(std::vector<ChartCurve>& curves, const RunRequirement& r, const std::string& which)
{
    curves.push_back({"requirement" + which, "#000", "", 2.0, r.points});
    for (double db : {r.high_db, r.low_db}) {
        const double factor = std::pow(10.0, db / 20.0);
        ChartCurve band{"tolerance " + decibels(db) + which, "#000", "6 4", 1.2, r.points};
        for (ChartPoint& p : band.points) p.y *= factor;
        curves.push_back(std::move(band));
    }
}

std::string figure(const LogLogChart& chart)
{
    return "<figure>" + svg_chart(chart) + "</figure>\n";
}

std::string overlay_chart(const std::vector<RecordData>& records)
{
    LogLogChart chart{"Absolute acceleration SRS of every record", frequency_axis, "peak acceleration (G)", {}};
    std::vector<RunRequirement> requirements;
    for (const RecordData& record : records)
        if (record.requirement) {
            bool known = false;
            for (const RunRequirement& r : requirements) known = known || r.same_as(*record.requirement);
            if (!known) requirements.push_back(*record.requirement);
        }
    // First, so drawn over every record. Several requirements are told
    // apart by their files' names.
    for (const RunRequirement& r : requirements)
        add_requirement(chart.curves, r,
                        requirements.size() > 1 ? " (" + fs::path(r.file).filename().string() + ")" : "");
    std::size_t i = 0;
    for (const RecordData& record : records) {
        if (!record.problem.empty()) continue;
        chart.curves.push_back({record.name, palette[i % 10], dashes[(i / 10) % 4], 1.3, curve_points(record, "abs_g")});
        ++i;
    }
    return figure(chart);
}

LogLogChart pair_chart(const RecordData& record, const std::string& title, const std::string& y_label,
                       const std::string& positive, const std::string& negative)
{
    LogLogChart chart{title, frequency_axis, y_label, {}, 480, 260};
    chart.curves.push_back({"positive", positive_colour, "", 1.5, curve_points(record, positive)});
    chart.curves.push_back({"negative (magnitude)", negative_colour, "", 1.5, curve_points(record, negative, true)});
    return chart;
}

std::string run_setting(const json& run, const char* part, const char* key)
{
    if (!run.is_object() || !run.contains(part) || !run[part].is_object()) return {};
    const json& value = run[part].value(key, json());
    if (value.is_number()) return number_text(value.get<double>());
    if (value.is_string()) return value.get<std::string>();
    return {};
}

std::string record_facts(const RecordData& record)
{
    std::string facts;
    const auto add = [&](const std::string& label, const std::string& value) {
        if (value.empty()) return;
        facts += (facts.empty() ? "" : " \u00b7 ") + label + html_escaped(value);
    };
    add("", run_setting(record.run, "record", "path"));
    add("Q ", run_setting(record.run, "settings", "q"));
    add("b ", run_setting(record.run, "settings", "b"));
    add("", run_setting(record.run, "settings", "algorithm"));
    const std::string frequencies = run_setting(record.run, "settings", "frequencies");
    add("", frequencies.empty() ? frequencies : frequencies + " frequencies");
    return facts;
}

std::string verdict_badge(const std::string& verdict)
{
    if (verdict.empty()) return {};
    return " <span class=\"badge " + std::string(verdict == "pass" ? "pass" : "fail") + "\">" + html_escaped(verdict) +
           "</span>";
}

std::string record_section(const RecordData& record)
{
    std::string html = "<article class=\"record\">\n<h3>" + html_escaped(record.name) +
                       verdict_badge(record.requirement ? record.requirement->verdict : "") + "</h3>\n";
    html += "<p class=\"facts\">" + record_facts(record) + "</p>\n";
    if (!record.problem.empty()) return html + "<p class=\"problem\">" + html_escaped(record.problem) + "</p>\n</article>\n";
    html += "<div class=\"charts\">\n";
    LogLogChart srs = pair_chart(record, "Acceleration SRS", "peak acceleration (G)", "pos_g", "neg_g");
    if (record.requirement) {
        std::vector<ChartCurve> curves;
        add_requirement(curves, *record.requirement, "");
        srs.curves.insert(srs.curves.end(), curves.begin(), curves.end());
    }
    html += figure(srs);
    if (record.column("pvss_pos_m_s") != nullptr && record.column("pvss_neg_m_s") != nullptr)
        html += figure(pair_chart(record, "Pseudo-velocity spectrum", "pseudo-velocity (m/s)", "pvss_pos_m_s",
                                  "pvss_neg_m_s"));
    const std::string b = run_setting(record.run, "settings", "b");
    LogLogChart fatigue{"Fatigue spectrum", frequency_axis, "fatigue sum (G^b)", {}, 480, 260};
    fatigue.curves.push_back({b.empty() ? "fatigue sum" : "fatigue sum, b = " + b, fatigue_colour, "", 1.5,
                              curve_points(record, "fatigue")});
    html += figure(fatigue);
    return html + "</div>\n</article>\n";
}

// A record as the overlay draws it: its name, requirement and absolute
// SRS. A campaign of long grids would otherwise hold every column of
// every record until the page is done.
RecordData overlay_part(RecordData record)
{
    RecordData kept;
    kept.name = std::move(record.name);
    kept.problem = std::move(record.problem);
    kept.requirement = std::move(record.requirement);
    for (std::size_t i = 0; i < record.header.size(); ++i)
        if (record.header[i] == "fn_hz" || record.header[i] == "abs_g") {
            kept.header.push_back(record.header[i]);
            kept.columns.push_back(std::move(record.columns[i]));
        }
    return kept;
}

bool is_text_column(const std::string& name)
{
    for (const char* text : {"record", "channel", "status", "message", "requirement", "verdict"})
        if (name == text) return true;
    return false;
}

// Four significant figures, written out from 0.001 to a million (10040,
// not 1.004e+04), as a power of ten beyond.
std::string four_figures(double value)
{
    const double magnitude = std::fabs(value);
    if (magnitude < 1e-3 || magnitude >= 1e6) return number_text(value, "%.4g");
    const int decimals = std::max(0, 3 - static_cast<int>(std::floor(std::log10(magnitude))));
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A measured value to four figures, as the records' lines give them; the
// exact number stays in the summary and in the cell's tooltip.
std::string table_number(const std::string& field)
{
    if (field.find_first_of(".eE") == std::string::npos) return html_escaped(field);
    const double value = field_value(field);
    if (std::isnan(value)) return html_escaped(field);
    return "<span title=\"" + html_escaped(field) + "\">" + four_figures(value) + "</span>";
}

// A long path may break after each folder, a column's name after each
// '_', rather than anywhere (or nowhere).
std::string breakable(const std::string& text, const char* after)
{
    std::string html;
    for (char c : text) {
        html += html_escaped(std::string(1, c));
        if (std::strchr(after, c) != nullptr) html += "<wbr>";
    }
    return html;
}

std::string table_cell(const std::string& column, const std::string& field)
{
    if (column == "status") return "<td class=\"status " + std::string(field == "ok" ? "ok" : "failed") + "\">" + html_escaped(field) + "</td>";
    if (column == "verdict" && !field.empty())
        return "<td class=\"verdict " + std::string(field == "pass" ? "pass" : "fail") + "\">" + html_escaped(field) + "</td>";
    if (column == "record") return "<td class=\"path\">" + breakable(field, "/\\") + "</td>";
    // The file's name; its whole path is a tooltip, so the verdict stays on the page.
    if (column == "requirement")
        return "<td title=\"" + html_escaped(field) + "\">" +
               html_escaped(std::filesystem::path(field).filename().string()) + "</td>";
    if (column == "message") return "<td class=\"message\">" + html_escaped(field) + "</td>";
    if (is_text_column(column)) return "<td>" + html_escaped(field) + "</td>";
    return "<td class=\"num\">" + table_number(field) + "</td>";
}

// Whether any row has a value in column c: an empty column (no channels,
// no requirement) would only push the verdict off a printed page.
bool column_used(const std::vector<std::vector<std::string>>& table, std::size_t c)
{
    for (std::size_t r = 1; r < table.size(); ++r)
        if (c < table[r].size() && !table[r][c].empty()) return true;
    return false;
}

// The summary as summary.csv has it, column for column but for those empty
// in every row, so that the page and the file never disagree on what a
// campaign's table holds.
std::string campaign_table(const std::vector<SummaryRow>& rows)
{
    const std::vector<std::vector<std::string>> table = csv_rows(summary_text(rows));
    if (table.size() < 2) return "<p>No record folder holds results.</p>\n";
    const std::vector<std::string>& header = table[0];
    std::vector<std::size_t> shown;
    for (std::size_t c = 0; c < header.size(); ++c)
        if (column_used(table, c)) shown.push_back(c);
    std::string html = "<div class=\"table\"><table>\n<thead><tr>";
    for (std::size_t c : shown) html += "<th>" + breakable(header[c], "_") + "</th>";
    html += "</tr></thead>\n<tbody>\n";
    for (std::size_t r = 1; r < table.size(); ++r) {
        const bool failed = r - 1 < rows.size() && rows[r - 1].status != "ok";
        html += failed ? "<tr class=\"failed\">" : "<tr>";
        for (std::size_t c : shown) html += table_cell(header[c], c < table[r].size() ? table[r][c] : std::string());
        html += "</tr>\n";
    }
    return html + "</tbody></table></div>\n";
}

const char* const page_style = R"(
:root{--ink:#1d1d1f;--muted:#5f6368;--line:#dcdce0;--pass:#17692e;--pass-bg:#e3f3e8;--fail:#b3261e;--fail-bg:#fce8e6}
*{box-sizing:border-box;-webkit-print-color-adjust:exact;print-color-adjust:exact}
body{margin:0 auto;max-width:1010px;padding:28px 24px 48px;color:var(--ink);background:#fff;
font:14px/1.45 'Helvetica Neue',Helvetica,Arial,'Liberation Sans',sans-serif}
h1{font-size:23px;margin:0 0 4px;font-weight:650}
h2{font-size:17px;margin:30px 0 12px;padding-bottom:4px;border-bottom:1.5px solid var(--ink);font-weight:650}
h3{font-size:15px;margin:0 0 2px;font-weight:650;overflow-wrap:anywhere}
.meta,.facts{color:var(--muted);margin:0;overflow-wrap:anywhere}
.facts{font-size:12.5px;margin-bottom:8px}
.table{overflow-x:auto}
table{border-collapse:collapse;width:100%;font-size:12px}
th,td{padding:4px 7px;border-bottom:1px solid var(--line);text-align:left;vertical-align:top}
th{background:#f2f2f4;font-weight:600;border-bottom:1.5px solid #b8b8be;vertical-align:bottom}
td.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
td.path{min-width:11em}
td.message{min-width:12em}
td.status.ok{color:var(--pass)}
td.status.failed{color:var(--fail);font-weight:700}
tr.failed td{background:var(--fail-bg)}
td.verdict{font-weight:700;text-transform:uppercase;letter-spacing:.03em}
td.pass,.badge.pass{color:var(--pass);background:var(--pass-bg)}
td.fail,.badge.fail{color:var(--fail);background:var(--fail-bg)}
.badge{font-size:11px;font-weight:700;text-transform:uppercase;padding:1px 7px;border-radius:3px;vertical-align:2px;margin-left:6px}
figure{margin:0 0 14px;break-inside:avoid;page-break-inside:avoid}
svg.chart{display:block;max-width:100%;height:auto}
.record{margin:0 0 22px}
.record h3,.record .facts{break-after:avoid;page-break-after:avoid}
.charts{display:grid;grid-template-columns:repeat(auto-fill,minmax(440px,1fr));gap:6px 22px}
.problem{color:var(--fail)}
@page{margin:12mm}
@media print{body{max-width:none;padding:0;font-size:10pt}table{font-size:7.5pt}th,td{padding:2px 4px}
.table{overflow:visible}h2{break-after:avoid;page-break-after:avoid}.charts{grid-template-columns:1fr 1fr}}
)";

}  // namespace

std::string report_path(const std::string& dir)
{
    return (fs::path(dir) / report_name).string();
}

std::string campaign_report_html(const std::string& dir, const std::vector<SummaryRow>& rows,
                                 std::vector<std::string>* skipped)
{
    // Each record's section is drawn as the record is read, and only what
    // the overlay needs is kept.
    std::vector<RecordData> records;
    std::string sections;
    std::size_t failed = 0;
    for (const SummaryRow& row : rows) {
        if (row.status != "ok") ++failed;
        if (row.status != "ok" || row.folder.empty()) continue;
        RecordData record = read_record(dir, row, skipped);
        sections += record_section(record);
        records.push_back(overlay_part(std::move(record)));
    }
    const std::string where = html_escaped(absolute_path_text(dir));
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>Shock response spectra: " + where + "</title>\n<style>" + page_style +
                       "</style>\n</head>\n<body>\n<header>\n<h1>Shock response spectra</h1>\n<p class=\"meta\">" +
                       where + " \u00b7 " + std::to_string(rows.size()) + (rows.size() == 1 ? " result" : " results") +
                       (failed > 0 ? ", " + std::to_string(failed) + " failed" : std::string()) +
                       " \u00b7 tarvelin-batch " TARVELIN_VERSION "</p>\n</header>\n";
    html += "<section>\n<h2>Campaign</h2>\n" + campaign_table(rows) + "</section>\n";
    if (records.empty()) return html + "</body>\n</html>\n";
    html += "<section>\n<h2>All records</h2>\n" + overlay_chart(records) + "</section>\n";
    html += "<section>\n<h2>Each record</h2>\n" + sections;
    return html + "</section>\n</body>\n</html>\n";
}

int write_report(const std::string& dir, const std::vector<SummaryRow>& rows)
{
    return replace_whole_file(report_path(dir), campaign_report_html(dir, rows));
}

}  // namespace tarvelin
