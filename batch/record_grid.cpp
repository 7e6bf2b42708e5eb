/*
 * Chooses and sets up the natural frequencies a record is run at: a non-empty list given with the
 * options takes precedence, otherwise the grid grows from the starting frequency and is cut at the
 * stop. check_grid validates before the bank is touched, and prepare_grid then fills the bank and
 * gathers the warnings for the record's summary line.
 */
#include "batch/record_grid.h"

#include "platform/format.h"
#include "results/shortest_number.h"

namespace tarvelin {

RunOutcome check_grid(const RecordRun& run, const RecordSettings& settings)
{
    // With a list, each listed frequency is checked against the record's bounds and the starting
    // frequency is not checked at all.
    if (!settings.frequencies.entries.empty()) return check_listed_frequencies(run, settings.frequencies);
    return check_start(run, settings.start);
}

namespace {

std::string stop_warning(double stop, const GridReport& report, bool complete)
{
    // complete tells which limit ended the grid: true when it passed an eighth of the sample rate,
    // false when it ran out of room.
    return format_text("--stop=%s is beyond this record's grid, which ends at %g Hz (%s)",
                       shortest_text(stop).c_str(), report.bound,
                       complete ? "the first frequency above an eighth of the sample rate"
                                : "the most frequencies a grid holds");
}

}  // namespace

std::vector<std::string> prepare_grid(const RecordRun& run, OscillatorBank& bank, const RecordSettings& settings)
{
    std::vector<std::string> warnings;
    int count = 0;
    if (!settings.frequencies.entries.empty()) {
        prepare_listed_bank(run, bank, settings.frequencies);
        count = bank.channel_count;
    } else {
        // A full grid goes on, as the dialogue does after its warning.
        const bool complete = prepare_bank(run, bank, settings.start);
        const GridReport report = stop_grid(bank, settings.stop);
        // A stop beyond the grid's end gets only the stop warning; otherwise a grid that filled up
        // before its natural end gets the full-grid warning.
        if (report.stop_beyond_bound) warnings.push_back(stop_warning(*settings.stop, report, complete));
        // As the interactive program words it, unless the stop warning says so.
        else if (!complete && report.count == max_channels)
            warnings.push_back(format_text("the frequency grid is full at %d frequencies, up to %g Hz",
                                           max_channels, bank.fn[max_channels - 1]));
        count = report.count;
    }
    // Both paths reach this check, e.g. a count of 1 reads "only 1 frequency" and 2 reads "only 2
    // frequencies".
    if (count < 3) warnings.push_back(format_text("the grid has only %d frequenc%s", count, count == 1 ? "y" : "ies"));
    return warnings;
}

}  // namespace tarvelin
