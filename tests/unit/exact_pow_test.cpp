// The exact pow against std::pow, bit for bit, on every path, each a test of
// its own that reports itself skipped where the machine or build cannot run
// it: crest-like arguments by the million, the special values, and a
// negative control showing the sample catches a keep rule that is too bold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/exact_pow.h"

using namespace tarvelin;

namespace {

struct Path {
    const char* name;
    PowPath path;
};

const Path vector_paths[] = {{"avx2", PowPath::avx2}, {"avx512", PowPath::avx512}};
const Path all_paths[] = {{"scalar", PowPath::scalar}, vector_paths[0], vector_paths[1]};

void PrintTo(const Path& p, std::ostream* os)
{
    *os << p.name;
}

class ExactPowPath : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override
    {
        if (!exact_pow_path_runs(GetParam().path))
            GTEST_SKIP() << GetParam().name << " does not run on this machine or build";
    }
};

class ExactPowVectorPath : public ExactPowPath {};

std::string path_name(const ::testing::TestParamInfo<Path>& info)
{
    return info.param.name;
}

// The plan a batch would get, moved to the path under test where b allows a
// vector path at all.
PowPlan plan_on(PowPath path, double b)
{
    PowPlan plan = plan_exact_pow(b);
    if (plan.path != PowPath::scalar) plan.path = path;
    return plan;
}

bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string hex(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

// Every term of x raised to b on the path, bit for bit std::pow's.
void expect_std_pow_bits(const Path& p, const std::vector<double>& x, double b)
{
    std::vector<double> out(x.size());
    pow_exact_batch(plan_on(p.path, b), x.data(), int(x.size()), out.data());
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_TRUE(same_bits(out[i], std::pow(x[i], b)))
            << p.name << ": pow(" << hex(x[i]) << ", " << hex(b) << ") gave " << hex(out[i]) << ", std::pow "
            << hex(std::pow(x[i], b));
}

const double inf = std::numeric_limits<double>::infinity();
const double qnan = std::numeric_limits<double>::quiet_NaN();
const double tiny = std::numeric_limits<double>::denorm_min();
const double smallest_normal = std::numeric_limits<double>::min();
const double largest = std::numeric_limits<double>::max();

// Zeros and subnormals, the ends of the normal range, infinities and NaNs,
// values next to 1, powers of two, values with exact powers, negatives.
const std::vector<double> special_x = {
    0.0, -0.0, tiny, 3 * tiny, smallest_normal / 3,                              //
    smallest_normal, std::nextafter(smallest_normal, 1.0), largest,              //
    inf, -inf, qnan, -qnan,                                                      //
    1.0, std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0),                     //
    2.0, 0.5, 4.0, 0x1p-1022, 0x1p1023, 0x1p-60, 0x1p60,                         //
    9.0, 2.25, 10.0, 1000.0, 0.1,                                                //
    -2.0, -0.5, -8.0, -1.0, -inf};

// One exponent and its arguments.
struct Sample {
    double b;
    std::vector<double> x;
};

// A value crests can take that is awkward for a pow: next to 1, next to a
// power of two (a relative offset from 2^-1 down to the neighbouring
// double), or with a short mantissa, whose whole powers are often exact or
// exactly halfway between two doubles.
double awkward_x(std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double offset = (unit(rng) < 0.5 ? -1 : 1) * std::ldexp(unit(rng), -int(rng() % 52));
    const int power = int(rng() % 41) - 20;
    const double pick = unit(rng);
    if (pick < 0.3) return 1 + offset;
    if (pick < 0.6) return std::ldexp(1 + offset, power);
    const int bits = 1 + int(rng() % 27);
    const double mantissa = double((rng() >> (64 - bits)) | 1);
    return std::ldexp(mantissa, power - std::ilogb(mantissa));
}

