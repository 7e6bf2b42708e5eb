#pragma once
#include <string>

namespace tarvelin {

// Text from a file (a record's name, a path, a message) made safe to stand
// in an HTML or SVG element or in a quoted attribute.
inline std::string html_escaped(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace tarvelin
