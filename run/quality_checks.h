#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/oscillator_bank.h"
#include "input/record_store.h"
#include "run/record_choices.h"

namespace tarvelin {

// What a channel's samples say about the measurement itself, before its
// spectrum is trusted: a zero shift (the accelerometer's baseline moved
// during the shock), clipping (the signal hit the acquisition's range) and
// the spectrum's own sign of a shift, a positive and negative SRS far apart
// at the lowest frequencies. Each rule and its threshold is here and in the
// README; the figures are ratios, so the unit of the record does not matter.

// The event starts at the first sample whose magnitude reaches this fraction
// of the channel's peak; the samples before it are the pre-event part.
inline constexpr double event_start_fraction = 0.1;
// The fewest pre-event samples an offset may be taken from.
inline constexpr std::uint64_t fewest_pre_event_samples = 10;
// The record's end, as the fraction of its samples it is judged on.
inline constexpr double tail_fraction = 0.1;
// zero_shift: |mean of the tail - pre-event mean| / peak above this.
inline constexpr double zero_shift_limit = 0.02;
// velocity_drift: |velocity change over the tail| / peak velocity above this.
inline constexpr double velocity_drift_limit = 0.05;
// clipping: at least this many samples in a row at the channel's largest
// (or smallest) value, when that value is at least clipping_level of the
// peak: a baseline that is merely flat is not clipped.
inline constexpr std::uint64_t clipping_run_limit = 5;
inline constexpr double clipping_level = 0.5;
// sign_asymmetry: at every natural frequency of the grid's lowest octave
// whose period is at least twice the event's duration, the smaller of the
// positive and negative SRS below this fraction of the larger (they differ
// by more than a factor of 2). Only there does a clean shock leave a free
// vibration that swings both ways alike; higher, a one-signed pulse is
// followed one-signed, as it should be.
inline constexpr double sign_balance_limit = 0.5;
inline constexpr double sign_periods_per_event = 2.0;

// The first look at a channel: its extremes and how long it stays at them.
struct SampleExtremes {
    std::uint64_t count = 0;
    double peak = 0.0;  // the largest magnitude
    double max = 0.0;
    double min = 0.0;
    std::uint64_t max_run = 0;  // the longest run of samples equal to max
    std::uint64_t min_run = 0;
    std::uint64_t max_run_now = 0;  // the run at max or min the last sample is in
    std::uint64_t min_run_now = 0;
};
void add_to_extremes(SampleExtremes& extremes, const double* xs, int n);

// The mean of a record's leading stretch: its pre-event part, or its first
// seconds. closed once a sample beyond it has been seen.
struct LeadingMean {
    std::uint64_t count = 0;
    double sum = 0.0;
    bool closed = false;
    double mean() const { return count > 0 ? sum / static_cast<double>(count) : 0.0; }
};
// The samples before the first whose magnitude reaches level.
void add_before_level(LeadingMean& lead, const double* xs, int n, double level);
// The samples whose time is before end_time.
void add_before_time(LeadingMean& lead, const double* ts, const double* xs, int n, double end_time);

// The record's end and its velocity, taken as the primary pass reads the
// samples: the velocity is the trapezoidal integral of the acceleration
// less the pre-event mean (in G s; a ratio of two is all the check needs).
struct TailSurvey {
    std::uint64_t total = 0;       // samples in the record
    std::uint64_t tail_start = 0;  // the first sample of the tail
    double baseline = 0.0;         // the pre-event mean
    // The event: from the first to the last sample whose magnitude reaches
    // level (event_start_fraction of the peak).
    double level = 0.0;
    std::optional<double> event_start;
    double event_end = 0.0;
    std::uint64_t seen = 0;
    double tail_sum = 0.0;
    double velocity = 0.0;
    double peak_velocity = 0.0;     // the largest magnitude
    double velocity_at_tail = 0.0;  // at the tail's first sample
    double last_time = 0.0;
    double last_value = 0.0;
};
TailSurvey start_tail_survey(std::uint64_t total, double baseline, double level);
// The event's duration; 0 for a record without one.
double event_duration(const TailSurvey& tail);
void add_to_tail(TailSurvey& tail, const double* ts, const double* xs, int n);

// Everything the checks need from one channel's samples.
struct ChannelSurvey {
    SampleExtremes extremes;
    LeadingMean pre_event;
    TailSurvey tail;
    double first_time = 0.0;
    double last_time = 0.0;
    // The offset subtracted from the samples fed to the passes, when asked.
    std::optional<double> offset;
    std::uint64_t offset_samples = 0;  // the samples it is the mean of
};

// Why an offset could not be taken.
enum class OffsetProblem { none, pre_event_too_short, window_beyond_record };

// The first two looks at a channel's stored samples, before its primary
// pass: the extremes, then the pre-event part (read no further than it
// goes) and the offset to remove, when one is asked for. False when the
// store cannot be read back (store.error says why); problem is set when the
// offset asked for cannot be taken.
bool survey_before_passes(RecordStore& store, const OffsetRemoval& removal, ChannelSurvey& survey,
                          OffsetProblem& problem);

// The tail and velocity from the samples as read, then the offset taken
// off them: what the primary pass reads through, block by block.
void take_block(ChannelSurvey& survey, double* ts, double* xs, int n);

// One check's outcome. figure is null where the rule has nothing to
// measure (a constant channel, a spectrum without frequencies).
enum class RaisedWhen { above, at_least, below };  // the figure against the threshold

struct QualityCheck {
    const char* name = "";
    bool raised = false;
    std::optional<double> figure;
    double threshold = 0.0;
    RaisedWhen when = RaisedWhen::above;
};

// "figure > threshold", "figure >= threshold" or "figure < threshold".
const char* raised_when_text(RaisedWhen when);

// The natural frequencies compared are those of the grid's lowest octave
// (up to twice its first) not above highest_hz; none, no balance.
struct SignBalance {
    std::optional<double> balance;  // the best of those frequencies' smaller/larger
    double from_hz = 0.0;           // the first and last frequency compared
    double to_hz = 0.0;
};
SignBalance sign_balance(const OscillatorBank& bank, double highest_hz);

// The checks of a channel whose spectrum is done, in a fixed order:
// zero_shift, velocity_drift, clipping, sign_asymmetry.
struct ChannelQuality {
    ChannelSurvey survey;
    SignBalance sign;
    std::vector<QualityCheck> checks;
};
ChannelQuality judge_channel(const ChannelSurvey& survey, const OscillatorBank& bank);

// What the checks take as the level before the event: the pre-event mean
// when there are at least fewest_pre_event_samples to take it from, else 0
// (a record that starts in its event is taken to start at rest: a few
// samples of the event's first rise are no baseline).
double pre_event_baseline(const LeadingMean& pre_event);

// The figures the messages give.
double tail_mean(const TailSurvey& tail);
double velocity_change_over_tail(const TailSurvey& tail);

}  // namespace tarvelin
