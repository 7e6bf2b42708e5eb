#include "input/band_limited_upsampler.h"

#include <cmath>

namespace tarvelin {

namespace {

// The modified Bessel function of the first kind and order 0, by its power
// series: the terms fall quickly for the window's arguments (at most beta).
double bessel_i0(double x)
{
    const double quarter_square = (x * x) / 4;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 100; ++k) {
        term = term * quarter_square / (static_cast<double>(k) * k);
        sum = sum + term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// The windowed sinc at s record steps from the sample it weighs, |s| < half_taps.
double windowed_sinc(double s)
{
    const double pi = std::atan2(0.0, -1.0);
    const double x = s / upsampler_half_taps;
    const double window = bessel_i0(upsampler_kaiser_beta * std::sqrt(1 - x * x)) / bessel_i0(upsampler_kaiser_beta);
    return (std::sin(pi * s) / (pi * s)) * window;
}

// How many record samples may be held before the used ones are dropped.
constexpr std::size_t held_samples = 8192;

}  // namespace

int upsampling_factor(double points_per_cycle, double frequency, double rate)
{
    const double factor = std::ceil(points_per_cycle * frequency / rate);
    return factor > 1 ? static_cast<int>(factor) : 1;
}

UpsamplingFilter upsampling_filter(int factor)
{
    UpsamplingFilter filter;
    filter.factor = factor;
    filter.weights.assign(static_cast<std::size_t>(factor), std::vector<double>(2 * upsampler_half_taps, 0.0));
    for (int j = 1; j < factor; ++j) {
        std::vector<double>& row = filter.weights[static_cast<std::size_t>(j)];
        const double u = static_cast<double>(j) / factor;
        double sum = 0.0;
        for (int k = 0; k < 2 * upsampler_half_taps; ++k) {
            // Sample n - half_taps + 1 + k lies half_taps - 1 - k + u steps before the new one.
            row[static_cast<std::size_t>(k)] = windowed_sinc(u + (upsampler_half_taps - 1 - k));
            sum = sum + row[static_cast<std::size_t>(k)];
        }
        for (double& w : row) w = w / sum;
    }
    return filter;
}

UpsampledStream::UpsampledStream(const UpsamplingFilter& filter, double step, RecordSource source)
    : filter_(filter), step_(step), source_(std::move(source))
{
}

bool UpsampledStream::have(std::uint64_t index)
{
    while (!source_ended_ && first_held_ + times_.size() <= index) {
        constexpr int chunk = 1024;
        double times[chunk];
        double values[chunk];
        const int got = source_(times, values, chunk);
        if (got < 0) failed_ = true;
        if (got <= 0) {
            source_ended_ = true;
            break;
        }
        times_.insert(times_.end(), times, times + got);
        values_.insert(values_.end(), values, values + got);
    }
    return first_held_ + times_.size() > index;
}

double UpsampledStream::value_at(std::int64_t index) const
{
    if (index < static_cast<std::int64_t>(first_held_)) return 0.0;  // before the record
    const auto at = static_cast<std::uint64_t>(index) - first_held_;
    return at < values_.size() ? values_[at] : 0.0;  // after it
}

double UpsampledStream::interpolated(int phase) const
{
    const std::vector<double>& row = filter_.weights[static_cast<std::size_t>(phase)];
    const std::int64_t first = static_cast<std::int64_t>(next_) - upsampler_half_taps + 1;
    double sum = 0.0;
    for (int k = 0; k < 2 * upsampler_half_taps; ++k) sum = sum + row[static_cast<std::size_t>(k)] * value_at(first + k);
    return sum;
}

void UpsampledStream::drop_used()
{
    // Samples more than half_taps before the current one are no longer weighed.
    if (next_ < first_held_ + held_samples + upsampler_half_taps) return;
    const std::size_t drop = static_cast<std::size_t>(next_ - upsampler_half_taps - first_held_);
    times_.erase(times_.begin(), times_.begin() + static_cast<std::ptrdiff_t>(drop));
    values_.erase(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(drop));
    first_held_ += drop;
}

int UpsampledStream::read(double* times, double* values, int most)
{
    int given = 0;
    while (given < most) {
        if (phase_ == 0) drop_used();
        if (!have(next_ + upsampler_half_taps)) {
            if (failed_) return -1;
            if (!have(next_)) break;                // past the last record sample
            if (phase_ > 0 && !have(next_ + 1)) {   // nothing after the last sample
                ++next_;
                phase_ = 0;
                continue;
            }
        }
        const double t = times_[static_cast<std::size_t>(next_ - first_held_)];
        if (phase_ == 0) {
            times[given] = t;
            values[given] = values_[static_cast<std::size_t>(next_ - first_held_)];
        } else {
            times[given] = t + phase_ * step_;
            values[given] = interpolated(phase_);
        }
        ++given;
        if (++phase_ == filter_.factor) {
            phase_ = 0;
            ++next_;
        }
    }
    return failed_ ? -1 : given;
}

}  // namespace tarvelin
