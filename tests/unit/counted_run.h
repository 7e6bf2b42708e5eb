// A record in memory through the engine's passes, as a run makes them,
// with the fatigue damage counter taking z's turning points from them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/fatigue_damage.h"
#include "engine/filter_coefficients.h"
#include "engine/response_passes.h"

namespace tarvelin {

struct CountedRun {
    std::unique_ptr<OscillatorBank> bank = std::make_unique<OscillatorBank>();
    std::unique_ptr<FatigueDamageCounter> counter;
    FatigueDamageSpectrum fds;
};

// The passes a record's run makes, its samples handed over in uneven
// blocks so that the input before each block's first sample is carried.
inline CountedRun run_counted(const std::vector<double>& a, const std::vector<double>& fns, double rate, double k,
                       double b, double c, int threads)
{
    CountedRun run;
    OscillatorBank& bank = *run.bank;
    reset_bank(bank);
    StepSettings settings;
    settings.damp = 0.05;
    settings.dt = 1 / rate;
    settings.sr = rate;
    settings.b = b;
    settings.spectra.fds = true;
    for (std::size_t m = 0; m < fns.size(); ++m) bank.fn[m] = fns[m];
    bank.channel_count = static_cast<int>(fns.size());
    compute_filter_coefficients(bank, settings);
    run.counter = std::make_unique<FatigueDamageCounter>(bank, k, b);
    PassOptions options;
    options.threads = threads;
    options.consumers.push_back(run.counter.get());
    std::size_t next = 0;
    const ReadBlock read = [&](SampleBlock& block, int most) {
        const int count = static_cast<int>(std::min<std::size_t>({a.size() - next, 777, static_cast<std::size_t>(most)}));
        for (int i = 0; i < count; ++i) {
            block.xs[i] = a[next + i];
            block.ts[i] = static_cast<double>(next + i) / rate;
        }
        next += static_cast<std::size_t>(count);
        block.count = count;
    };
    EXPECT_TRUE(primary_pass(read, bank, settings, options));
    residual_pass(bank, settings, options);
    run.counter->finish();
    run.fds = run.counter->spectrum(c);
    return run;
}

}  // namespace tarvelin
