// The relative state's step coefficients against an independent long-double
// reference, and the step itself against closed-form responses.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "results/run_settings.h"
#include "engine/filter_coefficients.h"
#include "engine/oscillator_bank.h"
#include "engine/relative_coefficients.h"
#include "engine/response_passes.h"

using namespace tarvelin;

namespace {

const long double pi_l = std::acos(-1.0L);

// The reference works from the scalar impulse response S(s) of
// S'' + 2 zeta S' + S = 0, S(0) = 0, S'(0) = 1 (dimensionless time s = wn t),
// as the Taylor series whose coefficients the equation gives:
//     c0 = 0, c1 = 1, (n + 1)(n + 2) c(n+2) = -2 zeta (n + 1) c(n+1) - c(n).
// The step in the scaled state (wn z, v) is then, with F1 and F2 the first
// and second integrals of S from 0:
//     E - I = [-F1  S; -S  S' - 1],  J12 = (u F1 - F2) / u^2,
//     J22 = (u S - F1) / u^2,  K12 = F2 / u^2,  K22 = F1 / u^2,
// each summed term by term below, so no difference of near-equal numbers
// is ever formed. None of this is the matrix series the program sums.
RelativeStep reference_step(long double wn, long double zeta, long double dt)
{
    const long double u = wn * dt;
    std::vector<long double> c = {0.0L, 1.0L};
    for (int n = 0; n < 120; ++n)
        c.push_back((-2 * zeta * (n + 1) * c[n + 1] - c[n]) / ((n + 1.0L) * (n + 2.0L)));
    long double f1 = 0, s = 0, ds = 0, j12 = 0, j22 = 0, k12 = 0, k22 = 0;
    // Smallest terms first.
    for (int n = static_cast<int>(c.size()) - 2; n >= 1; --n) {
        const long double un = std::pow(u, static_cast<long double>(n));
        const long double un1 = std::pow(u, static_cast<long double>(n - 1));
        f1 += c[n] * un * u / (n + 1);
        s += c[n] * un;
        ds += (n + 1) * c[n + 1] * un;  // S' - 1: S' without its constant term
        j12 += c[n] * un / (n + 2);
        j22 += c[n] * un1 * n / (n + 1);
        k12 += c[n] * un / ((n + 1) * (n + 2));
        k22 += c[n] * un1 / (n + 1);
    }
    const long double g = 9.80665L;
    const long double dz = dt / wn * g;
    const long double dv = dt * g;
    return {static_cast<double>(-f1),       static_cast<double>(s / wn),     static_cast<double>(-s * wn),
            static_cast<double>(ds),        static_cast<double>(-j12 * dz),  static_cast<double>(-k12 * dz),
            static_cast<double>(-j22 * dv), static_cast<double>(-k22 * dv)};
}

double ulps_apart(double got, double want)
{
    return std::fabs(got - want) / (std::nextafter(std::fabs(want), INFINITY) - std::fabs(want));
}

// Across wn*dt from 1e-7 (1 Hz at 60 MHz) to beyond the series' range, and
// dampings from none to 0.5: the textbook forms of E - I lose most digits
// at the low end (1 - cos u is below the precision of cos u). At u = 3,
// sin(r u) near pi amplifies the rounding of its argument some 20 times.
TEST(RelativeStep, EveryCoefficientWithinAFewUlpsOfTheReference)
{
    const double us[] = {1e-7, 3e-6, 1e-4, 2e-3, 0.03, 0.2, 0.7, 1.0, 1.5, 1.999, 2.0, 2.5, 3.0};
    const double zetas[] = {0.0, 0.001, 0.02, 0.05, 0.2, 0.5};
    for (double u : us)
        for (double zeta : zetas) {
            const double dt = 1e-5;
            const double wn = u / dt;
            const RelativeStep got = relative_step(wn, zeta, dt);
            const RelativeStep want = reference_step(wn, zeta, dt);
            const double* g = &got.d11;
            const double* w = &want.d11;
            const char* names[] = {"d11", "d12", "d21", "d22", "g0z", "g1z", "g0v", "g1v"};
            for (int i = 0; i < 8; ++i) {
                // A coefficient of the input is held to its pair's scale
                // (g0 and g1 of one row add up in the step): where one
                // passes near zero its own last bits say nothing.
                const double scale = i < 4 ? w[i] : std::fmax(std::fabs(w[i]), std::fabs(w[i ^ 1]));
                const double apart = ulps_apart(g[i], w[i]) * std::fabs(w[i]) / std::fabs(scale);
                EXPECT_LE(apart, 32.0) << names[i] << " at u = " << u << ", zeta = " << zeta << ": " << g[i]
                                       << " against " << w[i];
            }
        }
}

// A control: the transition matrix formed whole and the identity taken off
// afterwards, as the closed forms would at small u, is far off; the test
// above would catch a step formed that way.
TEST(RelativeStep, TheTextbookFormLosesTheStepAtLowFrequency)
{
    const double u = 1e-7, zeta = 0.05;
    const double r = std::sqrt(1 - zeta * zeta);
    const double textbook = std::exp(-zeta * u) * (std::cos(r * u) + zeta / r * std::sin(r * u)) - 1;
    const double want = reference_step(u, zeta, 1.0).d11;
    EXPECT_GT(std::fabs(textbook - want) / std::fabs(want), 1e-3);
    EXPECT_LE(ulps_apart(relative_step(u, zeta, 1.0).d11, want), 16.0);
}

}  // namespace
