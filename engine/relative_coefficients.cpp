#include "engine/relative_coefficients.h"

#include <cmath>

namespace tarvelin {

// In the scaled state y = (wn z, v) and the dimensionless step u = wn dt the
// system is y' = wn N y + (0, -a), N = [0 1; -1 -2 zeta], and one step is
//     y_k+1 = E y_k + dt J (0, -1) a_k + dt K (0, -1) a_k+1,
//     E = e^M,  J = integral_0^1 theta e^(M theta),
//     K = integral_0^1 (1 - theta) e^(M theta),  M = u N.
// As power series in M:
//     E - I = sum_(n>=1) M^n / n!,   J = sum M^n / (n! (n + 2)),
//     K = sum M^n / (n! (n + 1) (n + 2)).
// Every term is a product, never a difference of near-equal numbers, so the
// sums are accurate however small u is; N's eigenvalues have modulus 1, so
// below u = 2 no term exceeds the sums by more than a few bits. From u = 2
// the closed forms lose no more than that and the series would.

namespace {

// Below this u the series, from it the closed forms.
constexpr double series_below = 2.0;

constexpr int most_terms = 80;

// The parts of E - I, J and K a step needs: D whole, J and K's second
// column (the input drives v alone).
struct ScaledStep {
    double d11, d12, d21, d22;
    double j12, j22, k12, k22;
};

struct Matrix {
    double a11, a12, a21, a22;
};

Matrix times(const Matrix& p, const Matrix& m, double divisor)
{
    return {(p.a11 * m.a11 + p.a12 * m.a21) / divisor, (p.a11 * m.a12 + p.a12 * m.a22) / divisor,
            (p.a21 * m.a11 + p.a22 * m.a21) / divisor, (p.a21 * m.a12 + p.a22 * m.a22) / divisor};
}

double largest(const Matrix& p)
{
    return std::fmax(std::fmax(std::fabs(p.a11), std::fabs(p.a12)), std::fmax(std::fabs(p.a21), std::fabs(p.a22)));
}

// Terms P_n = M^n / n! until they no longer reach the smallest part of the
// sums (about u^2 / 2), then added smallest first.
ScaledStep by_series(double u, double damp)
{
    const Matrix m = {0.0, u, -u, -2 * damp * u};
    Matrix terms[most_terms];
    terms[0] = {1.0, 0.0, 0.0, 1.0};
    int count = 1;
    const double negligible = 1e-20 * (u * u);
    while (count < most_terms) {
        terms[count] = times(terms[count - 1], m, count);
        ++count;
        if (count > 2 && largest(terms[count - 1]) <= negligible) break;
    }
    ScaledStep s = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int n = count - 1; n >= 0; --n) {
        const Matrix& p = terms[n];
        if (n >= 1) {
            s.d11 += p.a11;
            s.d12 += p.a12;
            s.d21 += p.a21;
            s.d22 += p.a22;
        }
        const double jn = n + 2.0;
        const double kn = (n + 1.0) * (n + 2.0);
        s.j12 += p.a12 / jn;
        s.j22 += p.a22 / jn;
        s.k12 += p.a12 / kn;
        s.k22 += p.a22 / kn;
    }
    return s;
}

// With r = sqrt(1 - zeta^2), e = exp(-zeta u), c = cos(r u), s = sin(r u):
//     E11 = e (c + zeta s / r),  E12 = -E21 = e s / r,  E22 = e (c - zeta s / r);
// F1 = 1 - E11 is the integral of E12 from 0 to u and
//     F2 = u - 2 zeta + e (2 zeta c - (1 - 2 zeta^2) s / r)
// that of F1; then J12 = (u F1 - F2) / u^2, J22 = (u E12 - F1) / u^2,
// K12 = F2 / u^2 and K22 = F1 / u^2.
ScaledStep by_closed_form(double u, double damp)
{
    const double r = std::sqrt(1 - damp * damp);
    const double e = std::exp(-damp * u);
    const double c = std::cos(r * u);
    const double sn = std::sin(r * u);
    const double e11 = e * (c + damp * sn / r);
    const double e12 = e * sn / r;
    const double e22 = e * (c - damp * sn / r);
    const double f1 = 1 - e11;
    const double f2 = u - 2 * damp + e * (2 * damp * c - (1 - 2 * damp * damp) * sn / r);
    const double u2 = u * u;
    return {e11 - 1, e12, -e12, e22 - 1, (u * f1 - f2) / u2, (u * e12 - f1) / u2, f2 / u2, f1 / u2};
}

}  // namespace

RelativeStep relative_step(double wn, double damp, double dt)
{
    const double u = wn * dt;
    const ScaledStep s = u < series_below ? by_series(u, damp) : by_closed_form(u, damp);
    // Back from y = (wn z, v) to (z, v), with a in G.
    const double dz = (dt / wn) * standard_gravity;
    const double dv = dt * standard_gravity;
    return {s.d11, s.d12 / wn, s.d21 * wn, s.d22, -(s.j12 * dz), -(s.k12 * dz), -(s.j22 * dv), -(s.k22 * dv)};
}

void compute_relative_coefficients(OscillatorBank& bank, const StepSettings& settings)
{
    for (int m = 0; m < bank.channel_count; ++m) {
        const RelativeStep r = relative_step(2 * pi * bank.fn[m], settings.damp, settings.dt);
        bank.rd11[m] = r.d11;
        bank.rd12[m] = r.d12;
        bank.rd21[m] = r.d21;
        bank.rd22[m] = r.d22;
        bank.rg0z[m] = r.g0z;
        bank.rg1z[m] = r.g1z;
        bank.rg0v[m] = r.g0v;
        bank.rg1v[m] = r.g1v;
    }
}

}  // namespace tarvelin
