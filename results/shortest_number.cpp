/*
 * Formats doubles with std::to_chars in its shortest round-trip form, appending to a caller's
 * string or returning a new one.
 */
#include "results/shortest_number.h"

#include <charconv>

namespace tarvelin {

void append_shortest(std::string& text, double value)
{
    char digits[32];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, end.ptr);
}

std::string shortest_text(double value)
{
    std::string text;
    append_shortest(text, value);
    return text;
}

}  // namespace tarvelin
