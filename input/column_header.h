#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tarvelin {

// A header line's fields as a spreadsheet writes them: split by the
// record's separator (' ' for any run of blanks), blanks around each field
// dropped, and a field in double quotes taken whole, separators inside
// included, with "" standing for one quote.
std::vector<std::string> header_fields(std::string_view line, char separator);

// A column's header field: its name, and the unit written after it in
// brackets or parentheses ("az [m/s^2]", "az (g)"), when there is one.
struct ColumnTitle {
    std::string field;  // as written, quotes undone
    std::string name;
    std::string unit;
    bool annotated = false;  // the field ends with a bracketed annotation
};

ColumnTitle column_title(const std::string& field);

}  // namespace tarvelin
