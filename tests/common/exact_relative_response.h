// The relative displacement of a damped oscillator to a sampled base
// acceleration, the slow and independent way: the exact solution for an
// input running in a straight line between samples, in long double.
#pragma once

#include <cmath>
#include <vector>

namespace tarvelin {

inline constexpr long double standard_g = 9.80665L;

// The relative displacement z of the oscillator at fn (damping zeta) after
// each step, from rest, the input running in a straight line from the
// sample before (0 before the first) to each sample, then 0 for the
// ring-down's steps: each step adds to the exact free response of the
// state's distance from the particular solution of the step's ramp.
inline std::vector<double> exact_relative_response(const std::vector<double>& a, double dt, double fn,
                                                   double zeta, long long ring_down)
{
    const long double w = 2 * 3.141592653589793238462643383279502884L * fn;
    const long double h = dt;
    const long double sigma = zeta * w;
    const long double wd = w * std::sqrt(1 - static_cast<long double>(zeta) * zeta);
    const long double decay = std::exp(-sigma * h);
    const long double c = std::cos(wd * h);
    const long double s = std::sin(wd * h);
    long double z = 0, v = 0, before = 0;
    std::vector<double> out;
    const auto step = [&](long double next) {
        // a(t) = A + B t over the step; z_p = -g (A + B t) / w^2 + 2 zeta g B / w^3.
        const long double big_a = before * standard_g;
        const long double big_b = (next - before) * standard_g / h;
        const long double zp0 = -big_a / (w * w) + 2 * zeta * big_b / (w * w * w);
        const long double vp = -big_b / (w * w);
        const long double dz = z - zp0;
        const long double dv = v - vp;
        const long double c2 = (dv + sigma * dz) / wd;
        const long double free_z = decay * (dz * c + c2 * s);
        const long double free_v = decay * (dv * c - (sigma * c2 + wd * dz) * s);
        z = free_z + zp0 + vp * h;
        v = free_v + vp;
        before = next;
        out.push_back(static_cast<double>(z));
    };
    for (double x : a) step(x);
    for (long long l = 0; l < ring_down; ++l) step(0);
    return out;
}

// The ring-down's steps by the passes' rule for a grid whose lowest
// frequency is fn0 (any higher one stops at its own 1.2 periods).
inline long long ring_down_steps(double fn, double fn0, double dt)
{
    const int steps = static_cast<int>(1.2 / (fn0 * dt));
    long long last = 0;
    for (long long l = 1; l <= steps; ++l)
        if (!(1.2 / fn < static_cast<double>(l) * dt)) last = l;
    return last;
}

}  // namespace tarvelin
