/*
 * Tests the readers of decimal number text. match_number finds the longest prefix that fits the
 * grammar: a sign, digits with an optional point, then an optional exponent. convert_number turns
 * such a prefix into a double that must equal strtod's bit for bit, or it refuses overflow.
 * scan_number and convert_scanned do the same job over text fed in successive pieces.
 * parse_real_token and parse_integer_token accept only a whole token. The piecewise scan is
 * checked against the whole-text reading, and that reading is checked against strtod; words like
 * inf and nan, and hex forms, always match nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "input/number_text.h"

using namespace tarvelin;

namespace {

// Passes the whole string as the range, so the result is the length of the longest grammatical
// prefix of all of it.
std::size_t match(const std::string& text)
{
    return match_number(text.data(), text.data() + text.size());
}

// A text and the prefix length match_number must report for it.
struct MatchCase {
    const char* text;
    std::size_t length;
};

TEST(MatchNumber, LongestPrefixOfTheGrammar)
{
    // An exponent counts only with at least one digit, so "1e+" matches just "1". Nothing after an
    // exponent can extend the match, so "1e5.5" stops at 3. The mantissa needs at least one digit,
    // so a lone sign or point, or "+.e5", gives 0.
    const MatchCase cases[] = {
        {"0", 1},       {"12", 2},        {"-3", 2},       {"+4", 2},         {".5", 2},
        {"5.", 2},      {"-.5", 3},       {"+5.e3", 5},    {"1e5", 3},        {"1E-5", 4},
        {"2.5e+10x", 7}, {"1e", 1},       {"1e+", 1},      {"1e-x", 1},       {"1.2.3", 3},
        {"1e5.5", 3},   {"1e5e5", 3},     {"12 34", 2},    {"3,5", 1},        {"0x10", 1},
        {"00012", 5},   {"", 0},          {"-", 0},        {"+", 0},          {".", 0},
        {"-.", 0},      {"+.e5", 0},      {".e5", 0},      {"e5", 0},         {"--1", 0},
        {"+-1", 0},     {" 1", 0},        {"inf", 0},      {"-inf", 0},       {"nan", 0},
        {"infinity", 0}, {"x1", 0},
    };
    // The quotes around the streamed text make a failing empty case visible.
    for (const MatchCase& c : cases) EXPECT_EQ(match(c.text), c.length) << '"' << c.text << '"';
}

TEST(MatchNumber, StopsAtTheGivenEnd)
{
    const char text[] = "12345e67";
    // Cutting "12345e67" at 6 leaves "12345e", whose exponent has no digits; at 7, "12345e6" is a
    // complete number.
    EXPECT_EQ(match_number(text, text + 3), 3u);
    EXPECT_EQ(match_number(text, text + 6), 5u);  // "12345e" without its digits
    EXPECT_EQ(match_number(text, text + 7), 7u);
    EXPECT_EQ(match_number(text, text), 0u);
    const char dot[] = "5.";
    // With the end before the point, "5" alone is the match even though "5." would also fit the
    // grammar.
    EXPECT_EQ(match_number(dot, dot + 1), 1u);
}

double convert(const std::string& text, bool& ok)
{
    // Starts from a nonzero value, so a 0.0 result in a test must have been written by
    // convert_number.
    double value = 12345.0;
    ok = convert_number(text.data(), text.size(), value);
    return value;
}

// Bit-for-bit equality, so that -0.0 and 0.0 differ.
void expect_same_bits(double got, double want, const std::string& text)
{
    std::uint64_t a, b;
    // Comparing the copied bit patterns, rather than the doubles, makes the test distinguish the
    // sign of zero.
    std::memcpy(&a, &got, sizeof a);
    std::memcpy(&b, &want, sizeof b);
    EXPECT_EQ(a, b) << text << ": got " << got << ", strtod gives " << want;
}

// Built by appending in place: g++ 12 at -O2 misreads the bounds of
// std::string(n, c) + "literal" (a false -Warray-bounds).
std::string digits_then(char digit, std::size_t count, const char* tail)
{
    std::string text(count, digit);
    text += tail;
    return text;
}

// ASSERT_TRUE returns only from this helper, so a caller's loop still goes on to its next text.
void expect_like_strtod(const std::string& text)
{
    bool ok = false;
    double v = convert(text, ok);
    ASSERT_TRUE(ok) << text;
    expect_same_bits(v, std::strtod(text.c_str(), nullptr), text);
}

TEST(ConvertNumber, EdgeValuesMatchStrtod)
{
    // "1e-99999999999999999999" has an exponent too large for any integer type, yet must still
    // give 0. "0e99999999999999999999" must give 0, not overflow. Past 2^53 doubles are 2 apart,
    // so 2^53 + 1 ties down to 2^53 and 2^53 + 3 ties up to 2^53 + 4, both to the even mantissa.
    const char* texts[] = {
        "0", "-0", "+0", "+5", "-.5", "5.", "1e0", "0.1", "0.3", "1e23", "8.98846567431158e307",
        "1.7976931348623157e308", "1.7976931348623158e308",  // below the halfway point to 2^1024
        "2.2250738585072014e-308", "2.2250738585072011e-308", "4.9406564584124654e-324",
        "2.4703282292062328e-324",  // just above half the least subnormal: rounds up to it
        "2.4703282292062327e-324",  // at or below it: rounds to zero
        "3e-324", "1e-400", "-1e-400", "1e-99999", "1e-99999999999999999999", "0e99999999999999999999", "9007199254740993", "9007199254740995",
        "0.000000000000000000000000000000000000000000001e45", "123456789012345678901234567890",
    };
    for (const char* t : texts) expect_like_strtod(t);
}

TEST(ConvertNumber, UnderflowIsZeroOverflowIsRefused)
{
    bool ok = false;
    // Underflow is accepted: the result is zero, and for "-1e-400" a zero with the sign bit set.
    EXPECT_EQ(convert("1e-400", ok), 0.0);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(std::signbit(convert("-1e-400", ok)));
    EXPECT_TRUE(ok);

    // "18e307" is 1.8e308, above the largest double; the long literal is 1.7976931348623159e308
    // written out in full.
    for (const char* t : {"1e309", "-1e309", "1.7976931348623159e308", "1e99999", "1e99999999999999999999",
                          "18e307", "179769313486231590000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                    "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                    "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                    "00000000000000000000000000000000"}) {
        convert(t, ok);
        EXPECT_FALSE(ok) << t;
    }
}

TEST(ConvertNumber, FourHundredDigitsRoundCorrectly)
{
    // 2^53 + 1 lies halfway between two doubles; only a digit far beyond
    // the seventeenth can decide that it rounds up.
    std::string halfway = "9007199254740993";
    // Here the tie is broken only by the 1 that follows 380 zeros after the point, about 400
    // digits in.
    std::string above = halfway + "." + std::string(380, '0') + "1";
    // This text lies below the halfway point, so it must round down.
    std::string below = "9007199254740992." + std::string(380, '9');
    bool ok = false;
    EXPECT_EQ(convert(halfway, ok), 9007199254740992.0);
    EXPECT_EQ(convert(above, ok), 9007199254740994.0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(convert(below, ok), 9007199254740992.0);
    expect_like_strtod(above);
    expect_like_strtod(below);
    expect_like_strtod(digits_then('7', 400, "e-100"));
    expect_like_strtod("0." + std::string(400, '3') + "e-10");
    expect_like_strtod(digits_then('1', 400, "e-700"));  // subnormal from 400 digits
    // The 399 zeros after the point make 1e-400; times 1e90 this is 1e-310, a subnormal.
    expect_like_strtod("0." + std::string(399, '0') + "1e90");
}

TEST(ConvertNumber, RandomDecimalsMatchStrtod)
{
    // A fixed seed makes every run test the same texts.
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        if (rng() & 1) text += '-';
        // Up to 25 digits, more than a double's 17 significant digits, so rounding must consider
        // digits beyond them.
        int digits = 1 + static_cast<int>(rng() % 25);
        // When point equals digits the loop never inserts it, so some texts have no point; a point
        // of 0 gives ".ddd".
        int point = static_cast<int>(rng() % (digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            text += static_cast<char>('0' + rng() % 10);
        }
        // Exponents run from -345 to 334.
        int exponent = static_cast<int>(rng() % 680) - 345;  // subnormals and near-overflow too
        text += 'e' + std::to_string(exponent);
        double want = std::strtod(text.c_str(), nullptr);
        bool ok = false;
        double v = convert(text, ok);
        // Overflow, which strtod reports as infinity, must be a refusal. ASSERT_EQ on doubles
        // treats -0.0 and 0.0 as equal here.
        if (std::isinf(want)) {
            ASSERT_FALSE(ok) << text;
        } else {
            ASSERT_TRUE(ok) << text;
            ASSERT_EQ(v, want) << text;
        }
    }
}

TEST(ConvertNumber, EveryBinaryExponentRoundTrips)
{
    // The shortest round-trip text of a double must convert back to it.
    std::mt19937_64 rng(7);
    // Covers every binary exponent from the least subnormal power, 2^-1074, to the largest finite
    // one.
    for (int e = -1074; e <= 1023; ++e) {
        for (int k = 0; k < 4; ++k) {
            // rng() >> 12 keeps 52 random bits; scaled by 2^-52, they give a fraction in [0, 1),
            // so the significand lies in [1, 2).
            double v = std::ldexp(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52, e);
            if (!std::isfinite(v) || v == 0) continue;
            char text[40];
            // %.17g gives 17 significant digits, which always identify a double uniquely.
            std::snprintf(text, sizeof text, "%.17g", v);
            bool ok = false;
            ASSERT_EQ(convert(text, ok), v) << text;
            ASSERT_TRUE(ok);
        }
    }
}

// The longest number of the text as scan_number finds it when the text comes
// in pieces of the given size, as a reader meets it across refills.
struct Scanned {
    // Number of characters the scan matched, with any consumed but unmatched tail removed.
    std::size_t length;
    bool matched;
    // Whether convert_scanned produced a finite value; value is meaningful only when this is true.
    bool finite;
    double value;
};

Scanned scan_in_pieces(const std::string& text, std::size_t piece)
{
    NumberScan scan;
    std::size_t taken = 0;
    // scan_number reports how much of the slice it consumed. Consuming less than the whole slice
    // means the number has ended, so the loop stops.
    while (taken < text.size()) {
        std::size_t end = std::min(text.size(), taken + piece);
        taken += scan_number(scan, text.data() + taken, text.data() + end);
        if (taken < end) break;
    }
    // The scan may consume characters past the match, such as "e+" before an x; pending counts
    // these, and they are not part of the length.
    Scanned s{taken - scan.pending, scan.matched, false, 0.0};
    if (s.matched) s.finite = convert_scanned(scan, s.value);
    return s;
}

// Whatever the pieces, the scan finds the prefix match_number finds and the
// value convert_number gives it (which is strtod's).
void expect_scan_like_whole_text(const std::string& text)
{
    std::size_t length = match_number(text.data(), text.data() + text.size());
    double want = 0.0;
    // With no match, finite stays false and convert_number is never called on an empty prefix.
    bool finite = length > 0 && convert_number(text.data(), length, want);
    // Uses pieces of 1, 2, 3 and 7 characters, then text.size() + 1, which hands over the whole
    // text in one slice.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, text.size() + 1}) {
        Scanned s = scan_in_pieces(text, piece);
        // Only the first 40 characters are quoted, since these texts can run to thousands.
        std::string where = text.substr(0, 40) + "... (" + std::to_string(text.size()) + " chars) in pieces of " +
                            std::to_string(piece);
        ASSERT_EQ(s.length, length) << where;
        ASSERT_EQ(s.matched, length > 0) << where;
        if (!s.matched) continue;
        ASSERT_EQ(s.finite, finite) << where;
        // Compares bits, so "-" + zeros must give -0.0 in every case.
        if (finite) expect_same_bits(s.value, want, where);
    }
}

// The decimal digits of 5^n, so that 5^n e-n is 2^-n exactly.
std::string power_of_five(int n)
{
    // Each pass multiplies by 5 with carries; a digit times 5 plus carry is at most 49, so a pass
    // appends at most one digit. For n = 3 the digits go 1, 5, 25, 125.
    std::string digits = "1";  // least significant first
    for (int i = 0; i < n; ++i) {
        int carry = 0;
        for (char& d : digits) {
            int v = (d - '0') * 5 + carry;
            d = static_cast<char>('0' + v % 10);
            carry = v / 10;
        }
        if (carry) digits += static_cast<char>('0' + carry);
    }
    return {digits.rbegin(), digits.rend()};
}

TEST(ScanNumber, LongFormsMatchStrtod)
{
    // Thousands of zeros pad these texts far past any one piece and past 17 significant digits.
    const std::string zeros(3000, '0');
    const std::string halfway_2_53 = "9007199254740993";  // 2^53 + 1: halfway between two doubles
    const std::string half_least_subnormal = power_of_five(1075) + "e-1075";  // 752 digits, exactly 2^-1075
    // 2^1024 - 2^970, halfway between the largest double and 2^1024.
    const std::string overflow_threshold =
        "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797758720709633"
        "02864166928879109465555478519404026306574886715058206819089020007083836762738548458177115317644757302700"
        "6985557136695962284291481986083493647529271907416844436551070434271155969950809304288017790417449779";
    const std::string texts[] = {
        zeros + "1.5",
        "-" + zeros,
        "-0." + zeros + "e99999999999999999999",
        "-" + zeros + "." + zeros + "e-5",
        "0." + zeros + "1e3001",
        "1" + zeros + "e-3000",
        halfway_2_53 + "." + zeros,                  // a tie: to even, down
        halfway_2_53 + "." + zeros + "1",            // just above: up
        halfway_2_53 + zeros + "1e-3001",            // the same with the digits before the point
        "9007199254740992." + std::string(3000, '9'),  // just below: down
        "-" + halfway_2_53 + zeros + "1" + zeros + "e-6002",
        half_least_subnormal,                                       // a tie: to zero
        half_least_subnormal.substr(0, 752) + "." + zeros + "1e-1075",  // just above: the least subnormal
        "0." + zeros + half_least_subnormal.substr(0, 752) + "e2677",     // the tie again
        overflow_threshold,                          // rounds to 2^1024: too large
        overflow_threshold + "e-" + zeros + "1",
        overflow_threshold.substr(0, 308) + "1." + std::string(3000, '9'),  // just below: the largest double
        "1e" + zeros + "5",
        "1e-" + zeros + "400",
        "1e" + std::string(40, '9'),
        "-1e-" + std::string(40, '9'),
        "0e" + std::string(40, '9'),
        std::string(400, '1') + "e-700",
        "1" + zeros + ".",
        // What is left after the match: never more than two characters.
        "1" + zeros + "e",
        "1" + zeros + "e+x",
        "." + zeros + "1.2.3",
        "+" + zeros + "e5e5",
        "+.",
        "-.e5",
        "--" + zeros,
        "1+" + zeros,
    };
    for (const std::string& text : texts) expect_scan_like_whole_text(text);
}

TEST(ScanNumber, RandomTextsMatchTheWholeTextReading)
{
    // Short texts over the number's own characters, so that every path of
    // the grammar, cut at every place, meets the whole-text reading.
    const char alphabet[] = "0123456789000.eE+-x";
    std::mt19937_64 rng(5150);
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        // Lengths run from 0 to 11, so the empty text is included.
        std::size_t n = rng() % 12;
        // sizeof alphabet - 1 leaves out the terminating NUL.
        for (std::size_t k = 0; k < n; ++k) text += alphabet[rng() % (sizeof alphabet - 1)];
        expect_scan_like_whole_text(text);
        // The helper's ASSERTs return only from it, so this stops the loop at the first failing
        // text.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

struct RealTokenCase {
    const char* token;
    bool ok;
    double value;
};

TEST(ParseRealToken, WholeTokenOnly)
{
    // "1e-400" is accepted as 0, while "1e309" is refused. Any space, suffix or leftover character
    // rejects the whole token.
    const RealTokenCase cases[] = {
        {"1.5", true, 1.5},    {"-.5", true, -0.5},  {"5.", true, 5.0},     {"+2e3", true, 2000.0},
        {"0.05", true, 0.05},  {"1e-400", true, 0.0}, {"1.5x", false, 0},   {" 1.5", false, 0},
        {"1.5 ", false, 0},    {"1e", false, 0},      {"1.2.3", false, 0},  {"", false, 0},
        {".", false, 0},       {"-", false, 0},       {"inf", false, 0},    {"nan", false, 0},
        {"0x1p3", false, 0},   {"1e309", false, 0},   {"1,5", false, 0},    {"abc", false, 0},
    };
    for (const RealTokenCase& c : cases) {
        // The sentinel value shows whether a successful parse wrote its result.
        double value = -99.0;
        EXPECT_EQ(parse_real_token(c.token, value), c.ok) << '"' << c.token << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.token;
        }
    }
    double value = 0;
    // The token is the two characters "1" and NUL; it must fail, so the token's full length is
    // judged, not just its text up to the NUL.
    EXPECT_FALSE(parse_real_token(std::string("1\0", 2), value));
}

struct IntegerCase {
    const char* token;
    long min;
    long max;
    bool ok;
    long value;
};

TEST(ParseIntegerToken, SignsZerosAndLimits)
{
    // min and max are inclusive bounds, so one past either fails. Leading zeros count toward
    // neither the value nor overflow, and "-0" gives 0.
    const IntegerCase cases[] = {
        {"42", LONG_MIN, LONG_MAX, true, 42},
        {"+7", LONG_MIN, LONG_MAX, true, 7},
        {"-0012", LONG_MIN, LONG_MAX, true, -12},
        {"-0", LONG_MIN, LONG_MAX, true, 0},
        {"000000000000000000000000000000001", LONG_MIN, LONG_MAX, true, 1},
        {"9223372036854775807", LONG_MIN, LONG_MAX, true, LONG_MAX},
        {"9223372036854775808", LONG_MIN, LONG_MAX, false, 0},
        {"-9223372036854775808", LONG_MIN, LONG_MAX, true, LONG_MIN},
        {"-9223372036854775809", LONG_MIN, LONG_MAX, false, 0},
        {"99999999999999999999999", LONG_MIN, LONG_MAX, false, 0},
        {"2147483647", INT_MIN, INT_MAX, true, INT_MAX},
        {"2147483648", INT_MIN, INT_MAX, false, 0},
        {"-2147483648", INT_MIN, INT_MAX, true, INT_MIN},
        {"-2147483649", INT_MIN, INT_MAX, false, 0},
        {"+0002147483647", INT_MIN, INT_MAX, true, INT_MAX},
        {"5", 1, 10, true, 5},
        {"0", 1, 10, false, 0},
        {"11", 1, 10, false, 0},
        {"-5", 1, 10, false, 0},
        {"", LONG_MIN, LONG_MAX, false, 0},
        {"+", LONG_MIN, LONG_MAX, false, 0},
        {"-", LONG_MIN, LONG_MAX, false, 0},
        {"1.0", LONG_MIN, LONG_MAX, false, 0},
        {"1e2", LONG_MIN, LONG_MAX, false, 0},
        {" 1", LONG_MIN, LONG_MAX, false, 0},
        {"1 ", LONG_MIN, LONG_MAX, false, 0},
        {"+-1", LONG_MIN, LONG_MAX, false, 0},
        {"0x1", LONG_MIN, LONG_MAX, false, 0},
        {"two", LONG_MIN, LONG_MAX, false, 0},
    };
    for (const IntegerCase& c : cases) {
        // Starts from a value no case expects, so a result must be written on success.
        long value = 777;
        EXPECT_EQ(parse_integer_token(c.token, c.min, c.max, value), c.ok) << '"' << c.token << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.token;
        }
    }
}

}  // namespace
