/*
 * Before a channel's passes, its stored samples are read twice. The first read finds the extremes
 * and the first and last times. The second reads from the start only as far as the pre-event part
 * and an optional first-seconds window reach, and from these the tail survey and the offset are
 * set up. During the primary pass, take_block feeds each block to the tail survey (velocity, event
 * span, tail sum) before it takes the offset off. Once the spectrum is done, judge_channel turns
 * the survey and the bank's positive and negative SRS into four checks, each with an empty figure
 * where there is nothing to measure.
 */
#include "run/quality_checks.h"

#include <algorithm>
#include <cmath>

namespace tarvelin {

namespace {

// Samples read back from a store at a time by the looks before the passes.
constexpr int survey_block_samples = 4096;

// run_now counts consecutive samples equal to extreme, and any other value resets it.
// add_to_extremes zeroes the run when it sets a new extreme, so for 3,5,5,5 the runs at max are
// 1,2,3 and longest ends at 3.
void count_run(double x, double extreme, std::uint64_t& run_now, std::uint64_t& longest)
{
    if (x != extreme) {
        run_now = 0;
        return;
    }
    ++run_now;
    longest = std::max(longest, run_now);
}

// The longest run at an extreme that is large enough to be a rail.
std::uint64_t clipped_run(const SampleExtremes& e)
{
    std::uint64_t run = 0;
    // The sign test keeps a channel that is zero throughout out of the count: with peak 0, 0 >=
    // 0.5*0 would otherwise hold. With peak 10, a max of 6 qualifies, but a flat baseline at 0.2
    // does not.
    if (e.max > 0 && e.max >= clipping_level * e.peak) run = std::max(run, e.max_run);
    if (e.min < 0 && -e.min >= clipping_level * e.peak) run = std::max(run, e.min_run);
    return run;
}

// One reader's buffers serve both looks, and each look rewinds before it reads.
struct StoreReader {
    RecordStore& store;
    RecordCursor cursor;
    std::vector<double> ts = std::vector<double>(survey_block_samples);
    std::vector<double> xs = std::vector<double>(survey_block_samples);

