#pragma once

namespace tarvelin {

// Many x^b terms at once, each bit-identical to the C library's scalar pow.
//
// The vector path computes x^b to far more than double precision and keeps a
// result only where it can be shown to be the one the scalar pow returns;
// every other lane is computed by std::pow. Where that cannot be shown for
// the platform's library at all, every term comes from std::pow.

enum class PowPath { scalar, avx2, avx512 };

// What a batch needs for one exponent, worked out once.
struct PowPlan {
    double b = 1.0;
    PowPath path = PowPath::scalar;
    // |b| where b is a whole number the vector path powers by repeated
    // multiplication (2 <= |b| <= 64), else 0 for its logarithm and
    // exponential.
    int whole = 0;
    // A vector result is kept when its distance from the double it rounds to
    // is below tail_limit - tail_slope * |ln x^b| of that double's ulp, i.e.
    // when the exact value lies far enough from a rounding midpoint for the
    // library's pow to round it the same way. Only a test has reason to
    // change them.
    double tail_limit = 0.0;
    double tail_slope = 0.0;
};

// The widest path this machine runs for exponent b, or scalar where b is 0,
// not finite or beyond +-1024, or the vector path is switched off.
PowPlan plan_exact_pow(double b);

// Writes out[i] = std::pow(x[i], plan.b) for i in [0, n), every value
// bit-identical to the scalar pow. x[i] may be anything (0, subnormal, inf,
// NaN, negative); out must not overlap x. Returns how many terms came from
// std::pow (all n on the scalar path).
int pow_exact_batch(const PowPlan& plan, const double* x, int n, double* out);

// The same for a one-off exponent: plans, then computes.
int pow_exact_batch(const double* x, int n, double b, double* out);

// The reference: std::pow term by term.
void pow_batch_scalar(const double* x, int n, double b, double* out);

// Whether this build and this machine can run the path. The vector paths run
// only on x86-64 Linux with glibc 2.28 or later (whose pow has the error
// bound they rely on), both the glibc built against and the one running,
// and a CPU with FMA, on which glibc picks that pow.
bool exact_pow_path_runs(PowPath path);

// Whether a glibc of this version, in the form gnu_get_libc_version() gives
// ("2.36"), has the pow whose error bound the vector paths rely on.
bool glibc_pow_has_bound(const char* version);

// Switches the vector paths off (every term from std::pow) or back on, for a
// run that checks them. On by default; affects plans made afterwards.
void set_exact_pow_vector(bool on);
bool exact_pow_vector_on();

// The vector path's working for one term, for checks of its error bound:
// (hi + lo) * scale approximates x^b, hi is hi + lo rounded, and kept says
// whether a batch would use hi * scale. own_error_ulp is the bound the keep
// rule assumes for |hi + lo - x^b / scale| in ulp of hi, library_error_ulp
// the one it assumes for the library's pow on this term. All zero where the
// build has no vector path.
struct PowTermParts {
    double hi = 0.0;
    double lo = 0.0;
    double scale = 0.0;
    double own_error_ulp = 0.0;
    double library_error_ulp = 0.0;
    bool kept = false;
};
PowTermParts exact_pow_term_parts(double x, double b);

}  // namespace tarvelin
