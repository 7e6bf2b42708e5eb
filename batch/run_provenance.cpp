/*
 * Builds the RunDescription that every record of a batch shares, taken from the batch options. It
 * holds a fixed program name, the command line, an optional title, the Q given, the frequency
 * grid, the resample rate and the units.
 */
#include "batch/run_provenance.h"

#include <filesystem>

namespace tarvelin {

namespace {

// A frequency list with entries takes precedence. In that case only the kind and the list file are
// set, and spacing, fraction, bandwidth and stop stay unset.
GridDescription describe_grid(const RecordChoices& s)
{
    GridDescription grid;
    if (!s.frequencies.entries.empty()) {
        grid.kind = GridDescription::list;
        grid.list_file = s.frequencies.file;
        return grid;
    }
    grid.kind = s.spacing == Spacing::constant_bandwidth ? GridDescription::bandwidth : GridDescription::octave;
    grid.octave_fraction = s.octave_fraction;
    grid.bandwidth_hz = s.bandwidth;
    grid.stop_hz = s.stop;
    return grid;
}

}  // namespace

RunDescription describe_batch(const BatchOptions& options)
{
    const RecordChoices& s = options.record;
    RunDescription d;
    d.program = "tarvelin-batch";
    d.command_line = options.command_line;
    // An empty title is treated as no title.
    if (options.title && !options.title->empty()) d.title = options.title;
    d.q_given = s.q;
    d.grid = describe_grid(s);
    // The resample rate is recorded only when linear resampling is on.
    if (s.resampling == Resampling::linear) d.resample_rate = s.resample_rate;
    d.units = acceleration_unit_name(s.unit);
    return d;
}

}  // namespace tarvelin
