/*
 * Builds the texts of a run's warnings (grid limits, a sparse top frequency, raised quality
 * checks, an offset window that reaches into the event, a half-sine fit's grid) and turns a
 * half-sine fit into the figures run.json records. Each function only formats numbers its callers
 * already measured, carried in PreparedGrid, OscillatorBank, ChannelQuality and ChannelSurvey, and
 * none keeps state between calls. Quality warnings are worded by the check's name, and any name
 * other than zero_shift, velocity_drift and clipping gets the sign asymmetry wording.
 */
#include "run/run_warnings.h"

#include <cmath>

#include "engine/frequency_grid.h"
#include "platform/format.h"
#include "results/shortest_number.h"

namespace tarvelin {

namespace {

// stop goes through shortest_text so it reads as given; complete picks which end stopped the grid:
// the first frequency above an eighth of the rate, or the cap on how many frequencies a grid
// holds.
std::string stop_warning(double stop, double end_hz, bool complete)
{
    return format_text("--stop=%s is beyond this record's grid, which ends at %g Hz (%s)",
                       shortest_text(stop).c_str(), end_hz,
                       complete ? "the first frequency above an eighth of the sample rate"
                                : "the most frequencies a grid holds");
}

// top is the grid's last frequency not above half_rate.
std::string beyond_half_rate_warning(double stop, double top, double half_rate)
{
    return format_text("--stop=%s is beyond this record's grid, which ends at %g Hz (its last frequency not "
                       "above half the sample rate, %g Hz)",
                       shortest_text(stop).c_str(), top, half_rate);
}

}  // namespace

// The limit warning and the small-count warning are independent, so one grid may carry both. The
// two stop cases dereference stop, so they require it to hold a value.
std::vector<std::string> grid_warnings(const PreparedGrid& grid, std::optional<double> stop)
{
    std::vector<std::string> warnings;
    switch (grid.limit) {
    case PreparedGrid::none:
        break;
    case PreparedGrid::stop_beyond_end:
        warnings.push_back(stop_warning(*stop, grid.end_hz, grid.complete));
        break;
    case PreparedGrid::stop_beyond_half_rate:
        warnings.push_back(beyond_half_rate_warning(*stop, grid.end_hz, grid.half_rate));
        break;
    case PreparedGrid::full:
        // As the interactive program words it.
        warnings.push_back(
            format_text("the frequency grid is full at %d frequencies, up to %g Hz", max_channels, grid.end_hz));
        break;
    }
    const int count = grid.count;
    // The ending follows count: 1 gives "1 frequency", 2 gives "2 frequencies".
    if (count < 3) warnings.push_back(format_text("the grid has only %d frequenc%s", count, count == 1 ? "y" : "ies"));
    return warnings;
}

// The top is the bank's last natural frequency. points is samples per cycle there: run_rate 20000
// and top 4000 give 5, and the percent shown is 100 times expected_peak_error(5). "after
// upsampling" appears only when run_rate exceeds the record's own rate.
std::string sparse_top_warning(const OscillatorBank& bank, double record_rate, double run_rate)
{
    const double top = bank.fn[bank.channel_count - 1];
    const double points = run_rate / top;
    return format_text("the grid reaches %g Hz, above an eighth of the sample rate (%g samples/s): %.3g samples "
                       "per cycle there%s, so its absolute spectrum may read up to %.3g %% low",
                       top, record_rate, points, run_rate > record_rate ? " after upsampling" : "",
                       100 * expected_peak_error(points));
}

namespace {

// Three significant digits: 0.12345 prints as "12.3 %".
std::string percent(double fraction) { return format_text("%.3g %%", 100 * fraction); }

std::string clipping_warning(const ChannelQuality& quality, const QualityCheck& check)
{
    const SampleExtremes& e = quality.survey.extremes;
    // The run is put at the maximum only when that is positive, at least clipping_level of the
    // peak, and its run length equals the check's figure; otherwise it is put at the minimum.
    const bool at_max = e.max > 0 && e.max >= clipping_level * e.peak && static_cast<double>(e.max_run) == *check.figure;
    return format_text("clipping: %.0f samples in a row at the channel's %s value, %.6g G (%.0f or more)",
                       *check.figure, at_max ? "largest" : "smallest", at_max ? e.max : e.min, check.threshold);
}

std::string sign_warning(const ChannelQuality& quality, const QualityCheck& check)
{
    // The figure is printed as its inverse, so 0.25 reads "a factor of 4"; a zero figure has no
    // inverse and is worded as one sign being zero. The threshold is likewise printed inverted.
    const std::string factor =
        *check.figure > 0 ? format_text("by a factor of %.3g or more", 1 / *check.figure) : std::string("wholly, one being zero,");
    return "sign asymmetry: the positive and negative SRS differ " + factor +
           format_text(" at %g-%g Hz, every natural frequency of the grid's lowest octave whose period is at least "
                       "twice the event's %.3g s (more than %g): the classic sign of a zero shift",
                       quality.sign.from_hz, quality.sign.to_hz, event_duration(quality.survey.tail),
                       1 / check.threshold);
}

std::string quality_warning(const ChannelQuality& quality, const QualityCheck& check)
{
    const ChannelSurvey& s = quality.survey;
    const std::string name = check.name;
    if (name == "zero_shift")
        return format_text("zero shift: the mean of the record's last %g %% (%.4g G) differs from its pre-event mean "
                           "(%.4g G) by ",
                           100 * tail_fraction, tail_mean(s.tail), pre_event_baseline(s.pre_event)) +
               percent(*check.figure) + format_text(" of the peak, %.4g G (more than ", s.extremes.peak) +
               percent(check.threshold) + ")";
    // Velocities are scaled by standard gravity to print in m/s.
    if (name == "velocity_drift")
        return format_text("zero shift: the velocity still changes by %.3g m/s over the record's last %g %%, ",
                           velocity_change_over_tail(s.tail) * standard_gravity, 100 * tail_fraction) +
               percent(*check.figure) +
               format_text(" of the peak velocity, %.3g m/s (more than ", s.tail.peak_velocity * standard_gravity) +
               percent(check.threshold) + ")";
    if (name == "clipping") return clipping_warning(quality, check);
    // Any name not matched above falls to the sign asymmetry wording.
    return sign_warning(quality, check);
}

}  // namespace

// Only raised checks give a text, in the order of quality.checks.
std::vector<std::string> quality_warnings(const ChannelQuality& quality)
{
    std::vector<std::string> warnings;
    for (const QualityCheck& check : quality.checks)
        if (check.raised) warnings.push_back(quality_warning(quality, check));
    return warnings;
}

std::string offset_window_warning(const OffsetRemoval& removal, const ChannelSurvey& survey)
{
    // offset_samples is how many samples the window averaged, pre_event.count how many came before
    // the first reaching event_start_fraction of the peak. survey.offset is dereferenced, so the
    // survey must hold the offset taken.
    return format_text("--remove-offset=%g: the first %g s reach into the event (%llu samples, of which only the "
                       "first %llu are before the first that reaches %g %% of the peak): the offset taken off, "
                       "%.4g G, holds part of the shock",
                       removal.seconds, removal.seconds, static_cast<unsigned long long>(survey.offset_samples),
                       static_cast<unsigned long long>(survey.pre_event.count), 100 * event_start_fraction,
                       *survey.offset);
}


std::string half_sine_grid_warning(double lowest_fn, double duration)
{
    // A fifth of 1/T: a duration of 0.011 s gives 18.2 Hz, printed with the duration as 11 ms.
    return format_text("the grid starts at %g Hz, above a fifth of 1/T (%g Hz) for the half-sine's %.4g ms: its "
                       "duration and amplitude are poorly determined",
                       lowest_fn, 0.2 / duration, duration * 1000);
}

// The fit's amplitude is in m/s2: divided by standard gravity for G, kept for m/s2, divided by
// metres_per_foot for ft/s2; the other unit's field keeps HalfSineDescription's own value. Delta-v
// is the half-sine's area 2AT/π (acos(-1) is π): A 9.81 m/s2 and T 0.011 s give about 0.0687 m/s.
HalfSineDescription half_sine_description(const HalfSineFit& fit, AccelerationUnit unit)
{
    HalfSineDescription d;
    d.amplitude_g = fit.amplitude / standard_gravity;
    if (unit == AccelerationUnit::m_per_s2) d.amplitude_m_s2 = fit.amplitude;
    if (unit == AccelerationUnit::ft_per_s2) d.amplitude_ft_s2 = fit.amplitude / metres_per_foot;
    d.duration_ms = fit.duration * 1000;
    d.delta_v_m_s = 2 * fit.amplitude * fit.duration / std::acos(-1.0);
    d.max_overtest = fit.max_overtest;
    d.max_overtest_hz = fit.max_overtest_hz;
    return d;
}

}  // namespace tarvelin
