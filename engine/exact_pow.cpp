#include "engine/exact_pow.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

#if defined(__x86_64__) && defined(__linux__) && __has_include(<features.h>)
#include <features.h>
#endif

// The vector path is only as good as the bound it assumes for the library's
// pow. glibc's pow (sysdeps/ieee754/dbl-64/e_pow.c, the algorithm in use since
// glibc 2.28) states a worst-case error of 0.54 ulp in its source comment:
// 0.509 ulp for its exp plus 1024*ln2 times its log's relative error of
// 1.3 * 2^-68, both with FMA. That FMA build is the one glibc's x86-64 ifunc
// picks on a CPU with FMA and AVX2, so the vector path runs only there. On any
// other library (MinGW's, older glibc, other systems) nothing is known about
// pow's rounding, and every term comes from std::pow. The library the
// program runs with is checked too, once, when a path is first asked for: a
// binary built against one glibc may be run with another.
#define TARVELIN_POW_GLIBC_MAJOR 2
#define TARVELIN_POW_GLIBC_MINOR 28
#if defined(__x86_64__) && defined(__linux__) && defined(__GLIBC__) &&          \
    (__GLIBC__ > TARVELIN_POW_GLIBC_MAJOR ||                                   \
     (__GLIBC__ == TARVELIN_POW_GLIBC_MAJOR && __GLIBC_MINOR__ >= TARVELIN_POW_GLIBC_MINOR))
#define TARVELIN_EXACT_POW_VECTOR 1
#include <gnu/libc-version.h>
#include <immintrin.h>
#else
#define TARVELIN_EXACT_POW_VECTOR 0
#endif

