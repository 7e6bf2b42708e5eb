#include "engine/random_vibration.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/spectra.h"

namespace tarvelin {

namespace {

const double two_pi = 2 * std::atan2(0.0, -1.0);

constexpr double relative_accuracy = 1e-9;
constexpr int deepest = 40;

struct Simpson {
    double a, b, fa, fm, fb, whole;
};

double simpson_of(double a, double b, double fa, double fm, double fb)
{
    return (b - a) / 6 * (fa + 4 * fm + fb);
}

// Adaptive Simpson: halves until the two halves agree with the whole to
// the tolerance (Richardson's correction added).
double adapt(const std::function<double(double)>& f, const Simpson& s, double tolerance, int depth)
{
    const double m = (s.a + s.b) / 2;
    const double lm = (s.a + m) / 2, rm = (m + s.b) / 2;
    const double flm = f(lm), frm = f(rm);
    const double left = simpson_of(s.a, m, s.fa, flm, s.fm);
    const double right = simpson_of(m, s.b, s.fm, frm, s.fb);
    const double difference = left + right - s.whole;
    if (depth >= deepest || std::fabs(difference) <= 15 * tolerance) return left + right + difference / 15;
    return adapt(f, {s.a, m, s.fa, flm, s.fm, left}, tolerance / 2, depth + 1) +
           adapt(f, {m, s.b, s.fm, frm, s.fb, right}, tolerance / 2, depth + 1);
}

double integrate(const std::function<double(double)>& f, double a, double b, double tolerance)
{
    const double fa = f(a), fm = f((a + b) / 2), fb = f(b);
    return adapt(f, {a, b, fa, fm, fb, simpson_of(a, b, fa, fm, fb)}, tolerance, 0);
}

// Where the integrand changes its shape: the breakpoints and, around the
// resonance, points a few half-power bandwidths apart.
std::vector<double> cuts(const TestPsd& psd, double fn, double damp)
{
    std::vector<double> at;
    for (const PsdPoint& p : psd.points) at.push_back(p.freq_hz);
    const double lo = psd.points.front().freq_hz, hi = psd.points.back().freq_hz;
    const double width = std::max(damp, 1e-4);
    for (double m : {-16.0, -8.0, -4.0, -2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0}) {
        const double f = fn * std::exp(m * width);
        if (f > lo && f < hi) at.push_back(f);
    }
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    return at;
}

// The integral of g(f) df over the PSD's range, as the integral of
// g(e^u) e^u du, piece by piece: to relative_accuracy of the whole, the
// whole first estimated coarsely.
double integral_over(const TestPsd& psd, double fn, double damp, const std::function<double(double)>& g)
{
    const std::vector<double> at = cuts(psd, fn, damp);
    const std::function<double(double)> in_log = [&](double u) {
        const double f = std::exp(u);
        return g(f) * f;
    };
    double coarse = 0;
    for (std::size_t i = 1; i < at.size(); ++i)
        coarse += integrate(in_log, std::log(at[i - 1]), std::log(at[i]), HUGE_VAL);
    const double tolerance = relative_accuracy * std::fabs(coarse) / static_cast<double>(at.size());
    double sum = 0;
    for (std::size_t i = 1; i < at.size(); ++i)
        sum += integrate(in_log, std::log(at[i - 1]), std::log(at[i]), tolerance);
    return sum;
}

}  // namespace

double psd_level(const TestPsd& psd, double f)
{
    const std::vector<PsdPoint>& p = psd.points;
    if (p.empty() || f < p.front().freq_hz || f > p.back().freq_hz) return 0.0;
    std::size_t i = 1;
    while (i + 1 < p.size() && f > p[i].freq_hz) ++i;
    const PsdPoint& a = p[i - 1];
    const PsdPoint& b = p[i];
    const double slope = std::log(b.level_g2_hz / a.level_g2_hz) / std::log(b.freq_hz / a.freq_hz);
    return a.level_g2_hz * std::pow(f / a.freq_hz, slope);
}

RandomResponse random_response(const TestPsd& psd, double fn, double damp)
{
    const double wn = two_pi * fn;
    const double g2 = standard_gravity * standard_gravity;
    // |H|^2 of z per base acceleration (m/s^2), times the input's density.
    const auto z_density = [&](double f) {
        const double w = two_pi * f;
        const double real = wn * wn - w * w;
        const double imaginary = 2 * damp * wn * w;
        return psd_level(psd, f) * g2 / (real * real + imaginary * imaginary);
    };
    RandomResponse r;
    const double z2 = integral_over(psd, fn, damp, z_density);
    const double v2 = integral_over(psd, fn, damp, [&](double f) {
        const double w = two_pi * f;
        return w * w * z_density(f);
    });
    r.z_rms = std::sqrt(z2);
    r.v_rms = std::sqrt(v2);
    r.up_crossing_hz = z2 > 0 ? r.v_rms / (two_pi * r.z_rms) : 0.0;
    return r;
}

double narrow_band_damage(const RandomResponse& r, double k, double b, double c, double seconds)
{
    return r.up_crossing_hz * seconds * std::pow(std::sqrt(2.0) * k * r.z_rms, b) * std::tgamma(1 + b / 2) / c;
}

double expected_largest_peak_g(const RandomResponse& r, double fn, double seconds)
{
    const double wn = two_pi * fn;
    const double sigma = wn * wn * r.z_rms / standard_gravity;
    // Below e crossings the law no longer holds: held at its value at e.
    const double crossings = std::max(r.up_crossing_hz * seconds, std::exp(1.0));
    const double root = std::sqrt(2 * std::log(crossings));
    return sigma * (root + 0.5772156649015329 / root);
}

}  // namespace tarvelin
