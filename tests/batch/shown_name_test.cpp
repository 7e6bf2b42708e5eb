// How the batch's messages show a name: which bytes count as control
// characters, and that escaping is unambiguous once it is used.

#include <gtest/gtest.h>

#include "platform/shown_name.h"

using namespace tarvelin;

namespace {

TEST(ShownName, EscapesControlCharactersOnly) {
    struct Case {
        std::string name;
        std::string when_escaped;
        std::string always;
    };
    const Case cases[] = {
        {"a.txt", "a.txt", "'a.txt'"},
        {"", "", "''"},
        // Bytes of UTF-8 and the space are not control characters, whatever
        // the sign of char.
        {"\xc3\xa9t\xc3\xa9 1.txt", "\xc3\xa9t\xc3\xa9 1.txt", "'\xc3\xa9t\xc3\xa9 1.txt'"},
        {"\x80\xff", "\x80\xff", "'\x80\xff'"},
        // Without a control character, backslash and quote stay as typed.
        {"C:\\it's", "C:\\it's", "'C:\\it's'"},
        {"a\nb", "'a\\nb'", "'a\\nb'"},
        {"\t\r", "'\\t\\r'", "'\\t\\r'"},
        {std::string("\0x", 2), "'\\x00x'", "'\\x00x'"},
        {"\x1f\x7f", "'\\x1f\\x7f'", "'\\x1f\\x7f'"},
        {"\x1b[2J", "'\\x1b[2J'", "'\\x1b[2J'"},
        // Once escaped, a backslash or quote of the name cannot be mistaken
        // for an escape or the end.
        {"it's\\n\n", "'it\\'s\\\\n\\n'", "'it\\'s\\\\n\\n'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown_name(c.name, Quotes::when_escaped), c.when_escaped) << c.always;
        EXPECT_EQ(shown_name(c.name, Quotes::always), c.always) << c.always;
    }
}

}  // namespace
