#include "engine/response_passes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/bank_kernel.h"

namespace tarvelin {

bool primary_pass(const ReadBlock& read, OscillatorBank& bank, StepSettings& settings, const PassOptions& options)
{
    settings.total_samples = 0;
    const BlockDone done = [&](const SampleBlock& block, const std::vector<BankShare>&) {
        settings.total_samples += static_cast<std::uint32_t>(block.count);
        settings.t_end = block.ts[block.count - 1];
        if (options.samples_done) options.samples_done->fetch_add(static_cast<std::uint64_t>(block.count));
    };
    const PassConsumers consumers(settings.b, options.consumers);
    if (!consumers.others()) return step_bank_over_blocks(bank, consumers, options.threads, read, done);
    // The first block is read before any is stepped.
    bool started = false;
    const ReadBlock read_and_start = [&](SampleBlock& block, int most) {
        read(block, most);
        if (started || block.count <= 0) return;
        started = true;
        consumers.first_input(block.xs[0]);
    };
    return step_bank_over_blocks(bank, consumers, options.threads, read_and_start, done);
}

int residual_step_count(const OscillatorBank& bank, const StepSettings& settings)
{
    return static_cast<std::int32_t>(residual_periods / (bank.fn[0] * settings.dt));
}

namespace {

// The first residual step l (from 1 up to steps + 1) at which a channel's
// ring-down is over, residual_periods / fn < l * dt. The test is monotone in
// l, so a bisection finds it with the very products the plain loop forms.
long long first_step_over(double fn, double dt, int steps)
{
    const double ring = residual_periods / fn;
    long long lo = 1;
    long long hi = static_cast<long long>(steps) + 1;
    while (lo < hi) {
        long long mid = lo + (hi - lo) / 2;
        double s = static_cast<double>(mid) * dt;
        if (ring < s)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Steps channels first to last-1 of a ring-down: channel m takes steps 1 to
// last_step[m], which never grows with m, all with zero input. Step l is
// the run's sample total_samples + l - 1.
void ring_down(OscillatorBank& bank, ChannelRange range, const long long* last_step, const StepSettings& settings,
               const PassConsumers& consumers)
{
    if (range.first >= range.last) return;
    const BlockStep step_block = chosen_block_step();
    alignas(64) double xs[block_samples] = {};
    alignas(64) double ts[block_samples];
    const long long longest = last_step[range.first];
    for (long long l0 = 1; l0 <= longest; l0 += block_samples) {
        const long long l1 = std::min(l0 + block_samples - 1, longest);
        for (long long l = l0; l <= l1; ++l) {
            double s = static_cast<double>(l) * settings.dt;
            ts[l - l0] = settings.t_end + s;
        }
        // Channels ringing through the whole block, then those that stop in it.
        int full = range.first;
        while (full < range.last && last_step[full] >= l1) ++full;
        const long long first_sample = static_cast<long long>(settings.total_samples) + l0 - 1;
        step_block(bank, range.first, full, xs, ts, static_cast<int>(l1 - l0 + 1), consumers, first_sample);
        int end = full;
        while (end < range.last && last_step[end] >= l0) ++end;
        // Those stop the sooner the higher they lie: so in stages, all that
        // still ring up to the next one's last step, together, and each
        // channel still takes its steps in order.
        long long done = l0 - 1;
        while (end > full) {
            const long long until = last_step[end - 1];
            step_block(bank, full, end, xs + (done + 1 - l0), ts + (done + 1 - l0), static_cast<int>(until - done),
                       consumers, first_sample + (done + 1 - l0));
            done = until;
            while (end > full && last_step[end - 1] <= done) --end;
        }
    }
}

}  // namespace

// At step l the channels are stepped in ascending order until the first one
// whose ring-down is over; that channel ends the step for every channel above
// it, even one of lower frequency when the grid has equal or falling values.
// So channel m takes steps 1 to last_step[m], the smallest "over" step of
// channels 0..m less one, which never grows with m. Channels being
// independent, each can then take its steps in blocks, and the threads share
// them by ranges of channels weighed by their steps.
std::vector<long long> residual_last_steps(const OscillatorBank& bank, const StepSettings& settings)
{
    const int steps = residual_step_count(bank, settings);
    const int count = bank.channel_count;
    // 64-bit: a run may take 2^31 - 1 steps, and "one past the last" must fit.
    std::vector<long long> last_step(static_cast<std::size_t>(count), 0);
    if (steps < 1) return last_step;
    long long over = static_cast<long long>(steps) + 1;
    for (int m = 0; m < count; ++m) {
        over = std::min(over, first_step_over(bank.fn[m], settings.dt, steps));
        last_step[m] = over - 1;
    }
    return last_step;
}

void residual_pass(OscillatorBank& bank, const StepSettings& settings, const PassOptions& options)
{
    const int steps = residual_step_count(bank, settings);
    if (steps < 1) return;
    const int count = bank.channel_count;
    const std::vector<long long> last_step = residual_last_steps(bank, settings);
    std::vector<double> cost(static_cast<std::size_t>(count));
    for (int m = 0; m < count; ++m) cost[m] = static_cast<double>(last_step[m]);
    const PassConsumers consumers(settings.b, options.consumers);
    share_channels(options.threads, cost.data(), count, [&](ChannelRange range) {
        ring_down(bank, range, last_step.data(), settings, consumers);
        consumers.block_done(bank, range);
    });
}

}  // namespace tarvelin
