/*
 * Checks format_text, a printf-style formatter, against the host C library. Its one departure is
 * in e, E, g and G conversions: an exponent shorter than three digits is widened to three, and the
 * field width counts the added digit. The text therefore has one column less of padding, or
 * overfills its width. Most tests compare format_text with snprintf directly, or with snprintf's
 * text widened by c_library_widened. A few pin exact strings, so the checks do not rest on the
 * host library alone.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/format.h"

using namespace tarvelin;

namespace {

// One row of the table: a format with a single double conversion, and the exact text expected from
// it.
struct RealCase {
    const char* fmt;
    double value;
    const char* expected;
};

// Written out by hand: the C library's text with every exponent widened to
// three digits, and the field width counting the extra digit.
const RealCase real_cases[] = {
    {"%14.4e", 10.0, "   1.0000e+001"},
    {"%14.4e", -2.5e-3, "  -2.5000e-003"},
    {"%14.4e", 0.0, "   0.0000e+000"},
    {"%14.4e", -0.0, "  -0.0000e+000"},
    {"%14.4e", 9.99996, "   1.0000e+001"},  // rounding carries into the exponent
    {"%14.4e", 1e100, "   1.0000e+100"},
    {"%14.4e", -1e-300, "  -1.0000e-300"},
    {"%14.4e", DBL_MAX, "   1.7977e+308"},
    {"%14.4e", 4.9406564584124654e-324, "   4.9407e-324"},
    {"%14.4e", INFINITY, "           inf"},
    {"%14.4e", -INFINITY, "          -inf"},
    {"%10.4e", 1.0, "1.0000e+000"},          // overfills its width by one
    {"%10.4e", -123456.0, "-1.2346e+005"},  // and by two
    {"%14.7e", 0.001, "1.0000000e-003"},
    {"%14.7e", -0.001, "-1.0000000e-003"},  // overfills,
    {"%14.5e", 6.02214076e23, "  6.02214e+023"},
    {"%14.5e", 1e-300, "  1.00000e-300"},
    {"%14.5g", 123456.0, "   1.2346e+005"},
    {"%14.5g", 12345.6, "         12346"},
    {"%14.5g", 0.0001, "        0.0001"},
    {"%14.5g", 0.00001, "        1e-005"},
    {"%14.5g", -1e100, "       -1e+100"},
    {"%g", 1e-5, "1e-005"},
    {"%g", 0.0001, "0.0001"},
    {"%g", 100000.0, "100000"},
    {"%g", 1e6, "1e+006"},
    {"%g", -1.5, "-1.5"},
    {"%g", 0.0, "0"},
    {"%g", 1e300, "1e+300"},
    {"%g", INFINITY, "inf"},
    {"%8.4g", 20.0, "      20"},
    {"%8.4g", 18.5, "    18.5"},
    {"%8.4g", 1e90, "  1e+090"},
    {"%8.4g", -1e90, " -1e+090"},
    {"%8.4g", 12346.0, "1.235e+004"},
    {"%8.4g", 0.001, "   0.001"},
    {"%12.4g", 0.000123456, "   0.0001235"},
    {"%12.4g", 0.0000123456, "  1.235e-005"},
    {"%12.4g", -0.0000123456, " -1.235e-005"},
    {"%12.4g", 1e-300, "      1e-300"},
    {"%lf", 10.0, "10.000000"},
    {"%lf", 92.99999999999999, "93.000000"},
    {"%lf", -0.5, "-0.500000"},
    {"%lf", INFINITY, "inf"},
    {"%lf", -INFINITY, "-inf"},
    {"%E", 10.0, "1.000000E+001"},
    {"%12.2E", 1e-5, "   1.00E-005"},
    {"%G", 1e-5, "1E-005"},
    {"%014.4E", INFINITY, "           INF"},  // upper-case inf takes no zeros either
    {"%014.4G", -NAN, "          -NAN"},
    {"%-14.4e|", 10.0, "1.0000e+001   |"},
    {"%+.2e", 1.0, "+1.00e+000"},
    {"% .2e", 1.0, " 1.00e+000"},
    {"%#.0e", 1.0, "1.e+000"},
    {"%#g", 1e-5, "1.00000e-005"},
    {"%le", 0.5, "5.000000e-001"},
    {"%a", 10.0, "0x1.4p+3"},  // %a keeps C's exponent
};

TEST(FormatText, RealConversionsTable)
{
    for (const RealCase& c : real_cases) {
        EXPECT_EQ(format_text(c.fmt, c.value), c.expected) << c.fmt << " of " << c.value;
    }
}

// NaN, like infinity, gets no zeros from the '0' flag and is padded with spaces. It has no
// exponent, so nothing is widened.
TEST(FormatText, NotANumberTakesNoZerosAndNoExponent)
{
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(format_text("%14.4e", nan), "           nan");
    EXPECT_EQ(format_text("%8.4g", nan), "     nan");
    EXPECT_EQ(format_text("%014.4e", nan), "           nan");
    // Fourteen columns: the sign, two zeros, 2.5000 and e+000. C's own text has one more zero and
    // a two-digit exponent in the same width.
    EXPECT_EQ(format_text("%014.4e", -2.5), "-002.5000e+000");
}

TEST(FormatText, IntegersStringsAndLiteralText)
{
    EXPECT_EQ(format_text("%d", 45), "45");
    EXPECT_EQ(format_text("%d", -7), "-7");
    EXPECT_EQ(format_text("%5d|", 42), "   42|");
    EXPECT_EQ(format_text("%ld", 0L), "0");
    EXPECT_EQ(format_text("%ld", -2147483648L), "-2147483648");
    EXPECT_EQ(format_text("%ld", LONG_MAX), "9223372036854775807");
    EXPECT_EQ(format_text("%ld", LONG_MIN), "-9223372036854775808");
    EXPECT_EQ(format_text("%s", "srs.out"), "srs.out");
    EXPECT_EQ(format_text("%s", ""), "");
    EXPECT_EQ(format_text("[%-8s]", "ab"), "[ab      ]");
    EXPECT_EQ(format_text("100%%"), "100%");
    // Each conversion in a format is widened on its own, and the literal tabs and spaces between
    // them are kept.
    EXPECT_EQ(format_text(" %14.4e \t %14.4e \n", 10.0, 0.5), "    1.0000e+001 \t    5.0000e-001 \n");
    // %lf has no exponent, so its six rounded decimals are exactly C's.
    EXPECT_EQ(format_text("\n  Q=%lf \n", 16.666666666666668), "\n  Q=16.666667 \n");
    EXPECT_EQ(format_text("\n dtmax = %8.4g   dtmin = %8.4g \n", 20.0, 18.5),
              "\n dtmax =       20   dtmin =     18.5 \n");
}

TEST(FormatText, LongResultIsNotCut)
{
    // 1e300 in %lf is 301 integer digits plus the seven characters of ".000000", 308 in all, so a
    // fixed buffer any shorter would cut it.
    std::string s = format_text("%lf", 1e300);
    EXPECT_EQ(s.size(), 301u + 7u);
    // The double nearest 1e300 is not exactly a power of ten, so only the leading digits and the
    // fixed tail are checked.
    EXPECT_EQ(s.substr(0, 2), "10");
    EXPECT_EQ(s.substr(s.size() - 7), ".000000");
    // A 500-character %s checks that string text is not cut either.
    std::string long_text(500, 'x');
    EXPECT_EQ(format_text("<%s>", long_text.c_str()), "<" + long_text + ">");
}

// The oracle: the C library's own text, padded to one column less when its
// exponent has two digits, and a '0' put in after the exponent's sign.
std::string c_library_widened(const char* conversion, double value)
{
    char full[512];
    std::snprintf(full, sizeof full, conversion, value);
    // The first 'e' or 'E' starts the exponent. inf, nan and %g text in fixed form contain
    // neither, so they come back as C prints them.
    const char* e = std::strpbrk(full, "eE");
    // e + 2 skips the letter and the sign. Three or more digits after that, as in 1e+100, means
    // the exponent is already wide and needs nothing.
    if (e == nullptr || std::strlen(e + 2) >= 3) return full;

    // Rebuild the conversion with its width one smaller.
    std::string written(conversion);
    // The width is the digit run between the '%' and the '.'. In "%14.4e" it starts at 1 and the
    // dot is at 3, giving 14. "%g" has no digits, so its conversion is kept and only the zero is
    // inserted.
    std::size_t digits = written.find_first_of("0123456789", 1);
    std::size_t dot = written.find('.');
    std::string narrowed = written;
    // Requiring the digits to come before the dot leaves conversions with no width untouched.
    if (digits != std::string::npos && digits < dot) {
        int width = std::stoi(written.substr(digits, dot - digits));
        narrowed = written.substr(0, digits) + std::to_string(width - 1) + written.substr(dot);
    }
    char part[512];
    std::snprintf(part, sizeof part, narrowed.c_str(), value);
    std::string s(part);
    // For 10.0 in %14.4e: "%13.4e" gives "   1.0000e+01", and the '0' after "e+" makes "
    // 1.0000e+001", 14 columns. Where the narrowed text already overfills, the insert makes it one
    // longer still.
    s.insert(s.find_first_of("eE") + 2, 1, '0');
    return s;
}

// Sweeps every decimal exponent a double reaches, each mantissa at both signs, through every
// widened conversion.
TEST(FormatText, AgreesWithTheCLibraryOverAllMagnitudes)
{
    const char* conversions[] = {"%g", "%14.4e", "%10.4e", "%14.7e", "%14.5e", "%14.5g", "%8.4g", "%12.4g"};
    // These mantissas sit at or near rounding boundaries of the precisions used, where rounding
    // can carry into the next exponent and change its digit count.
    const double mantissas[] = {1.0, 1.23456789, 9.99995, 5.55555555, 9.9999999};
    for (int exponent = -324; exponent <= 308; ++exponent) {
        for (double m : mantissas) {
            // At the lowest exponents the product is subnormal, or zero where the power
            // underflows. At 308, mantissas above DBL_MAX's leading digits overflow to infinity
            // and are skipped.
            double v = m * std::pow(10.0, exponent);
            if (!std::isfinite(v)) continue;
            for (double signed_v : {v, -v}) {
                for (const char* c : conversions) {
                    // ASSERT ends the test at the first disagreement instead of reporting the same
                    // fault thousands of times.
                    ASSERT_EQ(format_text(c, signed_v), c_library_widened(c, signed_v)) << c << " of " << signed_v;
                }
            }
        }
    }
}

// Exponent widening and '*' fields on the paths a double alone does not take.
TEST(FormatText, ExponentRuleWithStarFieldsLongDoubleAndArgumentNumbers)
{
    EXPECT_EQ(format_text("%*.*e", 14, 4, 10.0), "   1.0000e+001");
    EXPECT_EQ(format_text("%*.4e|", -14, 10.0), "1.0000e+001   |");
    // A negative '*' precision counts as none, so %e's default of six digits applies.
    EXPECT_EQ(format_text("%.*e", -1, 10.0), "1.000000e+001");
    // C gives "-1e-05" zero-padded to ten as "-00001e-05". Widening takes one of those zeros for
    // the exponent's third digit.
    EXPECT_EQ(format_text("%0*.*g", 10, 3, -1e-5), "-0001e-005");
    EXPECT_EQ(format_text("%Le", 1.5L), "1.500000e+000");
    EXPECT_EQ(format_text("%14.4LE", -1e-5L), "  -1.0000E-005");
    EXPECT_EQ(format_text("%Lg", 1e100L), "1e+100");
    // A four-digit long double exponent is kept as it is.
    EXPECT_EQ(format_text("%Le", 1e4000L), "1.000000e+4000");
    EXPECT_EQ(format_text("%2$e %1$d", 5, 2.5), "2.500000e+000 5");
    // Argument 2 (-12) is a left-justified width of 12 and argument 3 is the precision 1. That
    // gives "2.5e+000" followed by four spaces.
    EXPECT_EQ(format_text("%1$*2$.*3$e|", 2.5, -12, 1), "2.5e+000    |");
}

// The C library's own text for the same format and arguments.
template <typename... T>
std::string c_library(const char* fmt, T... args)
{
    // A first call with no buffer returns the length needed. A negative return marks a format the
    // C library rejects.
    int n = std::snprintf(nullptr, 0, fmt, args...);
    if (n < 0) return "<error>";
    // One byte more for the terminating zero. The string is built from exactly n characters, so
    // the result keeps any zero bytes inside it and drops the terminator.
    std::vector<char> text(n + 1);
    std::snprintf(text.data(), text.size(), fmt, args...);
    return std::string(text.data(), n);
}

// The values list is typed T, so each value reaches both formatters as that type and is read back
// through the length modifier under test.
template <typename T>
void expect_table_as_c_library(std::initializer_list<const char*> formats, std::initializer_list<T> values)
{
    for (const char* f : formats) {
        for (T v : values) EXPECT_EQ(format_text(f, v), c_library(f, v)) << f << " of " << v;
    }
}

TEST(FormatText, IntegersOfEveryLengthAsTheCLibrary)
{
    // Values like -129, 300 and 65537 cross the char and short limits for %hh and %h. The list
    // also holds conversions outside standard C, such as %b, %' and %I, and format_text is held to
    // whatever the host library prints for them.
    expect_table_as_c_library<int>({"%d", "%i", "%5d|", "%-5d|", "%+d", "% d", "%05d", "%.3d", "%.0d", "%u", "%x",
                                    "%#x", "%X", "%o", "%#o", "%b", "%#B", "%hd", "%hu", "%hhd", "%hhu", "%hhx",
                                    "%'d", "%Id"},
                                   {0, 1, -1, 42, 300, -129, 65537, INT_MAX, INT_MIN});
    expect_table_as_c_library<long>({"%ld", "%li", "%lu", "%lx", "%#lo", "%-22ld|", "%+ld"},
                                    {0L, -1L, 5000000000L, LONG_MAX, LONG_MIN});
    expect_table_as_c_library<long long>({"%lld", "%llu", "%llX", "%qd", "%Ld", "%25.20lld"},
                                         {0LL, -5000000000LL, LLONG_MAX, LLONG_MIN});
    expect_table_as_c_library<size_t>({"%zu", "%zx", "%zd", "%Zu", "%20zu|", "%-20zu|"},
                                      {size_t{0}, size_t{5000000000}, SIZE_MAX});
    expect_table_as_c_library<intmax_t>({"%jd", "%ju", "%jx"}, {intmax_t{-5}, INTMAX_MAX, INTMAX_MIN});
    expect_table_as_c_library<ptrdiff_t>({"%td", "%tu", "%tx"}, {ptrdiff_t{-5000000000}, PTRDIFF_MAX, PTRDIFF_MIN});
    // One fixed expectation, for a value above 32 bits, that does not depend on the host library.
    EXPECT_EQ(format_text("%zu", size_t{5000000000}), "5000000000");
}

TEST(FormatText, FloatingNotWidenedAsTheCLibrary)
{
    const double tiny = std::numeric_limits<double>::denorm_min();
    // These conversions are not widened: %a keeps C's binary exponent and %f has none. They must
    // match the C library exactly, including signed zero, subnormals and non-finite values.
    expect_table_as_c_library<double>({"%a", "%A", "%.3a", "%.0a", "%#.0a", "%20a|", "%-20a|", "%+a", "%020a", "%la",
                                       "%f", "%F", "%.0f", "%#.0f", "%+.2f", "% .2f", "%010.3f", "%-12.1f|", "%'.2f"},
                                      {0.0, -0.0, 1.0, 0.1, -2.5, 1e300, DBL_MIN, tiny, INFINITY, -INFINITY, NAN});
    // The same through the long double path, from LDBL_MIN to LDBL_MAX.
    expect_table_as_c_library<long double>({"%Lf", "%.20Lf", "%La", "%LA", "%12.3Lf|", "%LF"},
                                           {0.1L, -1.0L / 3, LDBL_MAX, LDBL_MIN, -INFINITY});
    EXPECT_EQ(format_text("%a", 1.0), "0x1p+0");
}

// Each row's format takes (int, int, value), the '*' width and precision
// first; a negative width left-justifies and a negative precision is none.
TEST(FormatText, StarWidthsAndPrecisionsAsTheCLibrary)
{
    // Zero, negative and oversized '*' values. A precision of 30 asks for more digits than the
    // value carries.
    const int stars[][2] = {{8, 3}, {-8, 3}, {8, -1}, {-8, -5}, {0, 0}, {1, 30}};
    for (auto [w, p] : stars) {
        for (const char* f : {"%*.*f|", "%-*.*f|", "%0*.*f|", "%*.*a|", "%+*.*F|"})
            EXPECT_EQ(format_text(f, w, p, -3.14159), c_library(f, w, p, -3.14159)) << f << ' ' << w << ' ' << p;
        for (const char* f : {"%*.*d|", "%0*.*x|", "%-*.*o|", "%*.*zu|"})
            EXPECT_EQ(format_text(f, w, p, 42), c_library(f, w, p, 42)) << f << ' ' << w << ' ' << p;
        for (const char* f : {"%*.*s|", "%-*.*s|"})
            EXPECT_EQ(format_text(f, w, p, "abcdef"), c_library(f, w, p, "abcdef")) << f << ' ' << w << ' ' << p;
        // The '*' must take exactly one int, or the 7 after it would be read from the wrong
        // argument.
        EXPECT_EQ(format_text("%*d|%d", w, 42, 7), c_library("%*d|%d", w, 42, 7)) << w;
    }
    EXPECT_EQ(format_text("%*d", 5, 42), "   42");
}

TEST(FormatText, CharactersStringsPointersAsTheCLibrary)
{
    int x = 0;
    const wchar_t wide[] = L"wide";
    const char* volatile none = nullptr;  // hidden from the compiler's own check
    const std::vector<std::pair<std::string, std::string>> cases = {
        {format_text("[%c]", 'x'), c_library("[%c]", 'x')},
        {format_text("[%-3c][%3c]", 'x', 'y'), c_library("[%-3c][%3c]", 'x', 'y')},
        {format_text("a%cb", 0), std::string("a\0b", 3)},
        {format_text("[%.2s][%-6s][%6.2s]", "abc", "abc", "abc"), c_library("[%.2s][%-6s][%6.2s]", "abc", "abc", "abc")},
        {format_text("[%s]", none), "[(null)]"},
        {format_text("%p|%20p|%-20p|", static_cast<void*>(&x), static_cast<void*>(nullptr), static_cast<void*>(&x)),
         c_library("%p|%20p|%-20p|", static_cast<void*>(&x), static_cast<void*>(nullptr), static_cast<void*>(&x))},
        {format_text("[%lc][%3lc][%ls][%-6.2ls]", wint_t{L'A'}, wint_t{L'B'}, wide, wide),
         c_library("[%lc][%3lc][%ls][%-6.2ls]", wint_t{L'A'}, wint_t{L'B'}, wide, wide)},
    };
    for (const auto& [ours, c] : cases) EXPECT_EQ(ours, c);
}

TEST(FormatText, ArgumentsTakenInTheirOwnTypeAndOrder)
{
    // A conversion that read the wrong type would throw the next ones off.
    EXPECT_EQ(format_text("%a|%d", 1.0, 7), c_library("%a|%d", 1.0, 7));
    // A long double ahead of a double and an int: reading it at the wrong size would shift both
    // conversions that follow.
    EXPECT_EQ(format_text("%Lf|%f|%d", 1.5L, 2.5, 7), c_library("%Lf|%f|%d", 1.5L, 2.5, 7));
    EXPECT_EQ(format_text("%zu|%d", size_t{5000000000}, 9), "5000000000|9");
    EXPECT_EQ(format_text("%2$s %1$d", 7, "x"), c_library("%2$s %1$d", 7, "x"));
    // Positional arguments may be used out of order and more than once: 3, 1, 2, 1.
    EXPECT_EQ(format_text("%3$s%1$s%2$s%1$s", "a", "b", "c"), "caba");
    // Argument 2 serves both as the '*' width and as a later %d.
    EXPECT_EQ(format_text("%1$*2$.*3$f|%2$d", 3.14159, -10, 2), c_library("%1$*2$.*3$f|%2$d", 3.14159, -10, 2));
    EXPECT_EQ(format_text("%2$f %1$Lf %3$d", 1.5L, 2.5, 4), c_library("%2$f %1$Lf %3$d", 1.5L, 2.5, 4));
}

TEST(FormatText, ErrnoTextForPercentM)
{
    std::string text = std::strerror(ENOENT);
    // errno is set right before each call, so neither check depends on errno surviving an earlier
    // call.
    errno = ENOENT;
    EXPECT_EQ(format_text("[%m]"), "[" + text + "]");
    errno = ENOENT;
    // %m takes width and precision as %s does: its text cut to seven characters and left-justified
    // in 40.
    EXPECT_EQ(format_text("%d [%-40.7m]", 5), format_text("%d [%-40.7s]", 5, text.c_str()));
}

// The count lands in exactly the object the length modifier names: the same
// bytes the C library would change, and none beyond them.
template <typename T>
void expect_count_stored_as_c_library(const char* fmt)
{
    // Both buffers start as the same 0x5a bytes, so any byte %n writes shows up. alignas(16) keeps
    // the cast to each tested type aligned.
    alignas(16) unsigned char ours[32], theirs[32];
    std::memset(ours, 0x5a, sizeof ours);
    std::memset(theirs, 0x5a, sizeof theirs);
    // 300 is printed 300 columns wide before %n, so the count is 300. The %d after it checks that
    // the pointer argument was consumed.
    std::string text = format_text(fmt, 300, reinterpret_cast<T*>(ours), 7);
    std::string c_text = c_library(fmt, 300, reinterpret_cast<T*>(theirs), 7);
    EXPECT_EQ(text, c_text) << fmt;
    EXPECT_EQ(std::memcmp(ours, theirs, sizeof ours), 0) << fmt;
    T stored;
    std::memcpy(&stored, ours, sizeof stored);
    // Dropping "|7" leaves 300. The cast to T lets a narrow type compare with its wrapped value.
    EXPECT_EQ(static_cast<long long>(stored), static_cast<long long>(static_cast<T>(text.size() - 2))) << fmt;
}

TEST(FormatText, PercentNStoresTheCountAtItsLength)
{
    expect_count_stored_as_c_library<int>("%300d%n|%d");
    expect_count_stored_as_c_library<signed char>("%300d%hhn|%d");  // 300 does not fit: wraps as C's does
    expect_count_stored_as_c_library<short>("%300d%hn|%d");
    expect_count_stored_as_c_library<long>("%300d%ln|%d");
    expect_count_stored_as_c_library<long long>("%300d%lln|%d");
    expect_count_stored_as_c_library<intmax_t>("%300d%jn|%d");
    expect_count_stored_as_c_library<std::make_signed_t<size_t>>("%300d%zn|%d");
    expect_count_stored_as_c_library<ptrdiff_t>("%300d%tn|%d");
    int n = -1;
    // %n stores the number of characters written so far, the two of "ab", and adds none of its
    // own.
    EXPECT_EQ(format_text("ab%nc", &n), "abc");
    EXPECT_EQ(n, 2);
}

}  // namespace
