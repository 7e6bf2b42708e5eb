/*
 * Checks fatigue_file_name, which builds a fatigue result file name from a damping ratio and an
 * exponent b, and whole_part_text, which writes a double's whole part. The Q part is the whole
 * part of 1/(2·damp), cut toward zero. The b part is "6p4" only for exactly 6.4; any other b gives
 * its whole part, cut toward zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "results/fatigue_file.h"

using namespace tarvelin;

namespace {

struct NameCase {
    double damp;
    double b;
    const char* name;
};

TEST(FatigueFileName, QAndBPartsTable)
{
    // Q is 1/(2·damp). 0.03 gives 16.67, shown as 16, and 0.9 gives 0.56, shown as 0. A zero damp
    // gives an infinite Q whose sign follows the zero's sign. For b, 6.5 and -1.5 lose their
    // fractions toward zero, so -0.5 shows as 0.
    const NameCase cases[] = {
        {0.05, 6.4, "time_history_fatigue_Q10_b6p4.txt"},
        {0.05, 4, "time_history_fatigue_Q10_b4.txt"},
        {0.03, 6.4, "time_history_fatigue_Q16_b6p4.txt"},  // Q 16.67 truncated
        {0.02, 6.5, "time_history_fatigue_Q25_b6.txt"},
        {0.05, 6, "time_history_fatigue_Q10_b6.txt"},
        {0.05, 6.41, "time_history_fatigue_Q10_b6.txt"},
        {0.05, std::nextafter(6.4, 7.0), "time_history_fatigue_Q10_b6.txt"},  // only 6.4 itself is marked
        {0.05, -1.5, "time_history_fatigue_Q10_b-1.txt"},
        {0.05, -0.5, "time_history_fatigue_Q10_b0.txt"},
        {0.05, 1e10, "time_history_fatigue_Q10_b10000000000.txt"},
        {0.0, 6.4, "time_history_fatigue_Qinf_b6p4.txt"},
        {-0.0, 4, "time_history_fatigue_Q-inf_b4.txt"},
        {-0.05, 4, "time_history_fatigue_Q-10_b4.txt"},
        {0.9, 4, "time_history_fatigue_Q0_b4.txt"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(fatigue_file_name(c.damp, c.b), c.name) << "damp " << c.damp << ", b " << c.b;
}

TEST(FatigueFileName, TypedQComesBackThroughTheDampingRatio)
{
    // The dialogue keeps damp = 1 / (2 Q); the name takes Q afresh from it.
    struct TypedQ {
        double q;
        const char* part;
    };
    const TypedQ cases[] = {{93, "Q92_"}, {10, "Q10_"}, {25, "Q25_"}, {50, "Q50_"}, {100, "Q100_"}};
    for (const TypedQ& c : cases) {
        // For q = 93 the round trip 1/(2·(1/186)) lands just below 93, so truncation gives Q92.
        // The other values come back whole.
        double damp = 1 / (2 * c.q);
        EXPECT_NE(fatigue_file_name(damp, 4).find(c.part), std::string::npos) << "Q " << c.q;
    }
}

// Values past the int limits, up to 1e20, still print every digit with no wrap. Infinities print
// as inf and -inf.
TEST(WholePartText, TruncatesTowardZero)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {0.999, "0"},
        {-0.999, "0"},
        {92.99999999999999, "92"},
        {-7.9, "-7"},
        {2147483647.9, "2147483647"},
        {-2147483648.9, "-2147483648"},
        {2147483648.0, "2147483648"},
        {1e20, "100000000000000000000"},
        {-1e20, "-100000000000000000000"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(whole_part_text(c.value), c.text) << c.value;
}

}  // namespace
