/*
 * Builds the printable form of a name. shown_name first looks for any control byte, and only then
 * runs escaped over the whole name. A name without one is returned unchanged, or only wrapped in
 * quotes when Quotes::always asks for that.
 */
#include "platform/shown_name.h"

#include <algorithm>

#include "platform/format.h"

namespace tarvelin {

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

std::string escaped(std::string_view name)
{
    std::string text;
    for (const char c : name) {
        switch (c) {
        case '\n':
            text += "\\n";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\\':
        case '\'':
            text += '\\';
            text += c;
            break;
        default:
            // Newline, tab and carriage return got short forms above. Every other control byte,
            // 0x7f included, becomes \x and two hex digits: byte 0x1b gives \x1b.
            if (is_control(static_cast<unsigned char>(c)))
                text += format_text("\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            else
                text += c;
        }
    }
    return text;
}

}  // namespace

std::string shown_name(std::string_view name, Quotes quotes)
{
    const bool needs_escapes =
        std::any_of(name.begin(), name.end(), [](char c) { return is_control(static_cast<unsigned char>(c)); });
    if (!needs_escapes && quotes == Quotes::when_escaped) return std::string(name);
    std::string text(1, '\'');
    // Backslash and quote are escaped only together with a control character, so a name with a
    // quote but no control byte keeps its quote as it is.
    text += needs_escapes ? escaped(name) : std::string(name);
    text += '\'';
    return text;
}

}  // namespace tarvelin
