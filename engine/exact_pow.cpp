#include "engine/exact_pow.h"

#include <atomic>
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
// pow's rounding, and every term comes from std::pow.
#if defined(__x86_64__) && defined(__linux__) && defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
#define TARVELIN_EXACT_POW_VECTOR 1
#include <immintrin.h>
#else
#define TARVELIN_EXACT_POW_VECTOR 0
#endif

namespace {

std::atomic<bool> vector_wanted{true};

#if TARVELIN_EXACT_POW_VECTOR

// The library's stated worst-case error, in ulp of the result, rounded up
// to cover its build without FMA as well (about 0.5435 ulp by the same
// comment), which a GLIBC_TUNABLES setting can make the ifunc pick.
constexpr double library_pow_error = 0.545;

// How far the vector result may be from the exact x^b, in ulp of the result:
// a relative error of at most 2^-64 from the exp and the rounding of
// b * log x, and an absolute error of at most 2^-69 in log x, which the
// product with b scales. The steps below give about 2^-68 and 2^-70.5; the
// long check measures the actual errors against this bound.
double own_error(double b)
{
    return 0x1p-11 + std::fabs(b) * 0x1p-16;
}

// The results kept are those whose exact value lies more than
// (library error - 0.5) + own error ulp from a rounding midpoint: then the
// double nearest the exact value is the only one within the library's error
// of it, so the library's pow returns that double too.
double tail_limit_for(double b)
{
    return 0.5 - (library_pow_error - 0.5) - own_error(b);
}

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

// c[0] x^(N-1) + ... + c[N-1] by Horner's rule with FMA, unrolled by the
// fold (a loop here would keep the lane loop from becoming vector code).
template <std::size_t... n>
[[gnu::always_inline]] inline double horner(double x, const double* c, std::index_sequence<n...>)
{
    double sum = c[0];
    ((sum = std::fma(x, sum, c[n + 1])), ...);
    return sum;
}

template <std::size_t size>
[[gnu::always_inline]] inline double horner(double x, const double (&c)[size])
{
    return horner(x, c, std::make_index_sequence<size - 1>());
}

// The steps of one lane, written once for plain doubles. The AVX-512 kernel
// further down repeats them operation for operation, so every path computes
// the same bits; a unit test holds them to that.
//
// x^b comes out as (hi + lo) * scale, hi the double nearest hi + lo and
// within [1/2, 2], with whether hi * scale is provably the library's pow.
// Straight-line code, every test a select, so that the loop around it
// becomes vector code. For x outside the domain the arithmetic runs on
// garbage that keep = false discards; nothing here traps or is undefined
// for any bits of x.
struct Lane {
    double hi;
    double lo;
    double scale;
    bool keep;
};

[[gnu::always_inline]] inline Lane pow_lane(double x, double b, double tail_limit,
                                            const PowTables& t)
{
    // --- log x = k ln2 + log c + log(1 + r), r = z/c - 1, |r| <= 2^-6.
    const std::uint64_t ix = to_bits(x);
    const std::uint64_t offset = ix - log_offset;
    const std::uint64_t i = (offset >> (52 - log_bits)) & (log_size - 1);
    const double z = from_bits(ix - (offset & (std::uint64_t(0xfff) << 52)));
    // k, the top 12 bits of offset as a signed integer, as a double: the sign
    // bit flipped adds 2048, taken off again as a double. (AVX2 has neither a
    // 64-bit arithmetic shift nor a 64-bit integer conversion.)
    const std::uint64_t k_biased = (offset ^ 0x8000000000000000) >> 52;
    const double kd = from_bits(0x4338000000000000 + k_biased) - (0x1.8p52 + 2048);
    const double invc = t.invc[i];
    const double logc_hi = t.logc_hi[i];
    const double logc_lo = t.logc_lo[i];

    // z*invc - 1 exactly: the product's error by FMA, and p - 1 is exact for
    // p within [1/2, 2]. Renormalised so |rl| <= 2^-53 |rh|.
    const double p = z * invc;
    const double p_err = std::fma(z, invc, -p);
    const double r0 = p - 1.0;
    const double rh = r0 + p_err;
    const double rl = p_err - (rh - r0);

    // rh - rh^2/2 exactly as u + u_err; r^3 P(r) in double, below 2^-19.6,
    // its rounding below 2^-70.5; rl's part in the r^2 and r^3 terms.
    const double sq = rh * rh;
    const double sq_err = std::fma(rh, rh, -sq);
    const double half_sq = 0.5 * sq;
    const double u = rh - half_sq;
    const double u_err = (rh - u) - half_sq;
    const double cubic = (sq * rh) * horner(-rh, log_p);

    // k*ln2_hi is exact and larger than |log c| unless k = 0, so their sum
    // is exactly a_hi + a_err; then a general two-sum with u. The small terms
    // left (below 2^-32) add up with rounding errors below 2^-84.
    const double k_ln2 = kd * t.ln2_hi;
    const double a_hi = k_ln2 + logc_hi;
    const double a_err = logc_hi - (a_hi - k_ln2);
    const double l_hi = a_hi + u;
    const double l_back = l_hi - a_hi;
    const double l_err = (a_hi - (l_hi - l_back)) + (u - l_back);
    const double small = u_err + (a_err + std::fma(kd, t.ln2_lo, logc_lo));
    const double linear = std::fma(sq, rl, std::fma(-rh, rl, rl));
    const double l_lo = l_err + (((small + linear) - 0.5 * sq_err) + cubic);

    // --- y = b log x as y_hi + y_lo, the product's error by FMA.
    const double y_hi = b * l_hi;
    const double y_lo = std::fma(b, l_lo, std::fma(b, l_hi, -y_hi));

    // --- e^y = 2^(m/16) e^s, m = round(y * 16/ln2), |s| <= ln2/32.
    // Adding 1.5*2^52 rounds to an integer and leaves m in the low bits.
    const double shift = 0x1.8p52;
    const double m_shifted = std::fma(y_hi, t.inv_step, shift);
    const std::uint64_t m = to_bits(m_shifted) - to_bits(shift);
    const double md = m_shifted - shift;
    // y_hi - md*step_hi is a multiple of 2^-58 below 2^-5, so the FMA gives
    // it exactly; the rest of s is below 2^-41 and rounds harmlessly.
    const double s0 = std::fma(-md, t.step_hi, y_hi);
    const double s1 = std::fma(-md, t.step_lo, y_lo);
    const double sh = s0 + s1;
    const double s_back = sh - s0;
    const double sl = (s0 - (sh - s_back)) + (s1 - s_back);

    // e^s - 1 = w + q_lo: sh + sh^2/2 exactly as w + w_err, the rest, below
    // 2^-17, in double with rounding errors below 2^-70.
    const double sq_s = sh * sh;
    const double sq_s_err = std::fma(sh, sh, -sq_s);
    const double half_sq_s = 0.5 * sq_s;
    const double w = sh + half_sq_s;
    const double w_err = half_sq_s - (w - sh);
    const double cubic_s = (sq_s * sh) * horner(sh, exp_q);
    const double q_lo = w_err + (sl + std::fma(sh, sl, std::fma(0.5, sq_s_err, cubic_s)));

    // 2^(j/16) (1 + w + q_lo): T*w exactly by FMA, the leading sum exact
    // (T >= 1 > |T*w|), the small rest in double.
    const std::uint64_t j = m & (exp_size - 1);
    const double t_hi = t.exp_hi[j];
    const double t_lo = t.exp_lo[j];
    const double tw = t_hi * w;
    const double tw_err = std::fma(t_hi, w, -tw);
    const double v0 = t_hi + tw;
    const double v0_err = tw - (v0 - t_hi);
    const double rest = v0_err + (tw_err + std::fma(t_hi, q_lo, std::fma(t_lo, w, t_lo)));
    const double v_hi = v0 + rest;
    const double v_lo = rest - (v_hi - v0);

    // v_hi is v rounded and |v_lo| its distance from it, both in [1/2, 2],
    // where scaling by 2^(m>>4) is exact for every lane kept (|y| <= 708
    // keeps the result normal). The bias keeps the shift unsigned.
    const std::uint64_t v_bits = to_bits(v_hi);
    const double ulp = from_bits((v_bits & 0x7ff0000000000000) - (std::uint64_t(52) << 52));
    const bool power_of_two = (v_bits & 0x000fffffffffffff) == 0;
    const bool positive_normal = ix - 0x0010000000000000 < 0x7fe0000000000000;
    const bool in_range = std::fabs(y_hi) <= 708.0;
    const bool keep =
        positive_normal & in_range & !power_of_two & (std::fabs(v_lo) < tail_limit * ulp);
    const double scale = from_bits(((m + (std::uint64_t(1023) << exp_bits)) >> exp_bits) << 52);
    return {v_hi, v_lo, scale, keep};
}

// The lane's term, or NaN to send it to the library. Selected by a bit mask
// rather than ?:, which the compiler would turn into a branch around the
// product that AVX2 code cannot take.
[[gnu::always_inline]] inline double lane_term(const Lane& lane)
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
            terms[i] = lane_term(pow_lane(x[start + i], plan.b, plan.tail_limit, t));
        std::memcpy(out + start, terms, sizeof(double) * count);
    }
}

