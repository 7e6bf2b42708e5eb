#include "engine/frequency_grid.h"

#include <cmath>

namespace tarvelin {

bool build_frequency_grid(OscillatorBank& bank, const StepSettings& settings)
{
    return build_frequency_grid(bank, settings, settings.sr / 8);
}

bool build_frequency_grid(OscillatorBank& bank, const StepSettings& settings, double limit)
{
    double* fn = bank.fn;
    for (int k = 1; k < max_channels; ++k) {
        // Each octave step is taken afresh from fn[0] with the double nearest
        // to 1/N (for N = 12 the very constant 0.08333333333333333 the
        // classic grid has always used), so every Nth frequency is an exact
        // octave; the bandwidth steps are a running sum.
        if (settings.spacing == Spacing::twelfth_octave)
            fn[k] = std::pow(2.0, k * (1.0 / settings.octave_fraction)) * fn[0];
        else
            fn[k] = fn[k - 1] + settings.bandwidth;
        if (fn[k] > limit) {
            bank.channel_count = k + 1;
            return true;
        }
    }
    bank.channel_count = max_channels;
    return false;
}

double expected_peak_error(double samples_per_cycle)
{
    const double half_step = pi / samples_per_cycle;
    const double sinc = std::sin(half_step) / half_step;
    return 1 - std::cos(half_step) * (sinc * sinc);
}

StartCheck check_starting_frequency(double fn0, const StepSettings& settings)
{
    if (!(fn0 < 0.25 * settings.sr)) return {StartCheck::too_high, 0.25 * settings.sr};
    if (!(fn0 > 1e-20)) return {StartCheck::not_positive, 1e-20};
    if (residual_periods / (fn0 * settings.dt) >= 2147483648.0)
        return {StartCheck::too_low_for_residual, residual_periods / (2147483648.0 * settings.dt)};
    return {};
}

}  // namespace tarvelin
