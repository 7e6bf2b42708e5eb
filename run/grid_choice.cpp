/*
 * Sets up a bank from a list of natural frequencies and cuts a grid at a stop frequency.
 * prepare_listed_bank checks nothing itself and takes the listed values as they are, so
 * check_listed_frequencies is what turns a bad entry into a failure.
 */
#include "run/grid_choice.h"

#include "engine/filter_coefficients.h"
#include "run/record_phases.h"

namespace tarvelin {

RunOutcome check_listed_frequencies(const RecordRun& run, const FrequencyList& list)
{
    for (const ListedFrequency& entry : list.entries) {
        RunOutcome outcome = check_start(run, entry.hz);
        if (!failed(outcome)) continue;
        // The first failing entry ends the check. The list's file, its line and its value are
        // added so that the message can point at that entry.
        outcome.file = list.file;
        outcome.line = entry.line;
        outcome.value = entry.hz;
        return outcome;
    }
    return {};
}

void prepare_listed_bank(const RecordRun& run, OscillatorBank& bank, const FrequencyList& list)
{
    bank.channel_count = static_cast<int>(list.entries.size());
    for (int m = 0; m < bank.channel_count; ++m) bank.fn[m] = list.entries[static_cast<std::size_t>(m)].hz;
    compute_filter_coefficients(bank, run.s);
    reset_channels(bank, bank.channel_count);
}

GridReport stop_grid(OscillatorBank& bank, std::optional<double> stop)
{
    GridReport report;
    report.count = bank.channel_count;
    if (!stop || bank.channel_count == 0) return report;
    report.bound = bank.fn[bank.channel_count - 1];
    // The stop is only reported as lying beyond the highest frequency; the grid is not extended to
    // reach it.
    report.stop_beyond_bound = *stop > report.bound;
    // The first channel is always kept, and the count stops at the first frequency above the stop.
    // For example, with fn 10, 20, 40 and a stop of 25, two channels are kept; with a stop of 5,
    // one is kept.
    int count = 1;
    while (count < bank.channel_count && bank.fn[count] <= *stop) ++count;
    bank.channel_count = count;
    report.count = count;
    return report;
}

}  // namespace tarvelin