// --- The same steps by hand in AVX-512, the tables held in registers and
// looked up by two-source permutes instead of gathers.

// GCC otherwise keeps to 256-bit vectors; clang takes the width another way.
#if defined(__clang__)
#define TARVELIN_AVX512_TARGET \
    gnu::target("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma"), clang::min_vector_width(512)
#else
#define TARVELIN_AVX512_TARGET \
    gnu::target("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma,prefer-vector-width=512")
#endif

struct Avx512Lanes {
    __m512d hi;
    __m512d scale;
    __mmask8 keep;
};

// The tables as vectors: 32 entries in four registers, 16 in two.
struct Avx512Tables {
    __m512d invc[4];
    __m512d logc_hi[4];
    __m512d logc_lo[4];
    __m512d exp_hi[2];
    __m512d exp_lo[2];
};

[[TARVELIN_AVX512_TARGET, gnu::always_inline]] inline __m512d broadcast(double v)
{
    return _mm512_set1_pd(v);
}

[[TARVELIN_AVX512_TARGET, gnu::always_inline]] inline __m512i broadcast_bits(std::uint64_t v)
{
    return _mm512_set1_epi64(static_cast<long long>(v));
}

// Shifts of each 64-bit lane. The zero-masked forms: GCC 12 warns that the
// plain ones read an undefined vector.
[[TARVELIN_AVX512_TARGET, gnu::always_inline]] inline __m512i shift_right(__m512i a, unsigned n)
{
    return _mm512_maskz_srli_epi64(__mmask8(0xff), a, n);
}

