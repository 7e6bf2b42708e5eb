// The long check of the exact pow (make pow-check): pow_exact_batch against
// std::pow on 10^8 crest-like arguments by default, bit for bit, with the
// fallback rate and the time per pow of both. Beside the comparison it
// measures, against binary128 powq on a subsample, the three figures the
// keep rule rests on: the vector path's own error (against the bound it
// assumes), how near a rounding midpoint a kept result's exact value came
// (the rule needs more than the library's error bound for the term less
// half an ulp), and the library pow's error (stated as at most 0.54 ulp, and
// within the bound the rule assumes for each term). Exits 1 if any of them
// fails.
//
//   exact_pow_check [arguments [seed [avx2|avx512] [b=<exponent>]]]
//
// avx2 or avx512 runs a narrower path than the machine's widest; b= gives
// every block that one exponent, for its own fallback rate and time.
#include <quadmath.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "engine/exact_pow.h"

using namespace tarvelin;

namespace {

constexpr int block_size = 1 << 16;
constexpr int batch_size = 256;  // crests gathered per sample at most
constexpr int error_every = 64;  // arguments per powq reference

// The whole numbers among them go through the exact powering; 64 is the
// largest it takes and 65 the first beyond.
const double usual_exponents[] = {0.5, 1, 1.5, 2,  2.5, 3,  3.5, 4,  4.5, 5,  5.5, 6,
                                  6.4, 7, 8,   10, 12,  16, 20,  -1, -2,  -4, 64,  65};

const double special_x[] = {0.0,
                            -0.0,
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::min() / 7,
                            std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(),
                            1.0,
                            2.0,
                            0.5,
                            4.0,
                            9.0,
                            10.0,
                            -2.0};

const char* path_name(PowPath path)
{
    switch (path) {
        case PowPath::scalar: return "scalar";
        case PowPath::avx2: return "avx2";
        case PowPath::avx512: return "avx512";
    }
    return "?";
}

// Half the exponents usual ones, the rest uniform on (0, 20], with a few
// negative ones and a few large ones; or the one given.
double draw_exponent(std::mt19937_64& rng, const double* fixed)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    if (fixed) return *fixed;
    const double pick = unit(rng);
    if (pick < 0.5) return usual_exponents[rng() % std::size(usual_exponents)];
    if (pick < 0.9) return 20 * (1 - unit(rng));
    if (pick < 0.97) return -10 * (1 - unit(rng));
    return 50 + 974 * unit(rng);
}

// Six blocks in eight are like the program's crests, x log-uniform over
// 1e-12..1e12; their times and fallbacks are the ones reported. One goes to
// the edges: x log-uniform over 1e-300..1e300, |b log x| near 708 and the
// ends of the double range, and special values. One holds the awkward
// values crests can take: next to 1, next to powers of two, and short
// mantissas, whose powers are often exact or exactly halfway between two
// doubles.
enum class Kind { crest_like, edge, awkward };

Kind draw_kind(std::mt19937_64& rng)
{
    const auto pick = rng() % 8;
    return pick < 6 ? Kind::crest_like : pick == 6 ? Kind::edge : Kind::awkward;
}

double draw_x(std::mt19937_64& rng, double b, Kind kind)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double ln10 = 2.302585092994045684;
    if (kind == Kind::crest_like) return std::exp(ln10 * (-12 + 24 * unit(rng)));
    const double pick = unit(rng);
    if (kind == Kind::edge) {
        if (pick < 0.60) return std::exp(ln10 * (-300 + 600 * unit(rng)));
        if (pick < 0.95) return std::exp((unit(rng) < 0.5 ? -1 : 1) * (700 + 50 * unit(rng)) / b);
        return special_x[rng() % std::size(special_x)];
    }
    // A relative offset of 2^-1 .. 2^-52 either way, so from far off to the
    // neighbouring doubles.
    const double offset = (unit(rng) < 0.5 ? -1 : 1) * std::ldexp(unit(rng), -int(rng() % 52));
    const int power = int(rng() % 41) - 20;  // 2^-20 .. 2^20, about 1e-6 .. 1e6
    if (pick < 0.35) return 1 + offset;
    if (pick < 0.70) return std::ldexp(1 + offset, power);
    // 1 to 27 significant bits.
    const int bits = 1 + int(rng() % 27);
    const double mantissa = double((rng() >> (64 - bits)) | 1);
    return std::ldexp(mantissa, power - std::ilogb(mantissa));
}

