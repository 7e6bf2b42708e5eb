/*
 * Reads a time history into two fixed arrays and writes it again at a uniform step, joining
 * neighbouring samples by straight lines, and finds the stretches where the input's own step is
 * unusually long. resample_time_history fills the buffers through read_points and passes them to
 * resample_buffered. That function checks the output step count, writes the first point and lets
 * write_resampled_steps walk the output times and the input intervals together. find_gaps reads
 * the same buffers on its own.
 */
#include "input/resample_time_history.h"

#include <algorithm>

#include "platform/file_text.h"

namespace tarvelin {

namespace {

// Number of points read; a point that has only a time gets acceleration 0.
std::int32_t read_points(SampleReader& input, ResampleBuffers& buffers)
{
    std::int32_t count = 0;
    // Input beyond max_points is left unread, and the count returned is then max_points.
    while (count < max_points) {
        double accel = 0.0;
        if (!holds_sample(read_sample(input, buffers.time_buf[count], accel))) break;
        buffers.accel_buf[count] = accel;
        ++count;
    }
    return count;
}

// Each point starts with its newline rather than ending with one. Classic prints seven digits
// after the point and exact prints sixteen.
void write_point(std::FILE* out, double time, double accel, CopyDigits digits)
{
    if (digits == CopyDigits::exact)
        print_to(out, "\n %24.16e %24.16e", time, accel);
    else
        print_to(out, "\n %14.7e %14.7e", time, accel);
}

}  // namespace

std::int32_t output_step_count(double span_over_dt)
{
    // NaN (an infinite span over an infinite step) goes the same way.
    if (!(span_over_dt > -2147483648.0)) return INT32_MIN;
    // The cast truncates toward zero, so 80.9 gives 80 and -0.5 gives 0.
    return static_cast<std::int32_t>(span_over_dt);
}

void write_resampled_points(std::FILE* out, const ResampleBuffers& buffers, std::int32_t last,
                            double out_dt, std::int32_t nt, CopyDigits digits)
{
    write_resampled_steps(out, buffers, last, out_dt, 1, nt, digits);
}

void write_resampled_steps(std::FILE* out, const ResampleBuffers& buffers, std::int32_t last,
                           double out_dt, std::int32_t first, std::int32_t nt, CopyDigits digits)
{
    const double* time_buf = buffers.time_buf;
    const double* accel_buf = buffers.accel_buf;
    std::int32_t i = 1;
    // 64-bit k: nt may be the largest 32-bit value, and k must pass it.
    for (std::int64_t k = first; k <= nt; ++k) {
        // Each time is k steps from the first sample rather than a running sum, so rounding does
        // not build up over millions of steps.
        double t = k * out_dt + time_buf[0];
        // i only moves forward across output times, so the walk is linear in input plus output
        // points. An output time past the last sample leaves the loop with i at last + 1 and
        // writes nothing.
        while (i <= last) {
            // i can be 0 after the step back below, and the i >= 1 tests keep time_buf[i - 1] in
            // range then.
            if (i >= 1 && t == time_buf[i - 1]) {
                write_point(out, t, accel_buf[i - 1], digits);
                break;
            }
            if (t == time_buf[i]) {
                write_point(out, t, accel_buf[i], digits);
                break;
            }
            if (i >= 1 && time_buf[i - 1] < t && t < time_buf[i]) {
                // Example: samples at 0 and 0.01 s with accelerations 2 and 4, and t = 0.005, give
                // r = 0.5, so the point written is 3.
                double r = (t - time_buf[i - 1]) / (time_buf[i] - time_buf[i - 1]);
                write_point(out, t, (1 - r) * accel_buf[i - 1] + r * accel_buf[i], digits);
                break;
            }
            ++i;
        }
        // The next output time is sought from one place back.
        if (i > 0) --i;
    }
}

ResampleReport resample_buffered(std::FILE* out, double out_sr, const ResampleBuffers& buffers, std::int32_t count,
                                 CopyDigits digits)
{
    ResampleReport report;
    report.out_dt = 1 / out_sr;
    report.count = count;
    if (report.count == 0) return report;
    report.last = report.count - 1;
    report.first_time = buffers.time_buf[0];
    report.last_time = buffers.time_buf[report.last];
    // Example: samples from 0 to 10 s with out_sr 8 give out_dt 0.125 and 80 steps, at times 0.125
    // to 10 after the first point.
    double span_over_dt = (report.last_time - report.first_time) / report.out_dt;
    // 2^31 steps or more would not fit nt, so nothing is written and the report says why.
    if (span_over_dt >= 2147483648.0) {
        report.too_many = true;
        return report;
    }
    report.nt = output_step_count(span_over_dt);
    write_point(out, buffers.time_buf[0], buffers.accel_buf[0], digits);
    write_resampled_points(out, buffers, report.last, report.out_dt, report.nt, digits);
    return report;
}

ResampleReport resample_time_history(SampleReader& input, std::FILE* out, double out_sr,
                                     ResampleBuffers& buffers)
{
    return resample_buffered(out, out_sr, buffers, read_points(input, buffers));
}

GapsFound find_gaps(const ResampleBuffers& buffers, std::int32_t count, std::size_t most)
{
    GapsFound gaps;
    if (count < 3) return gaps;
    const double* t = buffers.time_buf;
    std::vector<double> steps(static_cast<std::size_t>(count) - 1);
    for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = t[i + 1] - t[i];
    // For an even number of steps this takes the upper of the two middle values. Example: steps
    // 0.01, 0.01 and 0.05 give a median of 0.01, a limit of 0.015 and one gap of 0.05.
    auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    const double longest = 1.5 * *middle;
    for (std::int32_t i = 0; i + 1 < count; ++i) {
        const double step = t[i + 1] - t[i];
        // The negated test means a NaN step is never counted.
        if (!(step > longest)) continue;
        if (gaps.first.size() < most) gaps.first.push_back({t[i], step});
        ++gaps.count;
    }
    return gaps;
}

}  // namespace tarvelin