namespace tarvelin {

namespace {

std::atomic<bool> vector_wanted{true};

#if TARVELIN_EXACT_POW_VECTOR

// The library's error for each term, from the parts its stated worst case
// is made of. The pow computes log x as a double-double with a relative
// error of at most 1.3 * 2^-68 (1.5 * 2^-68 in its build without FMA), the
// product y = b log x from it with rounding errors far below that, and e^y
// with an error of at most 0.509 ulp (0.511 without FMA) for an exact y. The
// log's relative error is an absolute error of at most |y| 1.5 * 2^-68 in y,
// which e^y turns into a relative error of the same size: at most 2^53 times
// that in ulp of the result. So the library's error on a term is at most
//     0.511 + 1.5 * 2^-15 |ln x^b| ulp,
// the larger figure of each part taken, so that the build without FMA
// (which a GLIBC_TUNABLES setting can make the ifunc pick) is covered too.
// At |ln x^b| = 1024 ln 2, the largest before overflow, this is the stated
// 0.5435 (0.537 with FMA); for crests, |ln x^b| is rarely beyond 100 and the
// bound within 0.516, so far fewer results lie too near a midpoint than
// with the worst case for every term. The bound rests on each part as the
// library's designers analysed it, not only on their total; the long check
// measures the library's error against it term by term, and compares the
// results bit for bit on 10^9 arguments.
constexpr double library_exp_error = 0.511;
constexpr double library_log_error = 0x1.8p-68;

// How far the vector result may be from the exact x^b, in ulp of the result:
// a relative error of at most 2^-64 from the exp and the rounding of
// b * log x, and an absolute error of at most 2^-69 in log x, which the
// product with b scales. The steps below give about 2^-68 and 2^-70.5; the
// long check measures the actual errors against this bound.
double own_error(double b)
{
    return 0x1p-11 + std::fabs(b) * 0x1p-16;
}

// Whole-number b with 2 <= |b| <= 64 is powered without log and exp: x = 2^k m
// with m in [1, 2), m^|b| by squaring and multiplying in double-double, its
// reciprocal for b < 0, and 2^(kb) as the scale. The limit keeps every
// intermediate within [2^-64, 2^64], so far inside the normal range that
// every error-free step is exact whatever x is, and caps the loop at six
// squarings and five products, no dearer than the log and exp it replaces.
// Exponents used for fatigue lie well inside it; larger whole numbers take
// the log and exp like any other b.
constexpr int whole_limit = 64;

// The powering's error. With |l| <= 2^-53 |h| after each renormalisation:
// - a squaring computes h^2 as p + e exactly and rounds e + 2hl once, with
//   |e + 2hl| <= 3 * 2^-53 h^2, leaving out l^2 <= 2^-106 h^2: at most
//   4 * 2^-106 = 2^-104 relative;
// - a product with m rounds l*m + e once, |l*m + e| <= 2^-52 |hm|: at most
//   2^-105 relative;
// - the final two-sums are exact.
// A squaring doubles the relative error it is given and a product passes it
// on, so by induction x^a carries at most (a - 1) 2^-104 (plus terms of
// order 2^-180): for |b| <= 64, below 2^-98. The reciprocal 1/(h + l) =
// r (1 + d + d^2/(1 - d)), r = 1/h rounded, d = (1 - hr) - rl with 1 - hr
// exact by FMA and |d| <= 2^-52: it leaves out d^2 <= 2^-104 and rounds d
// and r*d once each, 2^-104 more: at most 2^-103 relative. Altogether below
// 2^-97.4 relative, 2^-44.4 ulp of hi (whose ulp is at least 2^-53 of the
// value); the scaling by powers of two is exact. The bound assumed is far
// above that, and the long check measures the actual error against it.
constexpr double whole_own_error = 0x1p-40;

// |b| where the plan powers b as a whole number, else 0.
int whole_exponent(double b)
{
    const double n = std::fabs(b);
    return n >= 2 && n <= whole_limit && n == std::floor(n) ? int(n) : 0;
}

double own_error_for(double b)
{
    return whole_exponent(b) != 0 ? whole_own_error : own_error(b);
}

// The results kept are those whose exact value lies more than
// (library error - 0.5) + own error ulp from a rounding midpoint: then the
// double nearest the exact value is the only one within the library's error
// of it, so the library's pow returns that double too.
// With the library's error depending on the term, the margin is
// tail_limit_for(b) - tail_slope |ln x^b|, |ln x^b| taken from the vector
// path's own working: |b log x| where it computes log x, within far less
// than the 2^-11 ulp of slack in own_error; a bound from the result's binary
// exponent where it powers whole numbers.
constexpr double tail_slope = library_log_error * 0x1p53;

double tail_limit_for(double b)
{
    return 0.5 - (library_exp_error - 0.5) - own_error_for(b);
}

// The library's error bound for a term, given a bound y_abs on |ln x^b|.
double library_error_for(double y_abs)
{
    return library_exp_error + tail_slope * y_abs;
}

// ln 2 rounded up, for bounds on |ln x^b| from its binary exponent.
constexpr double ln2_up = 0x1.62e42fefa39fp-1;

using Quad = __float128;

std::uint64_t to_bits(double v)
{
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

double from_bits(std::uint64_t u)
{
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// log a for a in [1/2, 2] as 2 atanh((a-1)/(a+1)): |s| <= 1/3, so each term
// is at most a ninth of the one before and 60 of them go far below binary128.
Quad quad_log(Quad a)
{
    const Quad s = (a - 1) / (a + 1);
    const Quad s2 = s * s;
    Quad power = s;
    Quad sum = 0;
    for (int n = 1; n < 120; n += 2) {
        sum += power / n;
        power *= s2;
    }
    return 2 * sum;
}

// e^t for |t| <= 1: 40 Taylor terms end below 1/40!, about 2^-159.
Quad quad_exp(Quad t)
{
    Quad term = 1;
    Quad sum = 1;
    for (int n = 1; n < 40; ++n) {
        term = term * t / n;
        sum += term;
    }
    return sum;
}

void split(Quad q, double& hi, double& lo)
{
    hi = double(q);
    lo = double(q - Quad(hi));
}

// Small tables, so that AVX-512 holds them in registers and looks them up by
// permutes: 32 intervals of log's reduced argument, 16 steps of 2^(j/16).
constexpr int log_bits = 5;
constexpr int log_size = 1 << log_bits;
constexpr int exp_bits = 4;
constexpr int exp_size = 1 << exp_bits;
// x = 2^k z with z in [0.703125, 1.40625), so log z stays small either side
// of 1; bits 47..51 of z's offset from there pick its interval, and 1 starts
// one of them.
constexpr std::uint64_t log_offset = 0x3fe6800000000000;

struct PowTables {
    // Per interval of z: 1/c for c its middle, so |z/c - 1| <= 2^-6 across
    // it, and -log(1/c) as hi + lo.
    alignas(64) double invc[log_size];
    alignas(64) double logc_hi[log_size];
    alignas(64) double logc_lo[log_size];
    // 2^(j/16) as hi + lo.
    alignas(64) double exp_hi[exp_size];
    alignas(64) double exp_lo[exp_size];
    // ln2 with its leading 42 bits in ln2_hi, so k * ln2_hi is exact for any
    // exponent k of a double (|k| < 2^11).
    double ln2_hi;
    double ln2_lo;
    // ln2/16 as hi + lo, and 16/ln2 rounded.
    double step_hi;
    double step_lo;
    double inv_step;
};

// In binary128 (its arithmetic is in libgcc; no libquadmath needed), then
// rounded: every hi + lo pair has a relative error below 2^-105.
PowTables make_tables()
{
    PowTables t{};
    const Quad ln2 = quad_log(Quad(2));
    t.ln2_hi = from_bits(to_bits(double(ln2)) & ~std::uint64_t(0x7ff));
    t.ln2_lo = double(ln2 - Quad(t.ln2_hi));
    split(ln2 / exp_size, t.step_hi, t.step_lo);
    t.inv_step = double(Quad(exp_size) / ln2);
    for (int i = 0; i < log_size; ++i) {
        const double z_low = from_bits(log_offset + (std::uint64_t(i) << (52 - log_bits)));
        const double z_high = from_bits(log_offset + (std::uint64_t(i + 1) << (52 - log_bits)));
        t.invc[i] = double(Quad(2) / (Quad(z_low) + Quad(z_high)));
        split(-quad_log(Quad(t.invc[i])), t.logc_hi[i], t.logc_lo[i]);
    }
    for (int j = 0; j < exp_size; ++j)
        split(quad_exp(ln2 * j / exp_size), t.exp_hi[j], t.exp_lo[j]);
    return t;
}

const PowTables& tables()
{
    static const PowTables t = make_tables();
    return t;
}

// Coefficients of log(1 + r) = r - r^2/2 + r^3 P(r) and of
// e^s = 1 + s + s^2/2 + s^3 Q(s), highest first. To r^12 with |r| <= 2^-6
// the log series leaves out less than 2^-81; to s^9 with |s| <= ln2/32 the
// exp series less than 2^-77.
constexpr double log_p[] = {1.0 / 12, 1.0 / 11, 1.0 / 10, 1.0 / 9, 1.0 / 8,
                            1.0 / 7,  1.0 / 6,  1.0 / 5,  1.0 / 4, 1.0 / 3};
constexpr double exp_q[] = {1.0 / 362880, 1.0 / 40320, 1.0 / 5040, 1.0 / 720,
                            1.0 / 120,    1.0 / 24,    1.0 / 6};
// The steps of Horner's rule after the first coefficient.
using log_p_terms = std::make_index_sequence<std::size(log_p) - 1>;
using exp_q_terms = std::make_index_sequence<std::size(exp_q) - 1>;

// --- What the error-free steps need from the compiler.
//
// Each two-sum and two-product below recovers a rounding error exactly only
// if every operation is one IEEE double operation, rounded to nearest, done
// in the order written:
// - No contraction of a*b + c into an FMA (-ffp-contract=off, which the
//   build sets for every file). As the steps stand, each product a compiler
//   could fuse into a sum is either exact or also feeds an explicit FMA,
//   which stops the fusing, so GCC and clang with contraction on still give
//   the same bits; but the error bounds assume none, and one more use of a
//   product could change that silently. Neither compiler tells the source
//   which setting is in force, so no #error can check it; clang is held to
//   it by the pragma below, GCC only by the flag.
// - No reassociation, no reciprocals in place of divisions, no assumption
//   that values are finite (-ffast-math and its parts): they fold
//   (a + b) - a to b, and the fallback's NaN test away. Guarded below as
//   far as the compilers say: GCC defines a macro for each part, clang only
//   for -ffast-math and -ffinite-math-only.
// - Doubles evaluated as doubles: SSE arithmetic, not the x87 unit with its
//   80-bit excess precision (FLT_EVAL_METHOD 0).
// - The default floating-point environment at run time: round to nearest.
//   The program never changes it.
#if defined(__FAST_MATH__) || defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__) || \
    (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "the exact pow's error-free steps need IEEE arithmetic: build without -ffast-math"
#endif
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "the exact pow's error-free steps need doubles rounded as doubles (SSE, not x87)"
#endif
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

// --- The lane arithmetic, written once for every width.
//
// One body computes x^b for as many lanes as its lane type holds: a plain
// double (a term at a time, and four at a time where the compiler turns the
// AVX2 loop into vector code), or eight doubles in AVX-512 registers with
// the tables held in registers too. A lane type supplies only what has no
// common spelling: bit casts, FMA, table lookups (of entry i mod the table's
// size) and comparisons. Every arithmetic step is the body's, in the same
// order at every width.
//
// The body is a macro, not a function template, because each width must be
// compiled for its own instruction set: a function without the AVX-512
// target cannot take the AVX-512 operations in (GCC will not inline them
// into it, clang will not compile the calls), and one with it cannot run on
// a CPU with AVX2 alone.

// x^b for each lane as (hi + lo) * scale, hi the double nearest hi + lo and
// within [1/2, 2], with whether hi * scale is provably the library's pow and
// a bound on |ln x^b|, on which the library's error depends.
template <class L>
struct LaneSet {
    typename L::D hi;
    typename L::D lo;
    typename L::D scale;
    typename L::M keep;
    typename L::D y_abs;
};

struct ScalarLanes {
    using D = double;
    using U = std::uint64_t;
    using M = bool;
    using Tables = PowTables;

    [[gnu::always_inline]] static D vec(double a) { return a; }
    [[gnu::always_inline]] static D fma(D a, D b, D c) { return std::fma(a, b, c); }
    [[gnu::always_inline]] static U bits(D v) { return to_bits(v); }
    [[gnu::always_inline]] static D doubles(U u) { return from_bits(u); }
    [[gnu::always_inline]] static D abs(D v) { return std::fabs(v); }
    [[gnu::always_inline]] static M less(D a, D b) { return a < b; }
    [[gnu::always_inline]] static M at_most(D a, D b) { return a <= b; }
    [[gnu::always_inline]] static M below(U a, U b) { return a < b; }
    [[gnu::always_inline]] static M any_bits(U a, U b) { return (a & b) != 0; }
    template <std::size_t size>
    [[gnu::always_inline]] static D lookup(const double (&table)[size], U i)
    {
        return table[i & (size - 1)];
    }
};

// GCC otherwise keeps to 256-bit vectors; clang takes the width another way.
#if defined(__clang__)
#define TARVELIN_AVX512_TARGET \
    gnu::target("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma"), clang::min_vector_width(512)
#else
#define TARVELIN_AVX512_TARGET \
    gnu::target("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma,prefer-vector-width=512")
#endif

// The tables as vectors: 32 entries in four registers, 16 in two.
struct Avx512Tables {
    __m512d invc[4];
    __m512d logc_hi[4];
    __m512d logc_lo[4];
    __m512d exp_hi[2];
    __m512d exp_lo[2];
};

// Eight lanes. The arithmetic operators are the compilers' vector
// extensions, which apply the scalar operation lane by lane (and take a
// scalar operand as that value in every lane); the rest are intrinsics.
struct Avx512Lanes {
    using D = __m512d;
    typedef std::uint64_t U __attribute__((vector_size(64)));
    using M = __mmask8;
    using Tables = Avx512Tables;

    [[TARVELIN_AVX512_TARGET, gnu::always_inline]] static D vec(D a) { return a; }
    [[TARVELIN_AVX512_TARGET, gnu::always_inline]] static D vec(double a)
    {
        return _mm512_set1_pd(a);
    }
    [[TARVELIN_AVX512_TARGET, gnu::always_inline]] static __m512i ints(U u) { return (__m512i)u; }
    [[TARVELIN_AVX512_TARGET, gnu::always_inline]] static __m512i ints(std::uint64_t u)
    {
        return _mm512_set1_epi64(static_cast<long long>(u));
    }

    template <class A, class B, class C>
    [[TARVELIN_AVX512_TARGET, gnu::always_inline]] static D fma(A a, B b, C c)
    {
        return _mm512_fmadd_pd(vec(a), vec(b), vec(c));
    }
    [[TARVELIN_AVX512_TARGET, gnu::always_inline]] static U bits(D v) { return (U)v; }
    [[TARVELIN_AVX512_TARGET, gnu::always_inline]] static D doubles(U u) { return (D)u; }
    [[TARVELIN_AVX512_TARGET, gnu::always_inline]] static D abs(D v) { return _mm512_abs_pd(v); }
    template <class B>
    [[TARVELIN_AVX512_TARGET, gnu::always_inline]] static M less(D a, B b)
    {
        return _mm512_cmp_pd_mask(a, vec(b), _CMP_LT_OQ);
    }
    template <class B>
    [[TARVELIN_AVX512_TARGET, gnu::always_inline]] static M at_most(D a, B b)
    {
        return _mm512_cmp_pd_mask(a, vec(b), _CMP_LE_OQ);
    }
    [[TARVELIN_AVX512_TARGET, gnu::always_inline]] static M below(U a, std::uint64_t b)
    {
        return _mm512_cmplt_epu64_mask(ints(a), ints(b));
    }
    [[TARVELIN_AVX512_TARGET, gnu::always_inline]] static M any_bits(U a, std::uint64_t b)
    {
        return _mm512_test_epi64_mask(ints(a), ints(b));
    }

    // Entry i mod 32 of a 32-entry table by two-source permutes, which read
    // the low four bits of i: bit 4 picks the pair of registers.
    [[TARVELIN_AVX512_TARGET, gnu::always_inline]] static D lookup(const __m512d (&table)[4], U i)
    {
        const __mmask8 upper = any_bits(i, 16);
        const __m512d low = _mm512_permutex2var_pd(table[0], ints(i), table[1]);
        const __m512d high = _mm512_permutex2var_pd(table[2], ints(i), table[3]);
        return _mm512_mask_blend_pd(upper, low, high);
    }
    [[TARVELIN_AVX512_TARGET, gnu::always_inline]] static D lookup(const __m512d (&table)[2], U j)
    {
        return _mm512_permutex2var_pd(table[0], ints(j), table[1]);
    }
};

// Defines name(x, b, tail_limit, tail_slope, held, t) over lane type L with the given
// attributes, and name##_horner beside it: held is L's form of the tables
// t. Straight-line code, every test a select, so that a loop of scalar
// lanes becomes vector code. For x outside the domain the arithmetic runs on
// garbage that keep = false discards; nothing here traps or is undefined for
// any bits of x. Comments are /* */: a // comment would swallow the rest of
// the macro.
#define TARVELIN_DEFINE_POW_LANES(name, L, ...)                                                    \
    /* c[0] x^(N-1) + ... + c[N-1] by Horner's rule with FMA, unrolled by the fold (a loop         \
       here would keep the scalar lane loop from becoming vector code). */                         \
    template <std::size_t... n>                                                                    \
    [[__VA_ARGS__]] inline L::D name##_horner(L::D x, const double* c,                             \
                                              std::index_sequence<n...>)                           \
    {                                                                                              \
        L::D sum = L::vec(c[0]);                                                                   \
        ((sum = L::fma(x, sum, c[n + 1])), ...);                                                   \
        return sum;                                                                                \
    }                                                                                              \
                                                                                                   \
    [[__VA_ARGS__]] inline LaneSet<L> name(L::D x, L::D b, L::D tail_limit, L::D tail_slope,       \
                                           const L::Tables& held, const PowTables& t)              \
    {                                                                                              \
        using D = L::D;                                                                            \
        using U = L::U;                                                                            \
        using M = L::M;                                                                            \
                                                                                                   \
        /* --- log x = k ln2 + log c + log(1 + r), r = z/c - 1, |r| <= 2^-6. */                    \
        const U ix = L::bits(x);                                                                   \
        const U offset = ix - log_offset;                                                          \
        const U i = offset >> (52 - log_bits);                                                     \
        const D z = L::doubles(ix - (offset & (std::uint64_t(0xfff) << 52)));                      \
        /* k, the top 12 bits of offset as a signed integer, as a double: the sign bit flipped     \
           adds 2048, taken off again as a double. (AVX2 has neither a 64-bit arithmetic shift     \
           nor a 64-bit integer conversion.) */                                                    \
        const U k_biased = (offset ^ 0x8000000000000000) >> 52;                                    \
        const D kd = L::doubles(0x4338000000000000 + k_biased) - (0x1.8p52 + 2048);                \
        const D invc = L::lookup(held.invc, i);                                                    \
        const D logc_hi = L::lookup(held.logc_hi, i);                                              \
        const D logc_lo = L::lookup(held.logc_lo, i);                                              \
                                                                                                   \
        /* z*invc - 1 exactly: the product's error by FMA, and p - 1 is exact for p within         \
           [1/2, 2]. Renormalised so |rl| <= 2^-53 |rh|. */                                        \
        const D p = z * invc;                                                                      \
        const D p_err = L::fma(z, invc, -p);                                                       \
        const D r0 = p - 1.0;                                                                      \
        const D rh = r0 + p_err;                                                                   \
        const D rl = p_err - (rh - r0);                                                            \
                                                                                                   \
        /* rh - rh^2/2 exactly as u + u_err; r^3 P(r) in double, below 2^-19.6, its rounding       \
           below 2^-70.5; rl's part in the r^2 and r^3 terms. */                                   \
        const D sq = rh * rh;                                                                      \
        const D sq_err = L::fma(rh, rh, -sq);                                                      \
        const D half_sq = 0.5 * sq;                                                                \
        const D u = rh - half_sq;                                                                  \
        const D u_err = (rh - u) - half_sq;                                                        \
        const D cubic = (sq * rh) * name##_horner(-rh, log_p, log_p_terms());                      \
                                                                                                   \
        /* k*ln2_hi is exact and larger than |log c| unless k = 0, so their sum is exactly         \
           a_hi + a_err; then a general two-sum with u. The small terms left (below 2^-32) add     \
           up with rounding errors below 2^-84. */                                                 \
        const D k_ln2 = kd * t.ln2_hi;                                                             \
        const D a_hi = k_ln2 + logc_hi;                                                            \
        const D a_err = logc_hi - (a_hi - k_ln2);                                                  \
        const D l_hi = a_hi + u;                                                                   \
        const D l_back = l_hi - a_hi;                                                              \
        const D l_err = (a_hi - (l_hi - l_back)) + (u - l_back);                                   \
        const D small = u_err + (a_err + L::fma(kd, t.ln2_lo, logc_lo));                           \
        const D linear = L::fma(sq, rl, L::fma(-rh, rl, rl));                                      \
        const D l_lo = l_err + (((small + linear) - 0.5 * sq_err) + cubic);                        \
                                                                                                   \
        /* --- y = b log x as y_hi + y_lo, the product's error by FMA. */                          \
        const D y_hi = b * l_hi;                                                                   \
        const D y_lo = L::fma(b, l_lo, L::fma(b, l_hi, -y_hi));                                    \
                                                                                                   \
        /* --- e^y = 2^(m/16) e^s, m = round(y * 16/ln2), |s| <= ln2/32. Adding 1.5*2^52 rounds    \
           to an integer and leaves m in the low bits. */                                          \
        const double shift = 0x1.8p52;                                                             \
        const D m_shifted = L::fma(y_hi, t.inv_step, shift);                                       \
        const U m = L::bits(m_shifted) - to_bits(shift);                                           \
        const D md = m_shifted - shift;                                                            \
        /* y_hi - md*step_hi is a multiple of 2^-58 below 2^-5, so the FMA gives it exactly;       \
           the rest of s is below 2^-41 and rounds harmlessly. */                                  \
        const D s0 = L::fma(-md, t.step_hi, y_hi);                                                 \
        const D s1 = L::fma(-md, t.step_lo, y_lo);                                                 \
        const D sh = s0 + s1;                                                                      \
        const D s_back = sh - s0;                                                                  \
        const D sl = (s0 - (sh - s_back)) + (s1 - s_back);                                         \
                                                                                                   \
        /* e^s - 1 = w + q_lo: sh + sh^2/2 exactly as w + w_err, the rest, below 2^-17, in         \
           double with rounding errors below 2^-70. */                                             \
        const D sq_s = sh * sh;                                                                    \
        const D sq_s_err = L::fma(sh, sh, -sq_s);                                                  \
        const D half_sq_s = 0.5 * sq_s;                                                            \
        const D w = sh + half_sq_s;                                                                \
        const D w_err = half_sq_s - (w - sh);                                                      \
        const D cubic_s = (sq_s * sh) * name##_horner(sh, exp_q, exp_q_terms());                   \
        const D q_lo = w_err + (sl + L::fma(sh, sl, L::fma(0.5, sq_s_err, cubic_s)));              \
                                                                                                   \
        /* 2^(j/16) (1 + w + q_lo), j = m mod 16: T*w exactly by FMA, the leading sum exact      \
           (T >= 1 > |T*w|), the small rest in double. */                                          \
        const D t_hi = L::lookup(held.exp_hi, m);                                                  \
        const D t_lo = L::lookup(held.exp_lo, m);                                                  \
        const D tw = t_hi * w;                                                                     \
        const D tw_err = L::fma(t_hi, w, -tw);                                                     \
        const D v0 = t_hi + tw;                                                                    \
        const D v0_err = tw - (v0 - t_hi);                                                         \
        const D rest = v0_err + (tw_err + L::fma(t_hi, q_lo, L::fma(t_lo, w, t_lo)));              \
        const D v_hi = v0 + rest;                                                                  \
        const D v_lo = rest - (v_hi - v0);                                                         \
                                                                                                   \
        /* v_hi is v rounded and |v_lo| its distance from it, both in [1/2, 2], where scaling      \
           by 2^(m>>4) is exact for every lane kept (|y| <= 708 keeps the result normal). The      \
           bias keeps the shift unsigned. */                                                       \
        const U v_bits = L::bits(v_hi);                                                            \
        const D ulp = L::doubles((v_bits & 0x7ff0000000000000) - (std::uint64_t(52) << 52));       \
        const M not_power_of_two = L::any_bits(v_bits, 0x000fffffffffffff);                        \
        const M positive_normal = L::below(ix - 0x0010000000000000, 0x7fe0000000000000);           \
        const D y_abs = L::abs(y_hi);                                                              \
        const M in_range = L::at_most(y_abs, 708.0);                                               \
        const D limit = tail_limit - tail_slope * y_abs;                                           \
        const M near_enough = L::less(L::abs(v_lo), limit * ulp);                                  \
        const D scale = L::doubles(((m + (std::uint64_t(1023) << exp_bits)) >> exp_bits) << 52);   \
        return {v_hi, v_lo, scale, M(positive_normal & in_range & not_power_of_two & near_enough), \
                y_abs};                                                                            \
    }

TARVELIN_DEFINE_POW_LANES(pow_lanes, ScalarLanes, gnu::always_inline)
TARVELIN_DEFINE_POW_LANES(pow_lanes_avx512, Avx512Lanes, gnu::always_inline, TARVELIN_AVX512_TARGET)
// Defines, over lane type L, the steps of the whole-number powering (see
// whole_limit and whole_own_error): name_mantissa(x) gives m, with which
// (h, l) starts as (m, 0); name_square and name_times(m) are the steps of
// left-to-right binary powering; name_finish(x, h, l, b, reciprocal, ...)
// ends it for b = +-n (reciprocal when b < 0). The steps are separate
// because the loop over the bits of n is the driver's: AVX-512 runs it on
// registers, the AVX2 loop on a chunk of terms at a time, so that every
// lane loop is straight-line code.
#define TARVELIN_DEFINE_WHOLE_POW_LANES(name, L, ...)                                              \
    [[__VA_ARGS__]] inline L::D name##_mantissa(L::D x)                                            \
    {                                                                                              \
        return L::doubles((L::bits(x) & 0x000fffffffffffff) | 0x3ff0000000000000);                 \
    }                                                                                              \
                                                                                                   \
    /* (h + l)^2: h^2 exactly as p + e by FMA, 2hl added to e with one rounding, l^2 left out. */  \
    [[__VA_ARGS__]] inline void name##_square(L::D& h, L::D& l)                                    \
    {                                                                                              \
        const L::D p = h * h;                                                                      \
        const L::D e = L::fma(h, h, -p);                                                           \
        const L::D q = L::fma(h + h, l, e);                                                        \
        const L::D sum = p + q;                                                                    \
        l = q - (sum - p);                                                                         \
        h = sum;                                                                                   \
    }                                                                                              \
                                                                                                   \
    /* (h + l) m: hm exactly as p + e by FMA, lm added to e with one rounding. */                  \
    [[__VA_ARGS__]] inline void name##_times(L::D& h, L::D& l, L::D m)                             \
    {                                                                                              \
        const L::D p = h * m;                                                                      \
        const L::D e = L::fma(h, m, -p);                                                           \
        const L::D q = L::fma(l, m, e);                                                            \
        const L::D sum = p + q;                                                                    \
        l = q - (sum - p);                                                                         \
        h = sum;                                                                                   \
    }                                                                                              \
                                                                                                   \
    [[__VA_ARGS__]] inline LaneSet<L> name##_finish(L::D x, L::D h, L::D l, L::D b,                \
                                                    bool reciprocal, L::D tail_limit,              \
                                                    L::D tail_slope)                               \
    {                                                                                              \
        using D = L::D;                                                                            \
        using U = L::U;                                                                            \
        using M = L::M;                                                                            \
                                                                                                   \
        /* 1/(h + l) = r (1 + d + ...), r = 1/h rounded, d = (1 - hr) - rl; 1 - hr is exact. */    \
        if (reciprocal) {                                                                          \
            const D r = 1.0 / h;                                                                   \
            const D d = L::fma(-r, l, L::fma(-h, r, 1.0));                                         \
            const D c = r * d;                                                                     \
            const D sum = r + c;                                                                   \
            l = c - (sum - r);                                                                     \
            h = sum;                                                                               \
        }                                                                                          \
                                                                                                   \
        /* h = 2^e hi with hi in [1, 2), lo = l 2^-e; x = 2^k m, so x^b = (hi + lo) 2^(e + kb).    \
           e + kb is a small whole number, exact as a double, made a power of two by the same      \
           shift as m in the exponential. */                                                       \
        const U h_bits = L::bits(h);                                                               \
        const U h_biased = h_bits >> 52;                                                           \
        const D hi = L::doubles((h_bits & 0x000fffffffffffff) | 0x3ff0000000000000);               \
        const D lo = l * L::doubles((std::uint64_t(2046) - h_biased) << 52);                       \
        const D e = L::doubles(0x4330000000000000 + h_biased) - (0x1p52 + 1023);                   \
        const U ix = L::bits(x);                                                                   \
        const D k = L::doubles(0x4330000000000000 + (ix >> 52)) - (0x1p52 + 1023);                 \
        const D e_total = k * b + e;                                                               \
        const double shift = 0x1.8p52;                                                             \
        const D scale = L::doubles((L::bits(e_total + (shift + 1023)) - to_bits(shift)) << 52);    \
                                                                                                   \
        /* x^b lies in [2^e_total, 2^(e_total + 1)): |ln x^b| <= ln2 (|e_total + 1/2| + 1/2).      \
           Kept only within e_total in [-1021, 1020], where |ln x^b| <= 708 as on the log and      \
           exp path, the result normal and its scaling exact. */                                   \
        const D half_span = L::abs(e_total + 0.5);                                                 \
        const D y_abs = ln2_up * (half_span + 0.5);                                                \
        const M positive_normal = L::below(ix - 0x0010000000000000, 0x7fe0000000000000);           \
        const M in_range = L::at_most(half_span, 1020.5);                                          \
        const M not_power_of_two = L::any_bits(h_bits, 0x000fffffffffffff);                        \
        const D limit = tail_limit - tail_slope * y_abs;                                           \
        const M near_enough = L::less(L::abs(lo), limit * 0x1p-52);                                \
        return {hi, lo, scale, M(positive_normal & in_range & not_power_of_two & near_enough),     \
                y_abs};                                                                            \
    }                                                                                              \
                                                                                                   \
    /* The whole powering for one set of lanes, the loop over the bits of n inside. */             \
    [[__VA_ARGS__]] inline LaneSet<L> name(L::D x, int n, bool reciprocal, L::D b,                 \
                                           L::D tail_limit, L::D tail_slope)                       \
    {                                                                                              \
        const L::D m = name##_mantissa(x);                                                         \
        L::D h = m;                                                                                \
        L::D l = L::vec(0.0);                                                                      \
        for (int bit = std::bit_width(unsigned(n)) - 2; bit >= 0; --bit) {                         \
            name##_square(h, l);                                                                   \
            if ((n >> bit) & 1) name##_times(h, l, m);                                             \
        }                                                                                          \
        return name##_finish(x, h, l, b, reciprocal, tail_limit, tail_slope);                      \
    }

TARVELIN_DEFINE_WHOLE_POW_LANES(whole_lanes, ScalarLanes, gnu::always_inline)
TARVELIN_DEFINE_WHOLE_POW_LANES(whole_lanes_avx512, Avx512Lanes, gnu::always_inline,
                                TARVELIN_AVX512_TARGET)

// The lane's term, or NaN to send it to the library. Selected by a bit mask
// rather than ?:, which the compiler would turn into a branch around the
// product that AVX2 code cannot take.
[[gnu::always_inline]] inline double lane_term(const LaneSet<ScalarLanes>& lane)
{
    const std::uint64_t keep_mask = 0 - std::uint64_t(lane.keep);
    const std::uint64_t nan_bits = to_bits(std::numeric_limits<double>::quiet_NaN());
    return from_bits((to_bits(lane.hi * lane.scale) & keep_mask) | (nan_bits & ~keep_mask));
}

// Terms go to a local buffer first: its address never escapes, so the
// compiler knows the stores cannot change the tables the lanes read, and the
// loop becomes vector code.
constexpr int chunk = 256;

[[gnu::target("avx2,fma")]] void vector_terms_avx2(const double* x, int n, const PowPlan& plan,
                                                   double* out)
{
    const PowTables& t = tables();
    alignas(64) double terms[chunk];
    for (int start = 0; start < n; start += chunk) {
        const int count = n - start < chunk ? n - start : chunk;
        for (int i = 0; i < count; ++i)
            terms[i] = lane_term(
                pow_lanes(x[start + i], plan.b, plan.tail_limit, plan.tail_slope, t, t));
        std::memcpy(out + start, terms, sizeof(double) * count);
    }
}

// The whole-number powering a step at a time over a chunk of terms, each
// lane loop straight-line code the compiler makes vector code of.
[[gnu::target("avx2,fma")]] void whole_terms_avx2(const double* x, int n, const PowPlan& plan,
                                                  double* out)
{
    alignas(64) double h[chunk];
    alignas(64) double l[chunk];
    alignas(64) double terms[chunk];
    const int top = std::bit_width(unsigned(plan.whole)) - 1;
    for (int start = 0; start < n; start += chunk) {
        const int count = n - start < chunk ? n - start : chunk;
        const double* xs = x + start;
        for (int i = 0; i < count; ++i) {
            h[i] = whole_lanes_mantissa(xs[i]);
            l[i] = 0.0;
        }
        for (int bit = top - 1; bit >= 0; --bit) {
            for (int i = 0; i < count; ++i) whole_lanes_square(h[i], l[i]);
            if ((plan.whole >> bit) & 1)
                for (int i = 0; i < count; ++i)
                    whole_lanes_times(h[i], l[i], whole_lanes_mantissa(xs[i]));
        }
        if (plan.b < 0) {
            for (int i = 0; i < count; ++i)
                terms[i] = lane_term(whole_lanes_finish(xs[i], h[i], l[i], plan.b, true,
                                                        plan.tail_limit, plan.tail_slope));
        } else {
            for (int i = 0; i < count; ++i)
                terms[i] = lane_term(whole_lanes_finish(xs[i], h[i], l[i], plan.b, false,
                                                        plan.tail_limit, plan.tail_slope));
        }
        std::memcpy(out + start, terms, sizeof(double) * count);
    }
}

// Stores the lanes kept and appends the indices of the others (index holds
// each lane's) to redo.
[[TARVELIN_AVX512_TARGET, gnu::always_inline]] inline void keep_or_redo(
    const LaneSet<Avx512Lanes>& lanes, __mmask8 valid, __m256i index, double* out, int* redo,
    int& redone)
{
    const __mmask8 keep = lanes.keep & valid;
    _mm512_mask_storeu_pd(out, keep, lanes.hi * lanes.scale);
    const __mmask8 rest = valid & __mmask8(~keep);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(redo + redone),
                        _mm256_maskz_compress_epi32(rest, index));
    redone += __builtin_popcount(rest);
}

[[TARVELIN_AVX512_TARGET, gnu::always_inline]] inline __mmask8 valid_lanes(int left)
{
    return left >= 8 ? __mmask8(0xff) : __mmask8((1u << left) - 1);
}

// The whole-number powering of vector_terms_avx512 below, sixteen lanes at
// a time where it can: one set of eight alone leaves the FMA units waiting
// on its chain of dependent steps.
[[TARVELIN_AVX512_TARGET]] int whole_terms_avx512(const double* x, int n, const PowPlan& plan,
                                                  double* out, int* redo)
{
    const __m512d b = _mm512_set1_pd(plan.b);
    const __m512d tail_limit = _mm512_set1_pd(plan.tail_limit);
    const __m512d tail_slope = _mm512_set1_pd(plan.tail_slope);
    const bool reciprocal = plan.b < 0;
    const int top = std::bit_width(unsigned(plan.whole)) - 1;
    __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i eight = _mm256_set1_epi32(8);
    int redone = 0;
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512d x0 = _mm512_loadu_pd(x + i);
        const __m512d x1 = _mm512_loadu_pd(x + i + 8);
        const __m512d m0 = whole_lanes_avx512_mantissa(x0);
        const __m512d m1 = whole_lanes_avx512_mantissa(x1);
        __m512d h0 = m0;
        __m512d h1 = m1;
        __m512d l0 = _mm512_setzero_pd();
        __m512d l1 = _mm512_setzero_pd();
        for (int bit = top - 1; bit >= 0; --bit) {
            whole_lanes_avx512_square(h0, l0);
            whole_lanes_avx512_square(h1, l1);
            if ((plan.whole >> bit) & 1) {
                whole_lanes_avx512_times(h0, l0, m0);
                whole_lanes_avx512_times(h1, l1, m1);
            }
        }
        keep_or_redo(whole_lanes_avx512_finish(x0, h0, l0, b, reciprocal, tail_limit, tail_slope),
                     0xff, index, out + i, redo, redone);
        index = _mm256_add_epi32(index, eight);
        keep_or_redo(whole_lanes_avx512_finish(x1, h1, l1, b, reciprocal, tail_limit, tail_slope),
                     0xff, index, out + i + 8, redo, redone);
        index = _mm256_add_epi32(index, eight);
    }
    for (; i < n; i += 8) {
        const __mmask8 valid = valid_lanes(n - i);
        const LaneSet<Avx512Lanes> lanes =
            whole_lanes_avx512(_mm512_maskz_loadu_pd(valid, x + i), plan.whole, reciprocal, b,
                               tail_limit, tail_slope);
        keep_or_redo(lanes, valid, index, out + i, redo, redone);
        index = _mm256_add_epi32(index, eight);
    }
    return redone;
}

// Writes the terms kept to out and the indices of the rest to redo (which
// has room for n + 8); returns how many went to redo.
[[TARVELIN_AVX512_TARGET]] int vector_terms_avx512(const double* x, int n, const PowPlan& plan,
                                                   double* out, int* redo)
{
    if (plan.whole != 0) return whole_terms_avx512(x, n, plan, out, redo);
    const PowTables& t = tables();
    Avx512Tables held;
    for (int h = 0; h < 4; ++h) {
        held.invc[h] = _mm512_load_pd(t.invc + 8 * h);
        held.logc_hi[h] = _mm512_load_pd(t.logc_hi + 8 * h);
        held.logc_lo[h] = _mm512_load_pd(t.logc_lo + 8 * h);
    }
    for (int h = 0; h < 2; ++h) {
        held.exp_hi[h] = _mm512_load_pd(t.exp_hi + 8 * h);
        held.exp_lo[h] = _mm512_load_pd(t.exp_lo + 8 * h);
    }
    const __m512d b = _mm512_set1_pd(plan.b);
    const __m512d tail_limit = _mm512_set1_pd(plan.tail_limit);
    const __m512d tail_slope = _mm512_set1_pd(plan.tail_slope);
    __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i eight = _mm256_set1_epi32(8);
    int redone = 0;
    for (int i = 0; i < n; i += 8) {
        const __mmask8 valid = valid_lanes(n - i);
        const LaneSet<Avx512Lanes> lanes = pow_lanes_avx512(
            _mm512_maskz_loadu_pd(valid, x + i), b, tail_limit, tail_slope, held, t);
        keep_or_redo(lanes, valid, index, out + i, redo, redone);
        index = _mm256_add_epi32(index, eight);
    }
    return redone;
}

// Asked once: the library cannot change while the program runs.
bool running_library_has_bound()
{
    static const bool has_bound = glibc_pow_has_bound(gnu_get_libc_version());
    return has_bound;
}

bool cpu_has_avx2_fma()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool cpu_has_avx512()
{
    return cpu_has_avx2_fma() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512bw");
}

#endif  // TARVELIN_EXACT_POW_VECTOR

}  // namespace

