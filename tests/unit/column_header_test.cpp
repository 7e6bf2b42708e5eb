// A header's fields as spreadsheets quote them, and the unit written after
// a column's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/acceleration_unit.h"
#include "input/column_header.h"

using namespace tarvelin;

namespace {

// Each case is a line, its separator and the fields expected. Quotes keep separators inside a
// field, a doubled quote inside quotes becomes one, blanks around a field go, a trailing separator
// adds an empty field, and an unclosed quote runs to the line's end.
TEST(HeaderFields, QuotedFieldsKeepTheirSeparators)
{
    struct Case {
        const char* line;
        char separator;
        std::vector<std::string> fields;
    };
    for (const Case& c : {
             Case{"\"time, s\",\"az\",ay", ',', {"time, s", "az", "ay"}},
             Case{" \"a \"\"b\"\"\" ; c ;", ';', {"a \"b\"", "c", ""}},
             Case{"\"time s\"  \"az [g]\"\tay", ' ', {"time s", "az [g]", "ay"}},
             Case{"\"az\" [g],ay", ',', {"az[g]", "ay"}},  // the unit after the closing quote stays
             Case{"\"unclosed, quote", ',', {"unclosed, quote"}},
             Case{",,", ',', {"", "", ""}},
         }) {
        // In the third case, with a space separator, two spaces and a tab split once, as a single
        // separator.
        EXPECT_EQ(header_fields(c.line, c.separator), c.fields) << c.line;
    }
}

// The unit is the trailing bracketed or parenthesised part, trimmed. Empty brackets still mark the
// field annotated, and a closing bracket with no opener stays in the name.
TEST(ColumnTitle, TheUnitAfterTheName)
{
    struct Case {
        const char* field;
        const char* name;
        const char* unit;
        bool annotated;
    };
    for (const Case& c : {
             Case{"az [m/s^2]", "az", "m/s^2", true},
             Case{"az(g)", "az", "g", true},
             Case{"accel (sensor 2) [ g ]", "accel (sensor 2)", "g", true},
             Case{"[g]", "", "g", true},
             Case{"az []", "az", "", true},
             Case{"az", "az", "", false},
             Case{"a)", "a)", "", false},
             Case{"x]", "x]", "", false},
         }) {
        const ColumnTitle title = column_title(c.field);
        EXPECT_EQ(title.name, c.name) << c.field;
        EXPECT_EQ(title.unit, c.unit) << c.field;
        EXPECT_EQ(title.annotated, c.annotated) << c.field;
        // The field itself comes back unchanged beside its split.
        EXPECT_EQ(title.field, c.field);
    }
}

// Only these exact spellings are read: case matters (M/S2 fails, though G passes), a trailing
// blank fails, and m/s without the square is no acceleration.
TEST(AccelerationUnitText, SpellingsOfTheSquare)
{
    for (const char* text : {"m/s2", "m/s^2", "m/s\xC2\xB2", "m/s**2"})
        EXPECT_EQ(acceleration_unit_from_text(text), AccelerationUnit::m_per_s2) << text;
    for (const char* text : {"ft/s2", "ft/s^2", "ft/s\xC2\xB2"})
        EXPECT_EQ(acceleration_unit_from_text(text), AccelerationUnit::ft_per_s2) << text;
    EXPECT_EQ(acceleration_unit_from_text("G"), AccelerationUnit::g);
    for (const char* text : {"", "volts", "m/s", "mm/s2", "M/S2", "g "})
        EXPECT_FALSE(acceleration_unit_from_text(text)) << text;
}

}  // namespace
