// The worst error of the absolute spectrum at the grid's highest frequency,
// with and without --points-per-cycle, against the exact continuous-time
// response: the table in README.md.
//
// Each row runs one natural frequency fn through the engine on sine bursts
// at fn (40 cycles, starting and ending at zero, amplitude 1 G) sampled at
// a rate sr, the burst's start swept over 100 offsets within one sample
// step, and keeps the worst relative error of the positive and negative
// peaks against the closed-form response (tests/unit/sine_oracle.h).
//
// Usage: upsampling_error_table [DAMPING]   (default 0.05, Q = 10)

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/frequency_grid.h"
#include "tests/unit/sine_oracle.h"
#include "tests/unit/upsampled_channel_run.h"

namespace {

struct Row {
    double fn_over_sr;   // the natural frequency as a fraction of the record's rate
    double points;       // --points-per-cycle, 0 for none
};

const Row rows[] = {{0.25, 0}, {0.125, 0}, {0.25, 8}, {0.2, 10}, {0.3, 10}, {0.25, 12},
                    {0.25, 16}, {0.25, 20}, {0.4, 10}, {0.4, 20}, {0.45, 20}};

struct Worst {
    double low = 0.0;   // the most the spectrum reads below the reference (a fraction, >= 0)
    double high = 0.0;  // the most above it
};

void keep(Worst& worst, double value, double reference)
{
    const double error = (value - reference) / reference;
    if (-error > worst.low) worst.low = -error;
    if (error > worst.high) worst.high = error;
}

Worst worst_error(double fn, int factor, double damp)
{
    const double sr = 1.0, dt = 1.0;  // in units of the record's step
    const int cycles = 40;
    Worst worst;
    const int offsets = 100;
    for (int k = 0; k < offsets; ++k) {
        const double t0 = 8 * dt + dt * k / offsets;
        const double t1 = t0 + cycles / fn;
        const std::size_t samples = static_cast<std::size_t>(std::ceil((t1 + 3 / fn) * sr));
        std::vector<double> x(samples, 0.0);
        for (std::size_t n = 0; n < samples; ++n) {
            const double t = static_cast<double>(n) * dt;
            if (t > t0 && t < t1) x[n] = std::sin(2 * std::acos(-1.0) * fn * (t - t0));
        }
        const UpsampledPeaks run = run_upsampled_channel(x, dt, factor, fn, damp);
        const double t_end = (samples - 1) * dt + 1.2 / fn;
        const sine_oracle::Peaks exact = sine_oracle::SineBurst(1.0, fn, t0, cycles, fn, damp).peaks(t_end);
        keep(worst, run.pos, exact.pos);
        keep(worst, run.neg, exact.neg);
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv)
{
    const double damp = argc > 1 ? std::atof(argv[1]) : 0.05;
    std::printf("| fn / sr | --points-per-cycle | factor L | samples per cycle | worst low %% | worst high %% "
                "| expected %% |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        const int factor = row.points > 0 ? tarvelin::upsampling_factor(row.points, row.fn_over_sr, 1.0) : 1;
        const double points = factor / row.fn_over_sr;
        const Worst worst = worst_error(row.fn_over_sr, factor, damp);
        char asked[16] = "none";
        if (row.points > 0) std::snprintf(asked, sizeof asked, "%g", row.points);
        std::printf("| %g | %s | %d | %g | %.2f | %.2f | %.2f |\n", row.fn_over_sr, asked, factor, points,
                    100 * worst.low, 100 * worst.high, 100 * tarvelin::expected_peak_error(points));
    }
    return 0;
}
