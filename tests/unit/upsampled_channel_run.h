// One natural frequency run through the engine on a record held in memory,
// upsampled first as --points-per-cycle does (factor 1: as read), with full
// precision kept in the peaks.
#pragma once

#include <memory>
#include <vector>

#include "results/run_settings.h"
#include "engine/filter_coefficients.h"
#include "engine/oscillator_bank.h"
#include "engine/response_passes.h"
#include "input/band_limited_upsampler.h"

struct UpsampledPeaks {
    double pos;  // largest response
    double neg;  // magnitude of the most negative one
};

// x[k] is sampled at k * dt.
inline UpsampledPeaks run_upsampled_channel(const std::vector<double>& x, double dt, int factor, double fn,
                                            double damp)
{
    using namespace tarvelin;
    auto bank = std::make_unique<OscillatorBank>();
    reset_bank(*bank);
    RunSettings settings;
    settings.damp = damp;
    settings.dt = dt / factor;
    settings.sr = 1.0 / settings.dt;
    settings.b = 1.0;
    bank->fn[0] = fn;
    bank->channel_count = 1;
    compute_filter_coefficients(*bank, settings);

    const UpsamplingFilter filter = upsampling_filter(factor);
    std::size_t next = 0;
    UpsampledStream stream(filter, settings.dt, [&](double* times, double* values, int most) {
        int got = 0;
        for (; got < most && next < x.size(); ++got, ++next) {
            times[got] = static_cast<double>(next) * dt;
            values[got] = x[next];
        }
        return got;
    });
    double ts[256], xs[256];
    for (int got; (got = stream.read(ts, xs, 256)) > 0;) {
        for (int k = 0; k < got; ++k) step_channel(*bank, 0, xs[k], ts[k], settings.b);
        settings.t_end = ts[got - 1];
    }
    residual_pass(*bank, settings);
    return {bank->pos_srs[0], -bank->neg_srs[0]};
}
