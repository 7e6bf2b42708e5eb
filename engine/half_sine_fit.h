#pragma once
#include <optional>
#include <vector>

namespace tarvelin {

// The equivalent half-sine of a shock: the pulse a(t) = A sin(pi t / T),
// 0 <= t <= T, whose pseudo-velocity spectrum is at least a record's at
// every natural frequency of its grid, with the smallest largest over-test.
//
// A half-sine's pseudo-velocity spectrum (2 pi f times the largest |z| of
// the relative displacement, primary and residual) is A T times one
// function of f T for a given damping (half_sine_pv_shape): z scales with
// A T^2 and time with T. The shape is computed from the closed-form
// response (see half_sine_fit.cpp), so the fit needs no oscillator run and
// a pulse of the fitted A and T reaches at least the record's spectrum at
// every grid frequency to the shape's accuracy, about 1e-13 relative.

// PV / (A T) for a pulse of amplitude A (m/s^2) and duration T (s) at
// natural frequency f, u = f T > 0, damping ratio in [0, 1).
double half_sine_pv_shape(double u, double damp);

struct HalfSineFit {
    double amplitude = 0.0;     // m/s^2
    double duration = 0.0;      // s
    double max_overtest = 1.0;  // the pulse's spectrum over the record's, at its largest
    double max_overtest_hz = 0.0;
};

// The fit to a record's absolute pseudo-velocity spectrum pv (m/s) at
// natural frequencies fn (Hz). Frequencies where pv is not positive hold
// nothing to envelope and are left out; none: no fit.
std::optional<HalfSineFit> fit_half_sine(const std::vector<double>& fn, const std::vector<double>& pv, double damp);

// Whether the grid reaches low enough for the duration to be well
// determined: its lowest frequency at most a fifth of 1/T, where a
// half-sine's spectrum is within 4 % of its low-frequency plateau (the
// velocity change 2AT/pi when undamped). Above it the grid sees only the
// pulse's knee and its fall, which trade A against T.
bool half_sine_duration_determined(double lowest_fn, double duration);

}  // namespace tarvelin