// Arguments drawn like the program's crests, per exponent: mostly
// log-uniform over 1e-12..1e12, some awkward, some over 1e-300..1e300, some
// putting b log x near the edge of the vector range (708) and of overflow
// and underflow, and special values in between. The exponents are the usual
// ones, uniform draws, negative ones and large ones, 1024 being the largest
// a vector path takes; the whole numbers up to 64 are powered by
// multiplication, 65 and beyond by log and exp.
std::vector<Sample> crest_like_sample(int per_exponent)
{
    std::vector<double> exponents = {0.5,  1,  1.5, 2,    2.5, 3,   3.5,  4,    4.5,  5,
                                     5.5,  6,  6.4, 7,    8,   9,   10,   12,   15,   20,
                                     -0.5, -1, -2,  -3.7, 50,  100, 1000, 1024, -1024,
                                     -4,   -7, 16,  63,   64,  65,  -64,  -65};
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 16; ++i) exponents.push_back(20 * (1 - unit(rng)));
    const double ln10 = std::log(10.0);
    std::vector<Sample> sample;
    for (double b : exponents) {
        Sample s{b, {}};
        for (int i = 0; i < per_exponent; ++i) {
            const double pick = unit(rng);
            double x;
            if (pick < 0.60) {
                x = std::exp(ln10 * (-12 + 24 * unit(rng)));
            } else if (pick < 0.70) {
                x = awkward_x(rng);
            } else if (pick < 0.85) {
                x = std::exp(ln10 * (-300 + 600 * unit(rng)));
            } else if (pick < 0.95) {
                // |b log x| between 700 and 750 either way.
                const double y = (unit(rng) < 0.5 ? -1 : 1) * (700 + 50 * unit(rng));
                x = std::exp(y / b);
            } else {
                x = special_x[rng() % special_x.size()];
            }
            s.x.push_back(x);
        }
        sample.push_back(std::move(s));
    }
    return sample;
}

struct Outcome {
    long terms = 0;
    long mismatches = 0;
    long fallbacks = 0;
    std::string first_mismatches;
};

// A keep rule other than the plan's: kept where the distance from the
// rounded result is below limit - slope |ln x^b| ulp.
struct KeepRule {
    double limit;
    double slope;
};

// The sample through pow_exact_batch in batches of every size from 1 to 300
// (the vector loop's remainders and the 256-term chunks, and the sixteen
// lanes at a time of the whole powering), against std::pow.
Outcome run_sample(const std::vector<Sample>& sample, PowPath path,
                   const KeepRule* rule = nullptr)
{
    Outcome outcome;
    std::vector<double> out;
    int size = 0;
    for (const Sample& s : sample) {
        PowPlan plan = plan_on(path, s.b);
        if (rule && plan.path != PowPath::scalar) {
            plan.tail_limit = rule->limit;
            plan.tail_slope = rule->slope;
        }
        out.assign(s.x.size(), 0.0);
        for (std::size_t start = 0; start < s.x.size(); start += size) {
            size = size % 300 + 1;
            const int n = int(std::min<std::size_t>(size, s.x.size() - start));
            outcome.fallbacks += pow_exact_batch(plan, s.x.data() + start, n, out.data() + start);
        }
        for (std::size_t i = 0; i < s.x.size(); ++i) {
            const double want = std::pow(s.x[i], s.b);
            ++outcome.terms;
            if (same_bits(out[i], want)) continue;
            if (++outcome.mismatches <= 5)
                outcome.first_mismatches += "  pow(" + hex(s.x[i]) + ", " + hex(s.b) + ") gave " +
                                            hex(out[i]) + ", std::pow " + hex(want) + "\n";
        }
    }
    return outcome;
}

TEST_P(ExactPowPath, MatchesStdPowOnAMillionCrestLikeArguments)
{
    const std::vector<Sample> sample = crest_like_sample(22000);
    const Path& p = GetParam();
    const Outcome outcome = run_sample(sample, p.path);
    EXPECT_EQ(outcome.mismatches, 0) << p.name << ", " << outcome.terms << " terms:\n"
                                     << outcome.first_mismatches;
    if (p.path == PowPath::scalar) {
        EXPECT_EQ(outcome.fallbacks, outcome.terms);
    }
}

// A keep rule that trusted the library's pow further than its error
// analysis would keep results the library rounds the other way; the sample
// above must be large enough to show it, or its zero mismatches prove
// little. Two such rules: a correctly rounded pow (0.50 ulp for every term),
// and the rule in use less the exp's own error beyond half an ulp (its
// 0.011 ulp), keeping only the part that grows with |ln x^b|. Each must fail
// on the whole sample and on the whole powers alone, which are computed far
// more exactly than the library's: its pow is not always correctly rounded
// even there, and only the keep rule makes the two agree.
TEST_P(ExactPowVectorPath, SampleCatchesAKeepRuleThatTrustsTheLibraryTooFar)
{
    const std::vector<Sample> sample = crest_like_sample(22000);
    std::vector<Sample> whole_powers;
    for (const Sample& s : sample)
        if (plan_exact_pow(s.b).whole != 0) whole_powers.push_back(s);
    const struct {
        const char* name;
        KeepRule rule;
        long at_least_all;
        long at_least_whole;
    } cases[] = {
        {"correctly rounded", {0.5, 0.0}, 300, 60},
        {"no margin for the exp", {0.5, plan_exact_pow(6.4).tail_slope}, 80, 10},
    };
    for (const auto& c : cases) {
        EXPECT_GT(run_sample(sample, GetParam().path, &c.rule).mismatches, c.at_least_all)
            << GetParam().name << ", " << c.name;
        EXPECT_GT(run_sample(whole_powers, GetParam().path, &c.rule).mismatches, c.at_least_whole)
            << GetParam().name << ", " << c.name << ", whole powers";
    }
}