[[TARVELIN_AVX512_TARGET, gnu::always_inline]] inline __m512i shift_left(__m512i a, unsigned n)
{
    return _mm512_maskz_slli_epi64(__mmask8(0xff), a, n);
}

// Entry i of a 32-entry table: the low four bits of i pick within a half,
// upper picks the half.
[[TARVELIN_AVX512_TARGET, gnu::always_inline]] inline __m512d lookup32(const __m512d* table,
                                                                       __m512i i, __mmask8 upper)
{
    const __m512d low = _mm512_permutex2var_pd(table[0], i, table[1]);
    const __m512d high = _mm512_permutex2var_pd(table[2], i, table[3]);
    return _mm512_mask_blend_pd(upper, low, high);
}

[[TARVELIN_AVX512_TARGET, gnu::always_inline]] inline __m512d lookup16(const __m512d* table,
                                                                       __m512i j)
{
    return _mm512_permutex2var_pd(table[0], j, table[1]);
}

// a + b exactly as hi + err, for any a and b.
[[TARVELIN_AVX512_TARGET, gnu::always_inline]] inline __m512d two_sum_err(__m512d a, __m512d b,
                                                                          __m512d hi)
{
    const __m512d back = _mm512_sub_pd(hi, a);
    return _mm512_add_pd(_mm512_sub_pd(a, _mm512_sub_pd(hi, back)), _mm512_sub_pd(b, back));
}

