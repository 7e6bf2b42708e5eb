#pragma once
#include <string>
#include <vector>

namespace tarvelin {

// A random vibration test's acceleration spectral density: breakpoints
// joined by straight lines on log-log axes, nothing outside them.
struct PsdPoint {
    double freq_hz;
    double level_g2_hz;  // one-sided, g^2/Hz
};

struct TestPsd {
    std::string file;
    std::vector<PsdPoint> points;  // ascending frequencies, at least two, levels above 0
};

// The level at f: 0 outside the breakpoints' range.
double psd_level(const TestPsd& psd, double f);

// The stationary response of the oscillator at fn (damping ratio damp) to
// a Gaussian base acceleration of that spectral density: the relative
// displacement's rms (m), the relative velocity's (m/s), and the rate of
// zero up-crossings sigma_v / (2 pi sigma_z) (Hz). The two integrals over
// the breakpoints' range are computed to 1e-9 relative (adaptive Simpson on
// log f, the range cut at every breakpoint and around the resonance).
struct RandomResponse {
    double z_rms = 0.0;
    double v_rms = 0.0;
    double up_crossing_hz = 0.0;
};

RandomResponse random_response(const TestPsd& psd, double fn, double damp);

// The narrow-band damage of s = K z over `seconds`: every up-crossing a
// cycle whose amplitude follows the Rayleigh law of the stress's rms,
// D = nu T (sqrt(2) K sigma_z)^b Gamma(1 + b/2) / C.
double narrow_band_damage(const RandomResponse& r, double k, double b, double c, double seconds);

// The expected largest peak of the pseudo-acceleration wn^2 z (G) over
// `seconds` (Davenport): sigma (sqrt(2 ln(nu T)) + 0.5772 / sqrt(2 ln(nu T)))
// for a Gaussian response of nu T up-crossings, nu T taken as e when fewer.
double expected_largest_peak_g(const RandomResponse& r, double fn, double seconds);

}  // namespace tarvelin
