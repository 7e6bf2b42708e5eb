#include "engine/half_sine_fit.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace tarvelin {

namespace {

const double pi = std::acos(-1.0);

// The relative displacement z of an oscillator (natural angular frequency
// w, damping ratio zeta) at rest, under the base acceleration sin(W t) for
// 0 <= t <= 1, W = pi: z'' + 2 zeta w z' + w^2 z = -sin(W t). The forced
// part is R sin(W t + phase); the free part, which starts the sum at rest,
// decays as exp(-zeta w t) and turns at the damped frequency wd. Where the
// forcing meets an undamped resonance (the denominator within about the
// square root of the rounding unit of zero) the resonant limit stands in,
// -(sin W t - W t cos W t) / (2 W^2), off by at most that share.
class HalfSineResponse {
public:
    HalfSineResponse(double w, double zeta) : w_(w), zeta_(zeta), wd_(w * std::sqrt(1 - zeta * zeta))
    {
        const std::complex<double> denominator(w * w - W * W, 2 * zeta * w * W);
        resonant_ = std::abs(denominator) < 1.5e-8 * W * W;
        if (resonant_) return;
        const std::complex<double> k = -1.0 / denominator;
        forced_sin_ = k.real();
        forced_cos_ = k.imag();
        c1_ = -k.imag();
        c2_ = (zeta * w * c1_ - W * k.real()) / wd_;
        forced_ = std::hypot(forced_sin_, forced_cos_);
        phase_ = std::atan2(forced_cos_, forced_sin_);
        free_ = std::hypot(c1_, c2_);
    }

    double z(double t) const
    {
        if (resonant_) return -(std::sin(W * t) - W * t * std::cos(W * t)) / (2 * W * W);
        return forced_sin_ * std::sin(W * t) + forced_cos_ * std::cos(W * t) +
               std::exp(-zeta_ * w_ * t) * (c1_ * std::cos(wd_ * t) + c2_ * std::sin(wd_ * t));
    }

    double velocity(double t) const
    {
        if (resonant_) return -(W * t * std::sin(W * t)) / 2 / W;
        const double decay = std::exp(-zeta_ * w_ * t);
        return W * (forced_sin_ * std::cos(W * t) - forced_cos_ * std::sin(W * t)) +
               decay * ((-zeta_ * w_ * c1_ + wd_ * c2_) * std::cos(wd_ * t) +
                        (-zeta_ * w_ * c2_ - wd_ * c1_) * std::sin(wd_ * t));
    }

    // The largest |z| over [a, b] may exceed best only where the forced
    // part's largest magnitude there and the free part's envelope at a
    // together do.
    bool may_exceed(double a, double b, double best) const
    {
        if (resonant_) return true;
        // |sin| reaches 1 on [W a + phase, W b + phase] when a crest lies within.
        const double first_crest = std::ceil((W * a + phase_ - pi / 2) / pi);
        const double reach = first_crest * pi + pi / 2 <= W * b + phase_
                                 ? forced_
                                 : forced_ * std::max(std::fabs(std::sin(W * a + phase_)),
                                                      std::fabs(std::sin(W * b + phase_)));
        return reach + std::exp(-zeta_ * w_ * a) * free_ > best;
    }

    double w() const { return w_; }
    double zeta() const { return zeta_; }
    double wd() const { return wd_; }

    static constexpr double W = 3.14159265358979323846;

private:
    double w_, zeta_, wd_;
    bool resonant_ = false;
    double forced_sin_ = 0, forced_cos_ = 0, c1_ = 0, c2_ = 0;
    double forced_ = 0, phase_ = 0, free_ = 0;  // the forced part's amplitude and phase, the free part's amplitude
};

// The turning point of z within [a, b], where its velocity changes sign,
// by bisection to the last bit.
double turning_point(const HalfSineResponse& r, double a, double b)
{
    double va = r.velocity(a);
    for (int i = 0; i < 200 && b - a > 0; ++i) {
        const double m = a + (b - a) / 2;
        if (m <= a || m >= b) break;
        const double vm = r.velocity(m);
        if ((vm > 0) == (va > 0)) {
            a = m;
            va = vm;
        } else {
            b = m;
        }
    }
    return a + (b - a) / 2;
}

// The largest |z| over the pulse: a sixteenth of the faster of the two
// periods at a time, where z turns at most once; a stretch that cannot
// hold more than the largest found so far is passed over unread.
double largest_during_pulse(const HalfSineResponse& r)
{
    const double fastest = std::max(r.wd(), HalfSineResponse::W);
    const int stretches = static_cast<int>(std::ceil(fastest / (2 * pi))) * 16 + 16;
    const double width = 1.0 / stretches;
    double best = std::max(std::fabs(r.z(0.5)), std::fabs(r.z(1.0)));
    bool known = false;  // whether v0 holds the velocity at the stretch's start
    double v0 = 0.0;
    for (int k = 0; k < stretches; ++k) {
        const double a = k * width;
        const double b = k + 1 == stretches ? 1.0 : (k + 1) * width;
        if (!r.may_exceed(a, b, best)) {
            known = false;
            continue;
        }
        if (!known) v0 = r.velocity(a);
        const double v1 = r.velocity(b);
        if ((v0 > 0 && v1 <= 0) || (v0 < 0 && v1 >= 0))
            best = std::max(best, std::fabs(r.z(turning_point(r, a, b))));
        v0 = v1;
        known = true;
    }
    return best;
}

// The largest |z| after the pulse: free vibration from z1 and v1, whose
// turning points come every half damped period with magnitudes shrinking,
// so the first one (or the start) is the largest.
double largest_after_pulse(double w, double zeta, double wd, double z1, double v1)
{
    const double b = (v1 + zeta * w * z1) / wd;
    // z'(s) is proportional to v1 cos(wd s) - (zeta w b + wd z1) sin(wd s).
    const double alpha = std::atan2(-(zeta * w * b + wd * z1), v1);
    double x = std::fmod(alpha + pi / 2, pi);
    if (x < 0) x += pi;
    const double s = x / wd;
    const double at_turn = std::exp(-zeta * w * s) * (z1 * std::cos(wd * s) + b * std::sin(wd * s));
    return std::max(std::fabs(z1), std::fabs(at_turn));
}

// The largest over-test a duration needs: the amplitude each frequency asks
// for (pv / (T shape)), the largest over the smallest. lowest: where the
// smallest is.
double overtest_for(const std::vector<double>& fn, const std::vector<double>& pv, double damp, double duration,
                    double& amplitude, std::size_t& lowest)
{
    double high = 0.0;
    double low = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < fn.size(); ++i) {
        const double asked = pv[i] / (duration * half_sine_pv_shape(fn[i] * duration, damp));
        high = std::max(high, asked);
        if (asked < low) {
            low = asked;
            lowest = i;
        }
    }
    amplitude = high;
    return high / low;
}

}  // namespace

