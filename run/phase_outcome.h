#pragma once
#include <cstdint>
#include <string>
#include <system_error>

#include "input/strict_record.h"

namespace tarvelin {

// Why a phase of a run could not go on. Each front end turns these into its
// own texts and exit statuses.
enum class RunFailure {
    none,
    cannot_open,         // file: the resampled copy, empty for the record itself
    output_is_input,     // file: the result that reaches an input
    cannot_make_folder,  // file: the folder
    cannot_create,       // file: the result
    cannot_write,        // file: the result
    too_many_points,     // the resampling rate
    time_error,
    step_error,          // low, high: the smallest and largest step
    count_error,
    read_error,          // file: the resampled copy, empty for the record itself
    storage_error,
    damping_not_below_one,
    damping_negative,
    start_too_high,              // high: a quarter of the sample rate
    start_not_positive,          // low: the lowest starting frequency taken
    start_too_low_for_residual,  // low: the same, for this record's time step
    out_of_memory,
    record_problem,       // problem: what stopped the strict read, and where
    downsampling,         // low: the rate asked for, high: the record's own
    resampling_cap,       // low: the samples to resample, high: the most taken
    channel_folders_clash,  // file: the folder; channels: the two that share it
    spectrum_overflow,      // value: the first natural frequency whose response is not finite
    offset_pre_event_too_short,  // low: the pre-event samples found, high: the fewest taken
    offset_window_beyond_record, // low: the seconds asked for, high: the record's time span
    no_pseudo_velocity,          // --fit-half-sine on a channel whose pseudo-velocity is nowhere positive
    // Samples in memory (spectra_from_samples): channel_index names the
    // channel, sample_index the sample.
    no_channels,
    sample_rate_not_positive,      // value: the rate, not a finite number above 0
    sample_not_finite,             // value: the sample; channel_index, sample_index
    fatigue_exponent_not_finite,   // value: b
    fatigue_constant_not_positive, // value: K or C, not finite and above 0; low: 1 for K, 2 for C
    octave_fraction_out_of_range,  // value: the fraction; low, high: the bounds
    bandwidth_not_positive,        // value: the bandwidth
    stop_below_start,              // value: the stop; low: the start
    frequencies_not_ascending,     // line: the listed frequency's place from 1; value: it
    too_many_frequencies,          // high: the most a grid holds
};

// How a phase ended: none, or the failure with what a message needs.
struct PhaseOutcome {
    RunFailure failure = RunFailure::none;
    std::string file;
    std::error_code error;  // the system's reason, when there is one
    double low = 0.0;
    double high = 0.0;
    RecordProblem problem;
    std::string channels[2];
    // A listed natural frequency outside the bounds (start_* failures): the
    // list's line and the frequency; file is then the list's.
    int line = 0;
    double value = 0.0;
    // Samples in memory: the channel (from 0) a failure is in, -1 for none,
    // and the sample (from 0) that is at fault.
    int channel_index = -1;
    std::uint64_t sample_index = 0;
};

inline bool failed(const PhaseOutcome& outcome)
{
    return outcome.failure != RunFailure::none;
}

}  // namespace tarvelin