// The AVX-512 kernel runs the portable lane code with its own lookups,
// masks and FMA, and the long check measures the error bound on the
// portable code as run one term at a time: all of them must compute the
// same bits. With every lane in range kept (a tail limit of a whole ulp) the
// path agrees term for term with the other vector paths the machine runs,
// and every term the real rule keeps is the portable code's.
TEST_P(ExactPowVectorPath, ComputesTheSameTermsAsThePortableCodeAndTheOtherPaths)
{
    std::vector<Path> paths = {GetParam()};
    for (const Path& p : vector_paths)
        if (p.path != GetParam().path && exact_pow_path_runs(p.path)) paths.push_back(p);
    for (const Sample& s : crest_like_sample(4000)) {
        const int n = int(s.x.size());
        std::vector<std::vector<double>> out(paths.size(), std::vector<double>(n));
        for (std::size_t k = 0; k < paths.size(); ++k) {
            PowPlan plan = plan_on(paths[k].path, s.b);
            plan.tail_limit = 1.0;
            pow_exact_batch(plan, s.x.data(), n, out[k].data());
        }
        int reported = 0;
        for (int i = 0; i < n && reported < 5; ++i) {
            const PowTermParts parts = exact_pow_term_parts(s.x[i], s.b);
            for (std::size_t k = 0; k < paths.size(); ++k) {
                const bool agrees = same_bits(out[k][i], out[0][i]) &&
                                    (!parts.kept || same_bits(out[k][i], parts.hi * parts.scale));
                if (!agrees && ++reported <= 5)
                    ADD_FAILURE() << paths[k].name << ": pow(" << hex(s.x[i]) << ", " << hex(s.b)
                                  << ") gave " << hex(out[k][i]) << ", " << paths[0].name << " "
                                  << hex(out[0][i]) << ", portable " << hex(parts.hi * parts.scale);
            }
        }
    }
}

// Zeros, subnormals, infinities, NaNs, negative x, exact and power-of-two
// results, against exponents that the vector path takes and ones it must
// leave to the library whole.
TEST_P(ExactPowPath, SpecialValuesMatchStdPow)
{
    const std::vector<double> exponents = {1,    2,    0.5,   0.25,   -1,   -0.5,    3,      1.5,
                                           -2.5, 1024, -1024, 1e-300, tiny, 0x1p-60, 1023.5, 0.0,
                                           -0.0, 1025, -1025, 1e300,  inf,  -inf,    qnan};
    // Every special x next to every other, and among ordinary values, so
    // each sits in several lane positions of a vector.
    std::vector<double> x = special_x;
    for (double v : special_x) {
        x.push_back(1.75);
        x.push_back(v);
        x.push_back(3e-5);
    }
    for (double b : exponents) expect_std_pow_bits(GetParam(), x, b);
}

TEST(ExactPow, ExponentsOutsideTheVectorRangeArePlannedScalar)
{
    for (double b : {0.0, -0.0, 1024.5, -1025.0, 1e300, inf, -inf, qnan})
        EXPECT_EQ(plan_exact_pow(b).path, PowPath::scalar) << b;
}