[[TARVELIN_AVX512_TARGET, gnu::always_inline]] inline Avx512Lanes pow_lanes_avx512(
    __m512d x, __m512d b, __m512d tail_limit, const Avx512Tables& v, const PowTables& t)
{
    const __m512d one = broadcast(1.0);
    const __m512d half = broadcast(0.5);

    // --- log x
    const __m512i ix = _mm512_castpd_si512(x);
    const __m512i offset = _mm512_sub_epi64(ix, broadcast_bits(log_offset));
    const __m512i i = shift_right(offset, 52 - log_bits);
    const __mmask8 upper = _mm512_test_epi64_mask(i, broadcast_bits(log_size / 2));
    const __m512d z = _mm512_castsi512_pd(
        _mm512_sub_epi64(ix, _mm512_and_si512(offset, broadcast_bits(std::uint64_t(0xfff) << 52))));
    const __m512i k_biased =
        shift_right(_mm512_xor_si512(offset, broadcast_bits(0x8000000000000000)), 52);
    const __m512d kd = _mm512_sub_pd(
        _mm512_castsi512_pd(_mm512_add_epi64(broadcast_bits(0x4338000000000000), k_biased)),
        broadcast(0x1.8p52 + 2048));
    const __m512d invc = lookup32(v.invc, i, upper);
    const __m512d logc_hi = lookup32(v.logc_hi, i, upper);
    const __m512d logc_lo = lookup32(v.logc_lo, i, upper);

    const __m512d p = _mm512_mul_pd(z, invc);
    const __m512d p_err = _mm512_fmsub_pd(z, invc, p);
    const __m512d r0 = _mm512_sub_pd(p, one);
    const __m512d rh = _mm512_add_pd(r0, p_err);
    const __m512d rl = _mm512_sub_pd(p_err, _mm512_sub_pd(rh, r0));

    const __m512d sq = _mm512_mul_pd(rh, rh);
    const __m512d sq_err = _mm512_fmsub_pd(rh, rh, sq);
    const __m512d half_sq = _mm512_mul_pd(half, sq);
    const __m512d u = _mm512_sub_pd(rh, half_sq);
    const __m512d u_err = _mm512_sub_pd(_mm512_sub_pd(rh, u), half_sq);
    __m512d poly = broadcast(log_p[0]);
    for (int n = 1; n < int(std::size(log_p)); ++n)
        poly = _mm512_fnmadd_pd(rh, poly, broadcast(log_p[n]));
    const __m512d cubic = _mm512_mul_pd(_mm512_mul_pd(sq, rh), poly);

    const __m512d k_ln2 = _mm512_mul_pd(kd, broadcast(t.ln2_hi));
    const __m512d a_hi = _mm512_add_pd(k_ln2, logc_hi);
    const __m512d a_err = _mm512_sub_pd(logc_hi, _mm512_sub_pd(a_hi, k_ln2));
    const __m512d l_hi = _mm512_add_pd(a_hi, u);
    const __m512d l_err = two_sum_err(a_hi, u, l_hi);
    const __m512d small = _mm512_add_pd(
        u_err, _mm512_add_pd(a_err, _mm512_fmadd_pd(kd, broadcast(t.ln2_lo), logc_lo)));
    const __m512d linear = _mm512_fmadd_pd(sq, rl, _mm512_fnmadd_pd(rh, rl, rl));
    const __m512d l_lo = _mm512_add_pd(
        l_err,
        _mm512_add_pd(_mm512_sub_pd(_mm512_add_pd(small, linear), _mm512_mul_pd(half, sq_err)),
                      cubic));

    // --- y = b log x
    const __m512d y_hi = _mm512_mul_pd(b, l_hi);
    const __m512d y_lo = _mm512_fmadd_pd(b, l_lo, _mm512_fmsub_pd(b, l_hi, y_hi));

    // --- e^y
    const __m512d shift = broadcast(0x1.8p52);
    const __m512d m_shifted = _mm512_fmadd_pd(y_hi, broadcast(t.inv_step), shift);
    const __m512i m = _mm512_sub_epi64(_mm512_castpd_si512(m_shifted), _mm512_castpd_si512(shift));
    const __m512d md = _mm512_sub_pd(m_shifted, shift);
    const __m512d s0 = _mm512_fnmadd_pd(md, broadcast(t.step_hi), y_hi);
    const __m512d s1 = _mm512_fnmadd_pd(md, broadcast(t.step_lo), y_lo);
    const __m512d sh = _mm512_add_pd(s0, s1);
    const __m512d sl = two_sum_err(s0, s1, sh);

    const __m512d sq_s = _mm512_mul_pd(sh, sh);
    const __m512d sq_s_err = _mm512_fmsub_pd(sh, sh, sq_s);
    const __m512d half_sq_s = _mm512_mul_pd(half, sq_s);
    const __m512d w = _mm512_add_pd(sh, half_sq_s);
    const __m512d w_err = _mm512_sub_pd(half_sq_s, _mm512_sub_pd(w, sh));
    __m512d poly_s = broadcast(exp_q[0]);
    for (int n = 1; n < int(std::size(exp_q)); ++n)
        poly_s = _mm512_fmadd_pd(sh, poly_s, broadcast(exp_q[n]));
    const __m512d cubic_s = _mm512_mul_pd(_mm512_mul_pd(sq_s, sh), poly_s);
    const __m512d q_lo = _mm512_add_pd(
        w_err,
        _mm512_add_pd(sl, _mm512_fmadd_pd(sh, sl, _mm512_fmadd_pd(half, sq_s_err, cubic_s))));

    const __m512d t_hi = lookup16(v.exp_hi, m);
    const __m512d t_lo = lookup16(v.exp_lo, m);
    const __m512d tw = _mm512_mul_pd(t_hi, w);
    const __m512d tw_err = _mm512_fmsub_pd(t_hi, w, tw);
    const __m512d v0 = _mm512_add_pd(t_hi, tw);
    const __m512d v0_err = _mm512_sub_pd(tw, _mm512_sub_pd(v0, t_hi));
    const __m512d rest = _mm512_add_pd(
        v0_err, _mm512_add_pd(tw_err, _mm512_fmadd_pd(t_hi, q_lo, _mm512_fmadd_pd(t_lo, w, t_lo))));
    const __m512d v_hi = _mm512_add_pd(v0, rest);
    const __m512d v_lo = _mm512_sub_pd(rest, _mm512_sub_pd(v_hi, v0));

    // --- The keep rule and the scale.
    const __m512i v_bits = _mm512_castpd_si512(v_hi);
    const __m512d ulp = _mm512_castsi512_pd(
        _mm512_sub_epi64(_mm512_and_si512(v_bits, broadcast_bits(0x7ff0000000000000)),
                         broadcast_bits(std::uint64_t(52) << 52)));
    const __mmask8 not_power_of_two =
        _mm512_test_epi64_mask(v_bits, broadcast_bits(0x000fffffffffffff));
    const __mmask8 positive_normal =
        _mm512_cmplt_epu64_mask(_mm512_sub_epi64(ix, broadcast_bits(0x0010000000000000)),
                                broadcast_bits(0x7fe0000000000000));
    const __mmask8 in_range = _mm512_cmp_pd_mask(_mm512_abs_pd(y_hi), broadcast(708.0), _CMP_LE_OQ);
    const __mmask8 near_enough =
        _mm512_cmp_pd_mask(_mm512_abs_pd(v_lo), _mm512_mul_pd(tail_limit, ulp), _CMP_LT_OQ);
    const __m512i scale_bits = shift_left(
        shift_right(_mm512_add_epi64(m, broadcast_bits(std::uint64_t(1023) << exp_bits)), exp_bits),
        52);
    return {v_hi, _mm512_castsi512_pd(scale_bits),
            __mmask8(positive_normal & in_range & not_power_of_two & near_enough)};
}