bool glibc_pow_has_bound(const char* version)
{
    // A decimal number at p, advancing p past it; false if there is none or
    // it is too long to be a version.
    const auto number = [](const char*& p, long& value) {
        const char* start = p;
        value = 0;
        for (; *p >= '0' && *p <= '9' && p - start < 6; ++p) value = 10 * value + (*p - '0');
        return p > start && !(*p >= '0' && *p <= '9');
    };
    // Anything after the minor number is left alone: development snapshots
    // say "2.39.9000".
    const char* p = version;
    long major = 0;
    long minor = 0;
    if (!p || !number(p, major) || *p++ != '.' || !number(p, minor)) return false;
    return major > TARVELIN_POW_GLIBC_MAJOR ||
           (major == TARVELIN_POW_GLIBC_MAJOR && minor >= TARVELIN_POW_GLIBC_MINOR);
}

bool exact_pow_path_runs(PowPath path)
{
#if TARVELIN_EXACT_POW_VECTOR
    switch (path) {
        case PowPath::scalar: return true;
        case PowPath::avx2: return running_library_has_bound() && cpu_has_avx2_fma();
        case PowPath::avx512: return running_library_has_bound() && cpu_has_avx512();
    }
    return false;
#else
    return path == PowPath::scalar;
#endif
}