// Whole numbers from 2 to 64 either way are powered by multiplication; 1
// (which the log and exp almost always keep), fractions and larger whole
// numbers are not.
TEST(ExactPow, WholeExponentsArePlannedForMultiplication)
{
    if (plan_exact_pow(4.0).path == PowPath::scalar) GTEST_SKIP() << "no vector path here";
    const struct {
        double b;
        int whole;
    } cases[] = {
        {2, 2},    {-2, 2}, {4, 4}, {8, 8},   {63, 63}, {64, 64},    {-64, 64},
        {65, 0},   {1, 0},  {-1, 0}, {0.5, 0}, {4.5, 0}, {1000, 0},  {-1024, 0},
        {std::nextafter(4.0, 5.0), 0},        {std::nextafter(2.0, 1.0), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(plan_exact_pow(c.b).whole, c.whole) << hex(c.b);
}

// Whole powers where the product is exact, exactly halfway between two
// doubles, a power of two, or at the ends of the range kept: every path
// agrees with std::pow on each. Exact and halfway cases come from short
// odd mantissas: a power with 53 significant bits or fewer is exact, one
// with exactly 54 halfway (8193^4 and 1449^5 need 53; 10001^4, 11585^4,
// 250001^3 and (2^27 - 1)^2 need 54; 16385^4 57).
TEST_P(ExactPowPath, WholePowersAtExactAndHalfwayProductsMatchStdPow)
{
    std::vector<double> x;
    for (double m : {8193.0, 1449.0, 10001.0, 11585.0, 250001.0, 0x1p27 - 1, 16385.0, 3.0, 5.0,
                     1.5, 1.25, 12345.0, 0x1.fffffffffffffp0, 0x1.0000000000001p0})
        for (int e : {-40, -13, -1, 0, 3, 27})
            for (double sign : {1.0, -1.0}) x.push_back(sign * std::ldexp(m, e));
    // Results next to the ends of the range kept (2^+-1021) and of the
    // normal range, for b = 4 and 8.
    for (double e : {1020.0, 1021.0, 1022.0, 1023.0, 1024.0, -1020.0, -1021.0, -1022.0, -1023.0})
        for (double b : {4.0, 8.0})
            for (double f : {0.999, 1.0, 1.001}) x.push_back(std::exp2(e / b) * f);
    for (double b : {2.0, 3.0, 4.0, 5.0, 8.0, 63.0, 64.0, -2.0, -3.0, -4.0, -5.0, -64.0})
        expect_std_pow_bits(GetParam(), x, b);
}

// The vector paths are only worth having if they keep most terms: about 3 %
// of crest-like results lie too near a rounding midpoint for the library's
// error on them (9 % with its worst case for every term), and with b = 1
// almost none.
TEST_P(ExactPowVectorPath, KeepsMostTerms)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> decades(-12, 12);
    std::vector<double> x(20000);
    for (double& v : x) v = std::pow(10.0, decades(rng));
    std::vector<double> out(x.size());
    const Path& p = GetParam();
    const int n = int(x.size());
    for (double b : {6.4, 4.0, -4.0})
        EXPECT_LT(pow_exact_batch(plan_on(p.path, b), x.data(), n, out.data()), n / 20)
            << p.name << ", b = " << b;
    EXPECT_LT(pow_exact_batch(plan_on(p.path, 1.0), x.data(), n, out.data()), n / 100) << p.name;
}

INSTANTIATE_TEST_SUITE_P(Paths, ExactPowPath, ::testing::ValuesIn(all_paths), path_name);
INSTANTIATE_TEST_SUITE_P(Paths, ExactPowVectorPath, ::testing::ValuesIn(vector_paths), path_name);

TEST(ExactPow, SwitchingTheVectorPathOffPlansScalar)
{
    const bool was_on = exact_pow_vector_on();
    set_exact_pow_vector(false);
    const PowPlan off = plan_exact_pow(6.4);
    set_exact_pow_vector(true);
    const PowPlan on = plan_exact_pow(6.4);
    set_exact_pow_vector(was_on);
    EXPECT_EQ(off.path, PowPath::scalar);
    const bool vector_runs =
        exact_pow_path_runs(PowPath::avx2) || exact_pow_path_runs(PowPath::avx512);
    EXPECT_EQ(on.path != PowPath::scalar, vector_runs);
}

// The run-time check of the C library reads its version as numbers: "2.9"
// is older than "2.28", though a string comparison says otherwise.
TEST(ExactPow, GlibcVersionsWithTheBoundedPow)
{
    const struct {
        const char* version;
        bool has_bound;
    } cases[] = {
        {"2.28", true},       {"2.36", true}, {"2.100", true}, {"3.0", true},
        {"2.39.9000", true},  {"2.27", false}, {"2.9", false},  {"1.99", false},
        {"2", false},         {"2.", false},   {".28", false},  {"", false},
        {"glibc 2.36", false}, {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glibc_pow_has_bound(c.version), c.has_bound)
            << (c.version ? c.version : "(null)");
}

}  // namespace
