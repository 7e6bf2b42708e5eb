#include "run/record_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "engine/filter_coefficients.h"
#include "engine/frequency_grid.h"

namespace tarvelin {

namespace {

// What a run's grid came out as, for the front end's warnings.
struct GridReport {
    int count = 0;
    bool stop_beyond_bound = false;  // the stop asked for lies above the grid's sr/8 bound
    double bound = 0.0;              // the last frequency the grid may reach for this record
};

// Checks each listed frequency against the bounds a starting frequency has
// for the record scanned; the failure names the first one outside them, by
// the list's file and line.
PhaseOutcome check_listed_frequencies(const RunState& run, const FrequencyList& list)
{
    for (const ListedFrequency& entry : list.entries) {
        PhaseOutcome outcome = check_start(run, entry.hz);
        if (!failed(outcome)) continue;
        outcome.file = list.file;
        outcome.line = entry.line;
        outcome.value = entry.hz;
        return outcome;
    }
    return {};
}

// Sets the bank's grid to the listed frequencies and their filter
// coefficients.
void prepare_listed_bank(const RunState& run, OscillatorBank& bank, const FrequencyList& list)
{
    bank.channel_count = static_cast<int>(list.entries.size());
    for (int m = 0; m < bank.channel_count; ++m) bank.fn[m] = list.entries[static_cast<std::size_t>(m)].hz;
    compute_filter_coefficients(bank, run.s);
    reset_channels(bank, bank.channel_count);
}

// Ends a grid built by prepare_bank at its last frequency not above stop
// (the first frequency is kept whatever the stop), and tells whether the
// stop lay beyond the grid's own end.
GridReport stop_grid(OscillatorBank& bank, std::optional<double> stop)
{
    GridReport report;
    report.count = bank.channel_count;
    if (!stop || bank.channel_count == 0) return report;
    report.bound = bank.fn[bank.channel_count - 1];
    report.stop_beyond_bound = *stop > report.bound;
    int count = 1;
    while (count < bank.channel_count && bank.fn[count] <= *stop) ++count;
    bank.channel_count = count;
    report.count = count;
    return report;
}

}  // namespace

PhaseOutcome check_start(const RunState& run, double fn0)
{
    const StartCheck check = check_starting_frequency(fn0, run.s);
    PhaseOutcome outcome;
    switch (check.verdict) {
    case StartCheck::ok:
        break;
    case StartCheck::too_high:
        outcome.failure = RunFailure::start_too_high;
        outcome.high = check.limit;
        break;
    case StartCheck::not_positive:
        outcome.failure = RunFailure::start_not_positive;
        outcome.low = check.limit;
        break;
    case StartCheck::too_low_for_residual:
        outcome.failure = RunFailure::start_too_low_for_residual;
        outcome.low = check.limit;
        break;
    }
    return outcome;
}

bool prepare_bank(const RunState& run, OscillatorBank& bank, double fn0)
{
    return prepare_bank(run, bank, fn0, run.s.sr / 8);
}

bool prepare_bank(const RunState& run, OscillatorBank& bank, double fn0, double limit)
{
    bank.fn[0] = fn0;
    const bool complete = build_frequency_grid(bank, run.s, limit);
    compute_filter_coefficients(bank, run.s);
    reset_channels(bank, bank.channel_count);
    return complete;
}

PhaseOutcome check_grid(const RunState& run, const RecordChoices& settings)
{
    if (!settings.frequencies.entries.empty()) return check_listed_frequencies(run, settings.frequencies);
    return check_start(run, settings.start);
}

PreparedGrid prepare_grid(const RunState& run, OscillatorBank& bank, const RecordChoices& settings)
{
    PreparedGrid prepared;
    if (!settings.frequencies.entries.empty()) {
        prepare_listed_bank(run, bank, settings.frequencies);
        prepared.count = bank.channel_count;
        return prepared;
    }
    // A full grid goes on, as the dialogue does after its warning.
    bool complete = prepare_bank(run, bank, settings.start);
    const double classic_end = bank.fn[bank.channel_count - 1];
    std::optional<double> stop = settings.stop;
    const double half_rate = run.s.sr / 2;
    if (complete && stop && *stop > classic_end) {
        complete = prepare_bank(run, bank, settings.start, std::min(*stop, half_rate));
        stop = std::min(*stop, half_rate);
    }
    const GridReport report = stop_grid(bank, stop);
    prepared.count = report.count;
    prepared.complete = complete;
    prepared.half_rate = half_rate;
    prepared.beyond_classic_end = bank.fn[report.count - 1] > classic_end;
    if (report.stop_beyond_bound) {
        prepared.limit = PreparedGrid::stop_beyond_end;
        prepared.end_hz = report.bound;
    } else if (complete && settings.stop && *settings.stop > half_rate) {
        prepared.limit = PreparedGrid::stop_beyond_half_rate;
        prepared.end_hz = bank.fn[report.count - 1];
    } else if (!complete && report.count == max_channels) {
        prepared.limit = PreparedGrid::full;
        prepared.end_hz = bank.fn[max_channels - 1];
    }
    return prepared;
}

int points_per_cycle_factor(const OscillatorBank& bank, double points_per_cycle, double record_rate)
{
    double top = 0.0;
    for (int m = 0; m < bank.channel_count; ++m) top = std::max(top, bank.fn[m]);
    return upsampling_factor(points_per_cycle, top, record_rate);
}

PhaseOutcome upsample_timing(RunState& run, OscillatorBank& bank, int factor)
{
    if (factor == 1) return {};  // the record as read already has the points asked for
    const double samples = static_cast<double>(run.s.total_samples - 1) * factor + 1;
    PhaseOutcome outcome;
    if (samples > 4294967295.0) {
        outcome.failure = RunFailure::too_many_points;
        return outcome;
    }
    if (!set_record_timing(run.s, static_cast<std::uint32_t>(samples), run.s.t_start, run.s.t_end)) {
        outcome.failure = RunFailure::count_error;
        return outcome;
    }
    outcome = check_start(run, bank.fn[0]);
    if (failed(outcome)) return outcome;
    compute_filter_coefficients(bank, run.s);
    reset_channels(bank, bank.channel_count);
    return outcome;
}

}  // namespace tarvelin