struct Figures {
    long long arguments = 0;
    long long mismatches = 0;
    // Over the crest-like blocks, and over the edge blocks.
    long long crest_like_arguments = 0;
    long long crest_like_fallbacks = 0;
    long long edge_arguments = 0;
    long long edge_fallbacks = 0;
    long long awkward_arguments = 0;
    long long awkward_fallbacks = 0;
    double scalar_seconds = 0;
    double vector_seconds = 0;
    long long error_samples = 0;
    double worst_own_error_ratio = 0;    // own error over the bound assumed
    double worst_own_error = 0;          // ulp
    double nearest_kept_midpoint = 0.5;  // ulp
    // How much farther than the library's bound for the term requires, at
    // least, a kept term's exact value lay from a rounding midpoint.
    double smallest_kept_margin = 0.5;  // ulp
    double worst_library_error = 0;     // ulp
    // The library's error beyond 0.5 ulp over what the bound for the term
    // allows beyond 0.5 ulp.
    double worst_library_ratio = 0;
};

double ulp_of(double v)
{
    int exponent;
    std::frexp(v, &exponent);
    return std::ldexp(1.0, exponent - 53);
}

// The subsample's figures against binary128: x^b there is within 2^-112 or
// so, far below anything measured here.
void measure_errors(double x, double b, double library, Figures& f)
{
    if (!std::isnormal(x) || x < 0) return;
    const PowTermParts parts = exact_pow_term_parts(x, b);
    const __float128 exact = powq(__float128(x), __float128(b));
    const double exact_d = double(exact);
    // The working is meaningful wherever the result stays well inside the
    // normal range; every kept term is there.
    if (parts.kept || std::fabs(std::log(x) * b) <= 700) {
        const __float128 scaled = exact / parts.scale;
        const double ulp = ulp_of(parts.hi);
        const double own = double(fabsq(__float128(parts.hi) + parts.lo - scaled)) / ulp;
        ++f.error_samples;
        f.worst_own_error = std::max(f.worst_own_error, own);
        f.worst_own_error_ratio = std::max(f.worst_own_error_ratio, own / parts.own_error_ulp);
        if (parts.kept) {
            const double from_midpoint = 0.5 - double(fabsq(scaled - parts.hi)) / ulp;
            f.nearest_kept_midpoint = std::min(f.nearest_kept_midpoint, from_midpoint);
            f.smallest_kept_margin = std::min(
                f.smallest_kept_margin, from_midpoint - (parts.library_error_ulp - 0.5));
        }
    }
    if (std::isfinite(exact_d) && std::isnormal(exact_d)) {
        // Divided in binary128: near the bottom of the normal range the
        // difference itself would be subnormal as a double.
        const double error = double(fabsq(__float128(library) - exact) / ulp_of(exact_d));
        f.worst_library_error = std::max(f.worst_library_error, error);
        f.worst_library_ratio =
            std::max(f.worst_library_ratio, (error - 0.5) / (parts.library_error_ulp - 0.5));
    }
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One exponent's block, through std::pow and the exact batch in batches of
// the size the program gathers.
void run_block(std::mt19937_64& rng, int n, Figures& f, PowPath& path, const char* forced,
               const double* fixed_b)
{
    static std::vector<double> x(block_size), scalar(block_size), vector(block_size);
    const double b = draw_exponent(rng, fixed_b);
    const Kind kind = draw_kind(rng);
    const bool crest_like = kind == Kind::crest_like;
    for (int i = 0; i < n; ++i) x[i] = draw_x(rng, b, kind);
    PowPlan plan = plan_exact_pow(b);
    if (forced && plan.path != PowPath::scalar)
        plan.path = std::strcmp(forced, "avx2") == 0 ? PowPath::avx2 : PowPath::avx512;
    path = std::max(path, plan.path);

    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i += batch_size)
        pow_batch_scalar(x.data() + i, std::min(batch_size, n - i), b, scalar.data() + i);
    const double scalar_seconds = seconds_since(start);
    long long fallbacks = 0;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i += batch_size)
        fallbacks +=
            pow_exact_batch(plan, x.data() + i, std::min(batch_size, n - i), vector.data() + i);
    const double vector_seconds = seconds_since(start);
    if (crest_like) {
        f.crest_like_arguments += n;
        f.crest_like_fallbacks += fallbacks;
        f.scalar_seconds += scalar_seconds;
        f.vector_seconds += vector_seconds;
    } else if (kind == Kind::edge) {
        f.edge_arguments += n;
        f.edge_fallbacks += fallbacks;
    } else {
        f.awkward_arguments += n;
        f.awkward_fallbacks += fallbacks;
    }

    for (int i = 0; i < n; ++i) {
        if (std::memcmp(&scalar[i], &vector[i], sizeof(double)) != 0 && ++f.mismatches <= 10)
            std::printf("  mismatch: pow(%a, %a) gave %a, std::pow %a\n", x[i], b, vector[i],
                        scalar[i]);
        if (i % error_every == 0) measure_errors(x[i], b, scalar[i], f);
    }
    f.arguments += n;
}

}  // namespace

