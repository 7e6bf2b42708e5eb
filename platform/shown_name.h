#pragma once
#include <string>
#include <string_view>

namespace tarvelin {

enum class Quotes { always, when_escaped };

// A name or value from the command line as every message of the batch shows
// it, so that a newline or an escape sequence in a file name can neither
// forge a line nor drive the terminal: a name with a control character
// (below 0x20, or 0x7f) is quoted and escaped ('a\nb', '\x1b', with \\ and
// \' for the backslash and quote it holds); any other name is shown as it
// is, between quotes only when asked.
std::string shown_name(std::string_view name, Quotes quotes);

}  // namespace tarvelin
