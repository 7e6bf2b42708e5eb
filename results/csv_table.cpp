/*
 * Splits CSV text in one pass. quoted is set while inside a quoted field, where commas and line
 * ends are kept as text. line_started records that the current line has content, so a last line
 * without its end is still emitted.
 */
#include "results/csv_table.h"

namespace tarvelin {

std::vector<std::vector<std::string>> csv_rows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    bool line_started = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"')
                field += c;
            else if (i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else
                quoted = false;
            continue;
        }
        line_started = true;
        if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\n') {
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
            line_started = false;
        } else if (c != '\r') {
            field += c;
        }
    }
    // Empty text, or text ending in a line end, adds no empty trailing row.
    if (line_started) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace tarvelin