int main(int argc, char** argv)
{
    const long long count = argc > 1 ? std::atoll(argv[1]) : 100000000LL;
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const char* forced = nullptr;
    double fixed_b = 0;
    bool b_given = false;
    for (int a = 3; a < argc; ++a) {
        if (std::strncmp(argv[a], "b=", 2) == 0) {
            char* end = nullptr;
            fixed_b = std::strtod(argv[a] + 2, &end);
            b_given = end != argv[a] + 2 && *end == 0;
            if (!b_given) {
                std::printf("not an exponent: %s\n", argv[a]);
                return 2;
            }
        } else if (std::strcmp(argv[a], "avx2") == 0 || std::strcmp(argv[a], "avx512") == 0) {
            forced = argv[a];
        } else {
            std::printf("usage: exact_pow_check [arguments [seed [avx2|avx512] [b=<exponent>]]]\n");
            return 2;
        }
    }
    if (forced && !exact_pow_path_runs(std::strcmp(forced, "avx2") == 0 ? PowPath::avx2
                                                                         : PowPath::avx512)) {
        std::printf("the %s path does not run on this machine or build\n", forced);
        return 2;
    }
    std::mt19937_64 rng(seed);
    Figures f;
    PowPath path = PowPath::scalar;
    std::printf("exact pow check: %lld arguments, seed %llu", count, seed);
    if (b_given) std::printf(", b = %g", fixed_b);
    std::printf("\n");
    while (f.arguments < count) {
        run_block(rng, int(std::min<long long>(block_size, count - f.arguments)), f, path, forced,
                  b_given ? &fixed_b : nullptr);
        if (f.arguments % (block_size * 256LL) == 0) {
            std::printf("  ... %lld, %lld mismatches\n", f.arguments, f.mismatches);
            std::fflush(stdout);
        }
    }
    const bool has_vector =
        exact_pow_path_runs(PowPath::avx2) || exact_pow_path_runs(PowPath::avx512);
    const double crest_like = double(f.crest_like_arguments);
    const double scalar_ns = 1e9 * f.scalar_seconds / crest_like;
    const double vector_ns = 1e9 * f.vector_seconds / crest_like;
    std::printf("arguments:         %lld\n", f.arguments);
    std::printf("mismatches:        %lld\n", f.mismatches);
    const auto percent = [](long long part, long long whole) {
        return whole > 0 ? 100.0 * double(part) / double(whole) : 0.0;
    };
    std::printf(
        "fallback rate:     %.2f %% of crest-like terms to std::pow, %.2f %% of edge ones, "
        "%.2f %% of awkward ones\n",
        percent(f.crest_like_fallbacks, f.crest_like_arguments),
        percent(f.edge_fallbacks, f.edge_arguments),
        percent(f.awkward_fallbacks, f.awkward_arguments));
    std::printf(
        "ns per pow:        %.2f std::pow, %.2f exact batch (%s path), %.2fx, on crest-like "
        "terms\n",
        scalar_ns, vector_ns, path_name(path), scalar_ns / vector_ns);
    bool ok = f.mismatches == 0;
    if (has_vector) {
        std::printf("measured on %lld terms against binary128 powq:\n", f.error_samples);
        std::printf("  own error:       at most %.3g ulp, %.3g of the bound assumed\n",
                    f.worst_own_error, f.worst_own_error_ratio);
        std::printf(
            "  kept terms:      exact value at least %.4f ulp from a rounding midpoint, %.3g "
            "beyond the library's bound for the term (rule: > 0)\n",
            f.nearest_kept_midpoint, f.smallest_kept_margin);
        std::printf(
            "  library pow:     error at most %.4f ulp (stated: 0.54); beyond 0.5 ulp at most "
            "%.3f of what the bound for the term allows\n",
            f.worst_library_error, f.worst_library_ratio);
        ok = ok && f.worst_own_error_ratio < 1 && f.smallest_kept_margin > 0 &&
             f.worst_library_error <= 0.54 && f.worst_library_ratio < 1;
    }
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
