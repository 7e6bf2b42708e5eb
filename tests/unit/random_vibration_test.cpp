// The random test's closed forms: the response integrals against white
// noise's exact values and a brute-force sum, and the narrow-band damage
// against the rainflow count of a long band-limited Gaussian record made
// for the same spectral density.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "counted_run.h"
#include "engine/random_vibration.h"

using namespace tarvelin;

namespace {

const double g = 9.80665;

TestPsd flat(double from, double to, double level)
{
    return {"flat", {{from, level}, {to, level}}};
}

// In place, e^(+2 pi i k n / N), unscaled: N a power of 2.
void inverse_fft(std::vector<std::complex<double>>& x)
{
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, 2 * M_PI / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * w;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// A stationary Gaussian record of one-sided density `level` (g^2/Hz) from
// `from` to `to` Hz: each frequency bin in the band gets a complex Gaussian
// of variance level * df per part, so that the real part carries level * df.
std::vector<double> band_limited_gaussian(std::size_t samples, double rate, double from, double to, double level,
                                          unsigned seed)
{
    std::mt19937_64 random(seed);
    const double df = rate / static_cast<double>(samples);
    std::normal_distribution<double> part(0.0, std::sqrt(level * df));
    std::vector<std::complex<double>> spectrum(samples);
    for (std::size_t k = 0; k < samples / 2; ++k) {
        const double f = static_cast<double>(k) * df;
        if (f >= from && f <= to) spectrum[k] = {part(random), part(random)};
    }
    inverse_fft(spectrum);
    std::vector<double> a(samples);
    for (std::size_t n = 0; n < samples; ++n) a[n] = spectrum[n].real();
    return a;
}

}  // namespace

TEST(RandomVibration, PsdIsJoinedByStraightLinesOnLogLogAxes)
{
    const TestPsd psd = {"p", {{10, 0.01}, {100, 0.1}, {1000, 0.001}}};
    EXPECT_EQ(psd_level(psd, 10), 0.01);
    EXPECT_NEAR(psd_level(psd, 100), 0.1, 1e-15);
    EXPECT_NEAR(psd_level(psd, std::sqrt(10.0 * 100)), std::sqrt(0.01 * 0.1), 1e-15);
    EXPECT_NEAR(psd_level(psd, std::sqrt(100.0 * 1000)), std::sqrt(0.1 * 0.001), 1e-16);
    EXPECT_EQ(psd_level(psd, 9.99), 0.0);
    EXPECT_EQ(psd_level(psd, 1000.01), 0.0);
}

// White noise over all frequencies: sigma_z^2 = G g^2 / (8 zeta wn^3),
// sigma_v^2 = G g^2 / (8 zeta wn), so the up-crossings come at fn. Six
// decades either side of fn leave out about 1.3e-6 zeta of either.
TEST(RandomVibration, WhiteNoiseResponseMatchesItsClosedForm)
{
    for (double fn : {5.0, 120.0, 3000.0})
        for (double zeta : {0.01, 0.05, 0.2}) {
            SCOPED_TRACE(testing::Message() << "fn " << fn << ", zeta " << zeta);
            const double level = 0.04, wn = 2 * M_PI * fn;
            const RandomResponse r = random_response(flat(fn * 1e-6, fn * 1e6, level), fn, zeta);
            const double z2 = level * g * g / (8 * zeta * wn * wn * wn);
            const double v2 = level * g * g / (8 * zeta * wn);
            EXPECT_NEAR(r.z_rms * r.z_rms / z2, 1.0, 1e-6);
            EXPECT_NEAR(r.v_rms * r.v_rms / v2, 1.0, 1e-6);
            EXPECT_NEAR(r.up_crossing_hz / fn, 1.0, 1e-6);
        }
}

// A shaped density, resonance near a breakpoint and near an edge, against
// the trapezoid rule on a fine log grid.
TEST(RandomVibration, ShapedDensityMatchesABruteForceSum)
{
    const TestPsd psd = {"p", {{20, 0.002}, {80, 0.04}, {350, 0.04}, {2000, 0.0005}}};
    for (double fn : {21.0, 79.0, 200.0, 1990.0, 5000.0}) {
        SCOPED_TRACE(testing::Message() << "fn " << fn);
        const double zeta = 0.05, wn = 2 * M_PI * fn;
        double z2 = 0, v2 = 0;
        const int steps = 2000000;
        const double u0 = std::log(20.0), u1 = std::log(2000.0), du = (u1 - u0) / steps;
        for (int i = 0; i <= steps; ++i) {
            // The ends exactly: exp(log(20)) may round below 20, outside.
            const double f = std::clamp(std::exp(u0 + i * du), 20.0, 2000.0), w = 2 * M_PI * f;
            const double weight = (i == 0 || i == steps ? 0.5 : 1.0) * du * f;
            const double h2 = g * g / (std::pow(wn * wn - w * w, 2) + std::pow(2 * zeta * wn * w, 2));
            z2 += weight * psd_level(psd, f) * h2;
            v2 += weight * w * w * psd_level(psd, f) * h2;
        }
        const RandomResponse r = random_response(psd, fn, zeta);
        EXPECT_NEAR(r.z_rms * r.z_rms / z2, 1.0, 1e-8);
        EXPECT_NEAR(r.v_rms * r.v_rms / v2, 1.0, 1e-8);
    }
}

// The rainflow damage of a long Gaussian record against the narrow-band
// closed form for its own density. The narrow-band form takes every
// up-crossing as a cycle, which a 5 % damped response nearly bears out;
// what is left is the record's own scatter, wider at b = 8 where the few
// largest peaks weigh most. Measured for these seeds: 0.92 to 1.03 at
// b = 4 and 0.83 to 1.05 at b = 8; allowed: 10 % and 25 %.
TEST(RandomVibration, RainflowDamageOfAGaussianRecordMatchesTheNarrowBandForm)
{
    const double rate = 4096, from = 20, to = 400, level = 0.02, k = 1e4, c = 1;
    const std::size_t samples = std::size_t{1} << 19;  // 128 s
    const double seconds = static_cast<double>(samples) / rate;
    const std::vector<double> fns = {50, 100, 200};
    const TestPsd psd = flat(from, to, level);
    for (unsigned seed : {1u, 2u}) {
        const std::vector<double> a = band_limited_gaussian(samples, rate, from, to, level, seed);
        for (double b : {4.0, 8.0}) {
            const CountedRun run = run_counted(a, fns, rate, k, b, c, 1);
            for (std::size_t m = 0; m < fns.size(); ++m) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << ", b " << b << ", fn " << fns[m]);
                const RandomResponse r = random_response(psd, fns[m], 0.05);
                const double ratio = run.fds.damage[m] / narrow_band_damage(r, k, b, c, seconds);
                EXPECT_NEAR(ratio, 1.0, b == 4 ? 0.1 : 0.25);
            }
        }
    }
}
