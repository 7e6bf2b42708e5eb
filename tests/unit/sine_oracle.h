// The exact response of a single-degree-of-freedom oscillator to a sine
// burst, in closed form, as the reference for the peaks an upsampled run
// recovers between a record's samples.
//
// With z the relative displacement of the mass and a(t) the base
// acceleration,
//     z'' + 2 zeta wn z' + wn^2 z = -a(t),   y = -2 zeta wn z' - wn^2 z,
// y being the absolute acceleration of the mass. The burst is
//     a(t) = A sin(W (t - t0))   for t0 <= t <= t0 + cycles 2 pi / W,
// zero before and after, so that it starts and ends at zero with no jump.
// While it lasts, z = z_p + w: the steady part z_p = Im(Z e^(i W (t - t0)))
// with Z = -A / (wn^2 - W^2 + 2 i zeta wn W), and a free part w that starts
// from -z_p(t0), -z_p'(t0) (the mass is at rest at t0). With s = zeta wn and
// wd = wn sqrt(1 - zeta^2), a free motion from w0, w0' is
//     w(t)  = e^(-s t) [w0 cos(wd t) + (w0' + s w0) / wd sin(wd t)]
//     w'(t) = e^(-s t) [w0' cos(wd t) - (s w0' + wn^2 w0) / wd sin(wd t)]
// and after the burst the whole motion is free from its state at the end.
// The extremes of y are found on a fine grid of times and then pinned down
// by a golden-section search around each. All in long double.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>

namespace sine_oracle {

struct Peaks {
    double pos;  // largest y, never below 0
    double neg;  // magnitude of the most negative y, never below 0
};

class SineBurst {
public:
    SineBurst(double amplitude, double frequency, double t0, int cycles, double fn, double damp)
        : a_(amplitude),
          w_(2.0L * pi() * frequency),
          t0_(t0),
          t1_(t0 + cycles / static_cast<long double>(frequency)),
          wn_(2.0L * pi() * fn),
          s_(damp * wn_),
          wd_(wn_ * std::sqrt(1.0L - static_cast<long double>(damp) * damp))
    {
        z_ = -a_ / std::complex<long double>(wn_ * wn_ - w_ * w_, 2.0L * s_ * w_);
        steady(t0_, z0_, v0_);
        z0_ = -z0_;
        v0_ = -v0_;
        long double zp = 0, vp = 0, zw = 0, vw = 0;
        steady(t1_, zp, vp);
        free(z0_, v0_, t1_ - t0_, zw, vw);
        z1_ = zp + zw;
        v1_ = vp + vw;
    }

    // The absolute acceleration at time t.
    long double y(long double t) const
    {
        long double z = 0, v = 0;
        if (t <= t0_) return 0;
        if (t <= t1_) {
            long double zp = 0, vp = 0;
            steady(t, zp, vp);
            free(z0_, v0_, t - t0_, z, v);
            z += zp;
            v += vp;
        } else {
            free(z1_, v1_, t - t1_, z, v);
        }
        return -2.0L * s_ * v - wn_ * wn_ * z;
    }

    // The extremes of y from the burst's start to t_end.
    Peaks peaks(double t_end) const
    {
        const long double period = 2.0L * pi() / std::max(w_, wn_);
        const long double h = period / 400;
        long double hi = 0, lo = 0;
        long double before = y(t0_), now = y(t0_ + h);
        for (long double t = t0_ + h; t < t_end; t += h) {
            const long double after = y(t + h);
            if (now >= before && now >= after) hi = std::max(hi, refine(t - h, t + h, 1));
            if (now <= before && now <= after) lo = std::min(lo, -refine(t - h, t + h, -1));
            before = now;
            now = after;
        }
        return {static_cast<double>(hi), static_cast<double>(-lo)};
    }

private:
    static long double pi() { return std::acos(-1.0L); }

    void steady(long double t, long double& z, long double& v) const
    {
        const std::complex<long double> e = std::polar(1.0L, w_ * (t - t0_));
        z = std::imag(z_ * e);
        v = std::imag(std::complex<long double>(0, w_) * z_ * e);
    }

    void free(long double z0, long double v0, long double t, long double& z, long double& v) const
    {
        const long double e = std::exp(-s_ * t), c = std::cos(wd_ * t), sn = std::sin(wd_ * t);
        z = e * (z0 * c + (v0 + s_ * z0) / wd_ * sn);
        v = e * (v0 * c - (s_ * v0 + wn_ * wn_ * z0) / wd_ * sn);
    }

    // The largest of sign * y between a and b, where it has one maximum.
    long double refine(long double a, long double b, int sign) const
    {
        const long double g = (std::sqrt(5.0L) - 1) / 2;
        for (int i = 0; i < 100; ++i) {
            const long double c = b - g * (b - a), d = a + g * (b - a);
            if (sign * y(c) > sign * y(d))
                b = d;
            else
                a = c;
        }
        return sign * y((a + b) / 2);
    }

    long double a_, w_, t0_, t1_, wn_, s_, wd_;
    std::complex<long double> z_;
    long double z0_ = 0, v0_ = 0, z1_ = 0, v1_ = 0;
};

}  // namespace sine_oracle
