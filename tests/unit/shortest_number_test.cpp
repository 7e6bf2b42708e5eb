// The tables' numbers: the shortest text that reads back as the same double,
// in a form Python's float() and a spreadsheet take.

#include "results/shortest_number.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

using tarvelin::shortest_text;

namespace {

TEST(ShortestNumber, ReadsBackAsTheSameBits)
{
    // Besides ordinary values, the list holds the smallest subnormal, the smallest normal and the
    // largest finite double, negative zero, and 1e21, which is printed with an exponent.
    const double values[] = {0.05, 1.0 / 3, 165.15018538128507, 20000, 99999.99999999999, -136.49986857931313,
                             5e-324, std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                             0.050050000000000004, 1e21, 1e-7, -0.0, 933953736.600709};
    for (double value : values) {
        const std::string text = shortest_text(value);
        double back = 0;
        const auto read = std::from_chars(text.data(), text.data() + text.size(), back);
        // from_chars must use every character of the text; any left over would mean the text is
        // not read as one number.
        EXPECT_EQ(read.ptr, text.data() + text.size()) << text;
        // Bytes are compared, not values, because -0.0 == 0.0 holds and would hide a lost sign.
        EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    }
}

TEST(ShortestNumber, NoDigitBeyondWhatTheValueNeeds)
{
    EXPECT_EQ(shortest_text(0.05), "0.05");
    EXPECT_EQ(shortest_text(10), "10");
    // The sum is not exactly 0.3, so all 17 significant digits are needed to read back the same
    // bits.
    EXPECT_EQ(shortest_text(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(shortest_text(1e21), "1e+21");
    EXPECT_EQ(shortest_text(-0.0), "-0");
    EXPECT_EQ(shortest_text(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(shortest_text(-std::numeric_limits<double>::infinity()), "-inf");
}

}  // namespace