    bool rewind() { return rewind_store(store, cursor); }
    // The next block's size: 0 at the end, -1 when the store fails.
    int next() { return read_store_block(store, cursor, ts.data(), xs.data(), survey_block_samples); }
};

// The extremes and the record's first and last time.
bool look_at_extremes(StoreReader& reader, SampleExtremes& extremes, double& first_time, double& last_time)
{
    if (!reader.rewind()) return false;
    for (;;) {
        const int n = reader.next();
        if (n < 0) return false;
        if (n == 0) return true;
        // count is still 0 only before the first nonempty block is added, so first_time comes from
        // that block.
        if (extremes.count == 0) first_time = reader.ts[0];
        last_time = reader.ts[static_cast<std::size_t>(n - 1)];
        add_to_extremes(extremes, reader.xs.data(), n);
    }
}

// The pre-event part and, when one is asked for, the window of the
// record's first seconds, read no further than both go.
bool look_at_the_start(StoreReader& reader, double level, LeadingMean& pre_event, LeadingMean* window,
                       double window_end)
{
    if (!reader.rewind()) return false;
    // Reading stops once every mean asked for is closed. The end of the store also returns true,
    // with the means left open.
    while (!pre_event.closed || (window && !window->closed)) {
        const int n = reader.next();
        if (n < 0) return false;
        if (n == 0) return true;
        add_before_level(pre_event, reader.xs.data(), n, level);
        if (window) add_before_time(*window, reader.ts.data(), reader.xs.data(), n, window_end);
    }
    return true;
}

QualityCheck check(const char* name, std::optional<double> figure, double threshold, RaisedWhen when)
{
    QualityCheck c;
    c.name = name;
    c.figure = figure;
    c.threshold = threshold;
    c.when = when;
    // A missing figure leaves raised false, whatever the threshold.
    if (!figure) return c;
    switch (when) {
    case RaisedWhen::above:
        c.raised = *figure > threshold;
        break;
    case RaisedWhen::at_least:
        c.raised = *figure >= threshold;
        break;
    case RaisedWhen::below:
        c.raised = *figure < threshold;
        break;
    }
    return c;
}

}  // namespace

// above falls through to the shared return after the switch, as would any value outside the enum.
const char* raised_when_text(RaisedWhen when)
{
    switch (when) {
    case RaisedWhen::above:
        break;
    case RaisedWhen::at_least:
        return "figure >= threshold";
    case RaisedWhen::below:
        return "figure < threshold";
    }
    return "figure > threshold";
}

void add_to_extremes(SampleExtremes& e, const double* xs, int n)
{
    for (int i = 0; i < n; ++i) {
        const double x = xs[i];
        e.peak = std::max(e.peak, std::fabs(x));
        // The first sample sets both max and min. A new extreme restarts its runs, so max_run
        // always belongs to the current max value.
        if (e.count == 0 || x > e.max) {
            e.max = x;
            e.max_run = e.max_run_now = 0;
        }
        if (e.count == 0 || x < e.min) {
            e.min = x;
            e.min_run = e.min_run_now = 0;
        }
        count_run(x, e.max, e.max_run_now, e.max_run);
        count_run(x, e.min, e.min_run_now, e.min_run);
        ++e.count;
    }
}

void add_before_level(LeadingMean& lead, const double* xs, int n, double level)
{
    // The sample that reaches level is not included. Once the mean is closed, later blocks add
    // nothing.
    for (int i = 0; i < n && !lead.closed; ++i) {
        // A channel that is zero throughout has no event: it is all before one.
        if (level > 0 && std::fabs(xs[i]) >= level) {
            lead.closed = true;
            break;
        }
        lead.sum += xs[i];
        ++lead.count;
    }
}

void add_before_time(LeadingMean& lead, const double* ts, const double* xs, int n, double end_time)
{
    for (int i = 0; i < n && !lead.closed; ++i) {
        // The window holds only samples with ts < end_time.
        if (ts[i] >= end_time) {
            lead.closed = true;
            break;
        }
        lead.sum += xs[i];
        ++lead.count;
    }
}

TailSurvey start_tail_survey(std::uint64_t total, double baseline, double level)
{
    TailSurvey tail;
    tail.total = total;
    // Two samples at least, so that the velocity has a step to change over.
    const auto tail_count = std::min(total, std::max<std::uint64_t>(2, static_cast<std::uint64_t>(
                                                                            static_cast<double>(total) * tail_fraction)));
    tail.tail_start = total - tail_count;
    tail.baseline = baseline;
    tail.level = level;
    return tail;
}

double event_duration(const TailSurvey& tail)
{
    return tail.event_start ? tail.event_end - *tail.event_start : 0.0;
}

void add_to_tail(TailSurvey& tail, const double* ts, const double* xs, int n)
{
    for (int i = 0; i < n; ++i) {
        if (tail.seen > 0) {
            // Trapezoidal step: the mean of two consecutive baseline-removed samples times their
            // time step. With baseline 0, values 1 and 3 and a step of 0.01, it adds 0.02.
            tail.velocity += 0.5 * ((tail.last_value - tail.baseline) + (xs[i] - tail.baseline)) * (ts[i] - tail.last_time);
            tail.peak_velocity = std::max(tail.peak_velocity, std::fabs(tail.velocity));
        }
        // This is taken after the step into sample tail_start, so it includes that step.
        if (tail.seen == tail.tail_start) tail.velocity_at_tail = tail.velocity;
        if (tail.level > 0 && std::fabs(xs[i]) >= tail.level) {
            if (!tail.event_start) tail.event_start = ts[i];
            tail.event_end = ts[i];
        }
        // tail_mean divides this sum by total - tail_start, which matches only when seen reaches
        // total.
        if (tail.seen >= tail.tail_start) tail.tail_sum += xs[i];
        tail.last_time = ts[i];
        tail.last_value = xs[i];
        ++tail.seen;
    }
}

double pre_event_baseline(const LeadingMean& pre_event)
{
    return pre_event.count >= fewest_pre_event_samples ? pre_event.mean() : 0.0;
}

double tail_mean(const TailSurvey& tail)
{
    const std::uint64_t count = tail.total - tail.tail_start;
    return count > 0 ? tail.tail_sum / static_cast<double>(count) : 0.0;
}

double velocity_change_over_tail(const TailSurvey& tail)
{
    return tail.velocity - tail.velocity_at_tail;
}

bool survey_before_passes(RecordStore& store, const OffsetRemoval& removal, ChannelSurvey& survey,
                          OffsetProblem& problem)
{
    problem = OffsetProblem::none;
    StoreReader reader{store, {}};
    if (!look_at_extremes(reader, survey.extremes, survey.first_time, survey.last_time)) return false;
    const double first_time = survey.first_time;
    const double last_time = survey.last_time;
    LeadingMean window;
    const bool windowed = removal.kind == OffsetRemoval::first_seconds;
    // The event level is a fraction of the peak: with a peak of 20 and the 0.1 fraction, the
    // pre-event part ends at the first |x| >= 2.
    if (!look_at_the_start(reader, event_start_fraction * survey.extremes.peak, survey.pre_event,
                           windowed ? &window : nullptr, first_time + removal.seconds))
        return false;
    // The tail's total is the extremes' sample count. Its baseline is 0 when fewer than
    // fewest_pre_event_samples precede the event.
    survey.tail = start_tail_survey(survey.extremes.count, pre_event_baseline(survey.pre_event),
                                    event_start_fraction * survey.extremes.peak);
    switch (removal.kind) {
    case OffsetRemoval::none:
        break;
    case OffsetRemoval::first_seconds:
        // A window longer than the record's time span sets the problem and leaves offset unset, so
        // take_block subtracts nothing.
        if (removal.seconds > last_time - first_time) {
            problem = OffsetProblem::window_beyond_record;
            break;
        }
        survey.offset = window.mean();
        survey.offset_samples = window.count;
        break;
    case OffsetRemoval::pre_event:
        if (survey.pre_event.count < fewest_pre_event_samples) {
            problem = OffsetProblem::pre_event_too_short;
            break;
        }
        survey.offset = survey.pre_event.mean();
        survey.offset_samples = survey.pre_event.count;
        break;
    }
    return true;
}

void take_block(ChannelSurvey& survey, double* ts, double* xs, int n)
{
    // The tail must see the samples before the offset is removed, since its baseline and level
    // were taken from the unshifted record.
    add_to_tail(survey.tail, ts, xs, n);
    if (!survey.offset) return;
    const double offset = *survey.offset;
    for (int i = 0; i < n; ++i) xs[i] -= offset;
}

SignBalance sign_balance(const OscillatorBank& bank, double highest_hz)
{
    SignBalance sign;
    if (bank.channel_count == 0) return sign;
    sign.from_hz = bank.fn[0];
    // The loop stops at the first frequency above twice fn[0] or above highest_hz, which relies on
    // an ascending grid. from_hz is set even when no frequency qualifies, and balance then stays
    // empty.
    for (int m = 0; m < bank.channel_count && bank.fn[m] <= 2 * bank.fn[0] && bank.fn[m] <= highest_hz; ++m) {
        const double pos = std::fabs(bank.pos_srs[m]);
        const double neg = std::fabs(bank.neg_srs[m]);
        const double larger = std::max(pos, neg);
        // No response either way is no asymmetry.
        const double balance = larger > 0 ? std::min(pos, neg) / larger : 1.0;
        // The largest balance is kept, so sign_asymmetry is raised only when every compared
        // frequency falls below the limit.
        if (!sign.balance || balance > *sign.balance) sign.balance = balance;
        sign.to_hz = bank.fn[m];
    }
    return sign;
}

ChannelQuality judge_channel(const ChannelSurvey& survey, const OscillatorBank& bank)
{
    ChannelQuality quality;
    quality.survey = survey;
    // An event of no duration (one sample) is an impulse: every period is long.
    const double duration = event_duration(survey.tail);
    // highest_hz is 1/(sign_periods_per_event*duration): an event of 0.01 s admits frequencies up
    // to 50 Hz.
    quality.sign = sign_balance(bank, duration > 0 ? 1 / (sign_periods_per_event * duration) : HUGE_VAL);
    const double peak = survey.extremes.peak;
    const TailSurvey& tail = survey.tail;
    std::optional<double> shift;
    // Example: a tail mean of 0.5, a baseline of 0.1 and a peak of 10 give a shift of 0.04, above
    // zero_shift_limit.
    if (peak > 0) shift = std::fabs(tail_mean(tail) - pre_event_baseline(survey.pre_event)) / peak;
    std::optional<double> drift;
    if (tail.peak_velocity > 0) drift = std::fabs(velocity_change_over_tail(tail)) / tail.peak_velocity;
    quality.checks.push_back(check("zero_shift", shift, zero_shift_limit, RaisedWhen::above));
    quality.checks.push_back(check("velocity_drift", drift, velocity_drift_limit, RaisedWhen::above));
    // The clipping figure is always present: 0 when no extreme is large enough to be a rail.
    quality.checks.push_back(check("clipping", static_cast<double>(clipped_run(survey.extremes)),
                                   static_cast<double>(clipping_run_limit), RaisedWhen::at_least));
    quality.checks.push_back(check("sign_asymmetry", quality.sign.balance, sign_balance_limit, RaisedWhen::below));
    return quality;
}

}  // namespace tarvelin
