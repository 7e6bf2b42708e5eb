/*
 * Splits a record's header line into fields, then splits one field into a column name and an
 * optional unit. header_fields walks the line once: it skips blanks, reads a quoted or plain field
 * up to the next separator, trims it and steps past the separator. column_title then looks for a
 * unit in a bracketed or parenthesized annotation at the end of one such field.
 */
#include "input/column_header.h"

namespace tarvelin {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool ends_field(std::string_view line, std::size_t at, char separator)
{
    return at == line.size() || (separator == ' ' ? is_blank(line[at]) : line[at] == separator);
}

// The quoted field starting at line[at] (a quote), unquoted; at is left
// just past its closing quote, or at the end when it has none.
std::string quoted_field(std::string_view line, std::size_t& at)
{
    std::string text;
    for (++at; at < line.size(); ++at) {
        if (line[at] != '"') {
            text += line[at];
        } else if (at + 1 < line.size() && line[at + 1] == '"') {
            text += '"';
            ++at;
        } else {
            ++at;
            break;
        }
    }
    return text;
}

}  // namespace

std::vector<std::string> header_fields(std::string_view line, char separator)
{
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        while (at < line.size() && is_blank(line[at]) && !(separator != ' ' && line[at] == separator)) ++at;
        // Only with blank separation do trailing blanks end the list; with any other separator a
        // line ending in it gives a last, empty field, so a, gives a and an empty field.
        if (separator == ' ' && at == line.size()) break;
        std::string field;
        if (at < line.size() && line[at] == '"') {
            field = quoted_field(line, at);
            // Anything after the closing quote belongs to the field as written.
            const std::size_t rest = at;
            while (!ends_field(line, at, separator)) ++at;
            field += std::string(trimmed(line.substr(rest, at - rest)));
        } else {
            const std::size_t from = at;
            while (!ends_field(line, at, separator)) ++at;
            field = std::string(trimmed(line.substr(from, at - from)));
        }
        fields.push_back(std::move(field));
        if (at == line.size()) break;
        ++at;  // past the separator
    }
    return fields;
}

ColumnTitle column_title(const std::string& field)
{
    ColumnTitle title;
    title.field = field;
    title.name = field;
    if (field.size() < 2) return title;
    const char close = field.back();
    const char open = close == ']' ? '[' : close == ')' ? '(' : '\0';
    if (open == '\0') return title;
    // The last opening mark is used: az [m/s^2] gives name az and unit m/s^2, and (g) alone gives
    // an empty name with unit g.
    const std::size_t at = field.rfind(open);
    if (at == std::string::npos) return title;
    title.annotated = true;
    title.unit = std::string(trimmed(std::string_view(field).substr(at + 1, field.size() - at - 2)));
    title.name = std::string(trimmed(std::string_view(field).substr(0, at)));
    return title;
}

}  // namespace tarvelin
