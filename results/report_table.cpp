#include "results/report_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "results/csv_table.h"
#include "results/html_text.h"

namespace tarvelin {

namespace fs = std::filesystem;

namespace {

using Table = std::vector<std::vector<std::string>>;

// The page's order: what a reader signs off first, then the peaks, then
// what describes the record. A column the page does not know (one a later
// version adds) follows these, and the message has its own line.
const char* const column_order[] = {
    "record",     "channel",        "status",     "verdict",        "quality", "worst_low_margin_db", "worst_high_margin_db",
    "peak_pos_g", "peak_pos_fn_hz", "peak_neg_g", "peak_neg_fn_hz", "samples",             "sample_rate_hz",
    "duration_s", "frequencies",    "checked_from_hz", "checked_to_hz", "requirement"};

bool is_text_column(const std::string& name)
{
    for (const char* text : {"record", "channel", "status", "message", "requirement", "verdict", "quality"})
        if (name == text) return true;
    return false;
}

// Four significant figures, written out from 0.001 to a million (10040,
// not 1.004e+04), as a power of ten beyond.
std::string four_figures(double value)
{
    char text[32];
    const double magnitude = std::fabs(value);
    if (magnitude < 1e-3 || magnitude >= 1e6) {
        std::snprintf(text, sizeof text, "%.4g", value);
        return text;
    }
    const int decimals = std::max(0, 3 - static_cast<int>(std::floor(std::log10(magnitude))));
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A measured value to four figures, as the records' lines give them; the
// exact number stays in the summary and in the cell's tooltip.
std::string table_number(const std::string& field)
{
    if (field.find_first_of(".eE") == std::string::npos) return html_escaped(field);
    char* end = nullptr;
    const double value = std::strtod(field.c_str(), &end);
    if (field.empty() || *end != '\0') return html_escaped(field);
    return "<span title=\"" + html_escaped(field) + "\">" + four_figures(value) + "</span>";
}

// A long name may break after each folder, a column's name after each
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

// pass, fail, or another verdict (none yet is neither), as a class.
std::string verdict_class(const std::string& verdict)
{
    return verdict == "pass" || verdict == "fail" ? verdict : "other";
}

std::string shown_record(const std::string& path, const std::string& common)
{
    if (common.empty()) return path;
    const std::string relative = fs::path(path).lexically_normal().lexically_relative(common).generic_string();
    return relative.empty() || relative.rfind("..", 0) == 0 ? path : relative;
}

std::string table_cell(const std::string& column, const std::string& field, const std::string& common)
{
    if (column == "status")
        return "<td class=\"status " + std::string(field == "ok" ? "ok" : "failed") + "\">" + html_escaped(field) + "</td>";
    if (column == "verdict")
        return field.empty() ? "<td class=\"verdict\"></td>"
                             : "<td class=\"verdict " + verdict_class(field) + "\">" + html_escaped(field) + "</td>";
    // A check raised stands out; "ok" does not.
    if (column == "quality")
        return "<td class=\"quality" + std::string(field.empty() || field == "ok" ? "" : " raised") + "\">" +
               breakable(field, "_") + "</td>";
    if (column == "record")
        return "<td class=\"path\" title=\"" + html_escaped(field) + "\">" + breakable(shown_record(field, common), "/\\") +
               "</td>";
    // The file's name; its whole path is a tooltip.
    if (column == "requirement")
        return "<td class=\"path\" title=\"" + html_escaped(field) + "\">" +
               breakable(fs::path(field).filename().string(), "._-") + "</td>";
    if (is_text_column(column)) return "<td>" + html_escaped(field) + "</td>";
    return "<td class=\"num\">" + table_number(field) + "</td>";
}

std::string field(const Table& table, std::size_t r, std::size_t c)
{
    return c < table[r].size() ? table[r][c] : std::string();
}

// Whether any row has a value in column c: an empty column (no channels,
// no requirement) would only take room from the others.
bool column_used(const Table& table, std::size_t c)
{
    for (std::size_t r = 1; r < table.size(); ++r)
        if (!field(table, r, c).empty()) return true;
    return false;
}

std::size_t column_index(const std::vector<std::string>& header, const std::string& name)
{
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
}

// The one value every row that has one in column c shares; empty when
// rows differ.
std::string shared_value(const Table& table, std::size_t c)
{
    std::string shared;
    for (std::size_t r = 1; r < table.size(); ++r) {
        const std::string value = field(table, r, c);
        if (value.empty()) continue;
        if (!shared.empty() && value != shared) return {};
        shared = value;
    }
    return shared;
}

// The columns the page shows, in its order, by their index in the table:
// not the message, nor the requirement when every row checked against
// the same one, nor the quality when it is ok in every row that has one
// (the line above the table says so).
std::vector<std::size_t> shown_columns(const Table& table)
{
    const std::vector<std::string>& header = table[0];
    std::vector<std::size_t> shown;
    for (const char* name : column_order)
        if (const std::size_t c = column_index(header, name); c < header.size()) shown.push_back(c);
    for (std::size_t c = 0; c < header.size(); ++c)
        if (header[c] != "message" && std::find(shown.begin(), shown.end(), c) == shown.end()) shown.push_back(c);
    const std::size_t requirement = column_index(header, "requirement");
    const std::size_t quality = column_index(header, "quality");
    std::erase_if(shown, [&](std::size_t c) {
        return !column_used(table, c) || (c == requirement && !shared_value(table, c).empty()) ||
               (c == quality && shared_value(table, c) == "ok");
    });
    return shown;
}

// What every row shares, said once above the table: the records' folder,
// the requirement's file and a quality that is ok throughout.
std::string shared_facts(const Table& table, const std::string& common)
{
    std::string html;
    if (!common.empty()) html += "Records in " + html_escaped(common);
    const std::size_t c = column_index(table[0], "requirement");
    if (const std::string file = c < table[0].size() ? shared_value(table, c) : std::string(); !file.empty())
        html += (html.empty() ? "" : " \u00b7 ") + std::string("requirement <span class=\"requirement\" title=\"") +
                html_escaped(file) + "\">" + html_escaped(fs::path(file).filename().string()) + "</span>";
    if (const std::size_t q = column_index(table[0], "quality"); q < table[0].size() && shared_value(table, q) == "ok")
        html += (html.empty() ? "" : " \u00b7 ") + std::string("no quality check raised");
    return html.empty() ? html : "<p class=\"meta\">" + html + "</p>\n";
}

std::string common_record_folder(const Table& table)
{
    const std::size_t record = column_index(table[0], "record");
    std::vector<std::string> paths;
    for (std::size_t r = 1; r < table.size(); ++r) paths.push_back(field(table, r, record));
    return common_folder(paths);
}

}  // namespace

std::string common_folder(const std::vector<std::string>& paths)
{
    std::vector<fs::path> common;
    bool first = true;
    for (const std::string& path : paths) {
        const fs::path folder = fs::path(path).lexically_normal().parent_path();
        std::vector<fs::path> parts(folder.begin(), folder.end());
        if (first) common = parts;
        first = false;
        const auto differs = std::mismatch(common.begin(), common.end(), parts.begin(), parts.end());
        common.erase(differs.first, common.end());
    }
    fs::path joined;
    for (const fs::path& part : common) joined /= part;
    // The root alone says nothing a full path would not.
    return joined == joined.root_path() ? std::string() : joined.string();
}

std::string campaign_table_html(const std::vector<SummaryRow>& rows)
{
    const Table table = csv_rows(summary_text(rows));
    if (table.size() < 2) return "<p>No record folder holds results.</p>\n";
    const std::vector<std::string>& header = table[0];
    const std::vector<std::size_t> shown = shown_columns(table);
    const std::size_t message = column_index(header, "message");
    const std::string common = common_record_folder(table);
    std::string html = shared_facts(table, common) + "<div class=\"table\"><table>\n<thead><tr>";
    for (std::size_t c : shown) html += "<th>" + breakable(header[c], "_") + "</th>";
    html += "</tr></thead>\n";
    for (std::size_t r = 1; r < table.size(); ++r) {
        const bool failed = r - 1 < rows.size() && rows[r - 1].status != "ok";
        // A row and its message are one body, so a printed page never
        // splits them.
        html += failed ? "<tbody class=\"failed\"><tr class=\"failed\">" : "<tbody><tr>";
        for (std::size_t c : shown) html += table_cell(header[c], field(table, r, c), common);
        html += "</tr>";
        if (const std::string text = field(table, r, message); !text.empty())
            html += "<tr class=\"message\"><td colspan=\"" + std::to_string(shown.size()) + "\">" + html_escaped(text) +
                    "</td></tr>";
        html += "</tbody>\n";
    }
    return html + "</table></div>\n";
}

}  // namespace tarvelin