// Writes the terms kept to out and the indices of the rest to redo (which
// has room for n + 8); returns how many went to redo.
[[TARVELIN_AVX512_TARGET]] int vector_terms_avx512(const double* x, int n, const PowPlan& plan,
                                                   double* out, int* redo)
{
    const PowTables& t = tables();
    Avx512Tables v;
    for (int h = 0; h < 4; ++h) {
        v.invc[h] = _mm512_load_pd(t.invc + 8 * h);
        v.logc_hi[h] = _mm512_load_pd(t.logc_hi + 8 * h);
        v.logc_lo[h] = _mm512_load_pd(t.logc_lo + 8 * h);
    }
    for (int h = 0; h < 2; ++h) {
        v.exp_hi[h] = _mm512_load_pd(t.exp_hi + 8 * h);
        v.exp_lo[h] = _mm512_load_pd(t.exp_lo + 8 * h);
    }
    const __m512d b = broadcast(plan.b);
    const __m512d tail_limit = broadcast(plan.tail_limit);
    __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i eight = _mm256_set1_epi32(8);
    int redone = 0;
    for (int i = 0; i < n; i += 8) {
        const __mmask8 valid = n - i >= 8 ? __mmask8(0xff) : __mmask8((1u << (n - i)) - 1);
        const Avx512Lanes lanes =
            pow_lanes_avx512(_mm512_maskz_loadu_pd(valid, x + i), b, tail_limit, v, t);
        const __mmask8 keep = lanes.keep & valid;
        _mm512_mask_storeu_pd(out + i, keep, _mm512_mul_pd(lanes.hi, lanes.scale));
        const __mmask8 rest = valid & __mmask8(~keep);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(redo + redone),
                            _mm256_maskz_compress_epi32(rest, index));
        redone += __builtin_popcount(rest);
        index = _mm256_add_epi32(index, eight);
    }
    return redone;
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

bool exact_pow_path_runs(PowPath path)
{
#if TARVELIN_EXACT_POW_VECTOR
    switch (path) {
        case PowPath::scalar: return true;
        case PowPath::avx2: return cpu_has_avx2_fma();
        case PowPath::avx512: return cpu_has_avx512();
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
    static const PowPath widest = cpu_has_avx512()     ? PowPath::avx512
                                  : cpu_has_avx2_fma() ? PowPath::avx2
                                                       : PowPath::scalar;
    plan.path = widest;
    plan.tail_limit = tail_limit_for(b);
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
    const Lane lane = pow_lane(x, b, tail_limit_for(b), tables());
    parts.hi = lane.hi;
    parts.lo = lane.lo;
    parts.scale = lane.scale;
    parts.own_error_ulp = own_error(b);
    parts.kept = lane.keep;
#else
    (void)x;
    (void)b;
#endif
    return parts;
}