void set_exact_pow_vector(bool on)
{
    vector_wanted.store(on, std::memory_order_relaxed);
}

bool exact_pow_vector_on()
{
    return vector_wanted.load(std::memory_order_relaxed);
}

PowPlan plan_exact_pow(double b)
{
    PowPlan plan;
    plan.b = b;
#if TARVELIN_EXACT_POW_VECTOR
    // b = 0 gives 1 for every x, NaN included, and is left to the library;
    // beyond |b| = 1024 the own error bound is no longer the one above.
    if (!exact_pow_vector_on() || b == 0.0 || !std::isfinite(b) || std::fabs(b) > 1024.0)
        return plan;
    static const PowPath widest = exact_pow_path_runs(PowPath::avx512) ? PowPath::avx512
                                  : exact_pow_path_runs(PowPath::avx2) ? PowPath::avx2
                                                                       : PowPath::scalar;
    plan.path = widest;
    plan.whole = whole_exponent(b);
    plan.tail_limit = tail_limit_for(b);
    plan.tail_slope = tail_slope;
#endif
    return plan;
}

void pow_batch_scalar(const double* x, int n, double b, double* out)
{
    for (int i = 0; i < n; ++i) out[i] = std::pow(x[i], b);
}

int pow_exact_batch(const PowPlan& plan, const double* x, int n, double* out)
{
#if TARVELIN_EXACT_POW_VECTOR
    int fallbacks = 0;
    switch (plan.path) {
        case PowPath::scalar: pow_batch_scalar(x, n, plan.b, out); return n;
        case PowPath::avx2:
            // The lanes the vector code could not vouch for are NaN.
            if (plan.whole != 0)
                whole_terms_avx2(x, n, plan, out);
            else
                vector_terms_avx2(x, n, plan, out);
            for (int i = 0; i < n; ++i) {
                if (std::isnan(out[i])) {
                    out[i] = std::pow(x[i], plan.b);
                    ++fallbacks;
                }
            }
            return fallbacks;
        case PowPath::avx512:
            for (int start = 0; start < n; start += chunk) {
                const int count = n - start < chunk ? n - start : chunk;
                int redo[chunk + 8];
                const int redone = vector_terms_avx512(x + start, count, plan, out + start, redo);
                for (int r = 0; r < redone; ++r) {
                    const int i = start + redo[r];
                    out[i] = std::pow(x[i], plan.b);
                }
                fallbacks += redone;
            }
            return fallbacks;
    }
    return fallbacks;
#else
    pow_batch_scalar(x, n, plan.b, out);
    return n;
#endif
}

int pow_exact_batch(const double* x, int n, double b, double* out)
{
    return pow_exact_batch(plan_exact_pow(b), x, n, out);
}

PowTermParts exact_pow_term_parts(double x, double b)
{
    PowTermParts parts;
#if TARVELIN_EXACT_POW_VECTOR
    const int whole = whole_exponent(b);
    const LaneSet<ScalarLanes> lane =
        whole != 0 ? whole_lanes(x, whole, b < 0, b, tail_limit_for(b), tail_slope)
                   : pow_lanes(x, b, tail_limit_for(b), tail_slope, tables(), tables());
    parts.hi = lane.hi;
    parts.lo = lane.lo;
    parts.scale = lane.scale;
    parts.own_error_ulp = own_error_for(b);
    parts.library_error_ulp = library_error_for(lane.y_abs);
    parts.kept = lane.keep;
#else
    (void)x;
    (void)b;
#endif
    return parts;
}

}  // namespace tarvelin
