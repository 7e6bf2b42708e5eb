#include "input/resample_streamed.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "platform/file_text.h"

namespace tarvelin {

namespace {

void write_point(std::FILE* out, double time, double accel, CopyDigits digits)
{
    if (digits == CopyDigits::exact)
        print_to(out, "\n %24.16e %24.16e", time, accel);
    else
        print_to(out, "\n %14.7e %14.7e", time, accel);
}

// The samples around the interpolation's place: [base, base + held) of the
// record. Moving on keeps a stretch behind, since the search steps back one
// sample for each output point; a step back beyond it (only runs of equal
// times met by output times that do not advance) reads from the start again.
class SampleWindow {
public:
    SampleWindow(SampleSource& source, std::size_t size) : source_(source), times_(size), accels_(size) {}

    // Samples i - 1 (when i > 0) and i held; false when the source fails.
    bool hold(std::uint64_t i)
    {
        const std::uint64_t from = i > 0 ? i - 1 : 0;
        if (from < base_ && !start_again()) return false;
        while (i >= base_ + held_)
            if (!move_on()) return false;
        return true;
    }
    double time(std::uint64_t i) const { return times_[i - base_]; }
    double accel(std::uint64_t i) const { return accels_[i - base_]; }

private:
    bool start_again()
    {
        base_ = 0;
        held_ = 0;
        return source_.restart();
    }

    bool move_on()
    {
        const std::size_t size = times_.size();
        const std::size_t kept = std::min(held_, size / 4);
        if (held_ == size) {
            std::copy(times_.end() - static_cast<std::ptrdiff_t>(kept), times_.end(), times_.begin());
            std::copy(accels_.end() - static_cast<std::ptrdiff_t>(kept), accels_.end(), accels_.begin());
            base_ += held_ - kept;
            held_ = kept;
        }
        const int got = source_.read(times_.data() + held_, accels_.data() + held_, static_cast<int>(size - held_));
        if (got <= 0) return false;  // the end comes before a sample the count promised
        held_ += static_cast<std::size_t>(got);
        return true;
    }

    SampleSource& source_;
    std::vector<double> times_;
    std::vector<double> accels_;
    std::uint64_t base_ = 0;
    std::size_t held_ = 0;
};

// Steps of the source's samples, in order, to visit: false when they cannot
// be read.
template <class Visit>
bool each_step(SampleSource& source, Visit visit)
{
    if (!source.restart()) return false;
    std::array<double, 4096> times;
    std::array<double, 4096> accels;
    bool first = true;
    double previous = 0.0;
    for (;;) {
        const int got = source.read(times.data(), accels.data(), static_cast<int>(times.size()));
        if (got < 0) return false;
        if (got == 0) return true;
        for (int i = 0; i < got; ++i) {
            if (!first) visit(previous, times[i] - previous);
            first = false;
            previous = times[i];
        }
    }
}

// Steps are never negative (times ascend), and non-negative doubles order
// as their bit patterns do: the k-th smallest step is found sixteen bits of
// its pattern at a time, each pass counting the steps that share the bits
// found so far by their next sixteen, until few enough are left to copy
// and select among, or every bit is found.
bool select_step(SampleSource& source, std::uint64_t k, std::uint64_t steps, std::size_t collect, double& found)
{
    std::uint64_t prefix = 0;
    int prefix_bits = 0;
    std::uint64_t candidates = steps;
    const auto shares_prefix = [&](double step) {
        return prefix_bits == 0 || (std::bit_cast<std::uint64_t>(step) >> (64 - prefix_bits)) == prefix;
    };
    while (prefix_bits < 64) {
        if (candidates <= collect) {
            std::vector<double> kept;
            kept.reserve(static_cast<std::size_t>(candidates));
            if (!each_step(source, [&](double, double step) {
                    if (shares_prefix(step)) kept.push_back(step);
                }))
                return false;
            auto at = kept.begin() + static_cast<std::ptrdiff_t>(k);
            std::nth_element(kept.begin(), at, kept.end());
            found = *at;
            return true;
        }
        std::vector<std::uint64_t> counts(std::size_t{1} << 16, 0);
        const int shift = 64 - prefix_bits - 16;
        if (!each_step(source, [&](double, double step) {
                if (shares_prefix(step)) ++counts[(std::bit_cast<std::uint64_t>(step) >> shift) & 0xFFFF];
            }))
            return false;
        std::size_t digit = 0;
        while (k >= counts[digit]) k -= counts[digit++];
        candidates = counts[digit];
        prefix = (prefix << 16) | digit;
        prefix_bits += 16;
    }
    found = std::bit_cast<double>(prefix);
    return true;
}

}  // namespace

StreamedResample resample_streamed(std::FILE* out, double out_sr, std::uint64_t count, double last,
                                   SampleSource& source, CopyDigits digits, std::size_t window)
{
    StreamedResample result;
    if (count == 0) return result;
    SampleWindow samples(source, std::max<std::size_t>(window, 4));
    if (!source.restart() || !samples.hold(0)) {
        result.read_failed = true;
        return result;
    }
    const double first = samples.time(0);
    const double out_dt = 1 / out_sr;
    const double span_over_dt = (last - first) / out_dt;
    if (span_over_dt >= 2147483648.0) {
        result.too_many = true;
        return result;
    }
    const std::int32_t nt = output_step_count(span_over_dt);
    write_point(out, samples.time(0), samples.accel(0), digits);
    // As write_resampled_steps walks the buffers, sample by sample.
    const std::uint64_t last_index = count - 1;
    std::uint64_t i = 1;
    for (std::int64_t k = 1; k <= nt; ++k) {
        double t = k * out_dt + first;
        while (i <= last_index) {
            if (!samples.hold(i)) {
                result.read_failed = true;
                return result;
            }
            if (i >= 1 && t == samples.time(i - 1)) {
                write_point(out, t, samples.accel(i - 1), digits);
                break;
            }
            if (t == samples.time(i)) {
                write_point(out, t, samples.accel(i), digits);
                break;
            }
            if (i >= 1 && samples.time(i - 1) < t && t < samples.time(i)) {
                double r = (t - samples.time(i - 1)) / (samples.time(i) - samples.time(i - 1));
                write_point(out, t, (1 - r) * samples.accel(i - 1) + r * samples.accel(i), digits);
                break;
            }
            ++i;
        }
        if (i > 0) --i;
    }
    return result;
}

bool find_gaps_streamed(SampleSource& source, std::uint64_t count, std::size_t most, GapsFound& gaps,
                        std::size_t collect)
{
    gaps = {};
    if (count < 3) return true;
    const std::uint64_t steps = count - 1;
    double median = 0.0;
    if (!select_step(source, steps / 2, steps, collect, median)) return false;
    const double longest = 1.5 * median;
    return each_step(source, [&](double start, double step) {
        if (!(step > longest)) return;
        if (gaps.first.size() < most) gaps.first.push_back({start, step});
        ++gaps.count;
    });
}

}  // namespace tarvelin