double half_sine_pv_shape(double u, double damp)
{
    const double w = 2 * pi * u;
    const HalfSineResponse r(w, damp);
    const double during = largest_during_pulse(r);
    const double after = largest_after_pulse(w, damp, r.wd(), r.z(1.0), r.velocity(1.0));
    return w * std::max(during, after);
}

std::optional<HalfSineFit> fit_half_sine(const std::vector<double>& fn, const std::vector<double>& pv, double damp)
{
    std::vector<double> f, v;
    for (std::size_t i = 0; i < fn.size() && i < pv.size(); ++i)
        if (pv[i] > 0 && fn[i] > 0 && std::isfinite(pv[i])) {
            f.push_back(fn[i]);
            v.push_back(pv[i]);
        }
    if (f.empty()) return std::nullopt;
    const double f_min = *std::min_element(f.begin(), f.end());
    const double f_max = *std::max_element(f.begin(), f.end());
    // From a pulse short against every period (the plateau alone) to one
    // long against the lowest; never so long that the shape's work on the
    // highest frequency grows past a few thousand of its periods.
    const double shortest = 0.01 / f_max;
    const double longest = std::min(20 / f_min, 2000 / f_max);
    const int per_decade = 12;
    const int count = std::max(2, static_cast<int>(std::ceil(std::log10(longest / shortest) * per_decade)) + 1);
    const double ratio = std::pow(longest / shortest, 1.0 / (count - 1));

    double amplitude = 0;
    std::size_t lowest = 0;
    int best = 0;
    double best_overtest = std::numeric_limits<double>::infinity();
    for (int k = 0; k < count; ++k) {
        const double t = shortest * std::pow(ratio, k);
        const double o = overtest_for(f, v, damp, t, amplitude, lowest);
        if (o < best_overtest) {
            best_overtest = o;
            best = k;
        }
    }
    // Golden-section search between the best duration's neighbours, on a
    // log scale.
    double a = std::log(shortest * std::pow(ratio, std::max(0, best - 1)));
    double b = std::log(shortest * std::pow(ratio, std::min(count - 1, best + 1)));
    const double g = (std::sqrt(5.0) - 1) / 2;
    double c = b - g * (b - a), d = a + g * (b - a);
    double oc = overtest_for(f, v, damp, std::exp(c), amplitude, lowest);
    double od = overtest_for(f, v, damp, std::exp(d), amplitude, lowest);
    for (int i = 0; i < 80 && b - a > 1e-12; ++i) {
        if (oc <= od) {
            b = d;
            d = c;
            od = oc;
            c = b - g * (b - a);
            oc = overtest_for(f, v, damp, std::exp(c), amplitude, lowest);
        } else {
            a = c;
            c = d;
            oc = od;
            d = a + g * (b - a);
            od = overtest_for(f, v, damp, std::exp(d), amplitude, lowest);
        }
    }
    HalfSineFit fit;
    fit.duration = std::exp(oc <= od ? c : d);
    fit.max_overtest = overtest_for(f, v, damp, fit.duration, fit.amplitude, lowest);
    if (fit.max_overtest > best_overtest) {
        fit.duration = shortest * std::pow(ratio, best);
        fit.max_overtest = overtest_for(f, v, damp, fit.duration, fit.amplitude, lowest);
    }
    fit.max_overtest_hz = f[lowest];
    return fit;
}

bool half_sine_duration_determined(double lowest_fn, double duration)
{
    return lowest_fn * duration <= 0.2;
}

}  // namespace tarvelin
