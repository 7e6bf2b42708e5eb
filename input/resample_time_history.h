#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "input/sample_reader.h"

namespace tarvelin {

inline constexpr std::int32_t max_points = 4000000;

// The whole input record, held only while it is resampled. Large: static
// storage in the program, heap in tests.
struct ResampleBuffers {
    double time_buf[max_points];
    double accel_buf[max_points];
};

// Output time steps after the first point, (last time - first time) / out_dt
// truncated toward zero. Values below the 32-bit range saturate as the
// machine's conversion does; the caller refuses values above it.
std::int32_t output_step_count(double span_over_dt);

// What resampling found, for the front end's diagnostic lines.
struct ResampleReport {
    std::int32_t count = 0;  // points read; nothing is written when there are none
    std::int32_t last = 0;   // index of the last point
    double first_time = 0.0;
    double last_time = 0.0;
    double out_dt = 0.0;
    std::int32_t nt = 0;     // output steps after the first point
    bool too_many = false;   // nt beyond the 32-bit range: nothing is written
};

// Reads the input's points (up to max_points) and writes the record at the
// uniform step 1/out_sr to out: the first point as it is, then one point per
// output step within the record.
ResampleReport resample_time_history(SampleReader& input, std::FILE* out, double out_sr,
                                     ResampleBuffers& buffers);

// How the copy's numbers are written: classic, "%14.7e" as the interactive
// program writes them; exact, every digit ("%24.16e"), so that times a
// classic copy would round to one stay apart. Exact lines are never
// shorter than classic ones.
enum class CopyDigits { classic, exact };

// The same for count points already in the buffers.
ResampleReport resample_buffered(std::FILE* out, double out_sr, const ResampleBuffers& buffers, std::int32_t count,
                                 CopyDigits digits = CopyDigits::classic);

// A stretch between two points that resampling bridges with a straight line:
// longer than 1.5 of the record's median step.
struct RecordGap {
    double start = 0.0;  // time of the point before it
    double length = 0.0;
};

// Gaps of the count points in the buffers, the first `most` of them, and in
// all how many.
struct GapsFound {
    std::vector<RecordGap> first;
    std::uint64_t count = 0;
};

GapsFound find_gaps(const ResampleBuffers& buffers, std::int32_t count, std::size_t most);

// The interpolation proper, for a record already in the buffers: writes the
// points of output steps 1 to nt (the first point is written by the caller).
void write_resampled_points(std::FILE* out, const ResampleBuffers& buffers, std::int32_t last,
                            double out_dt, std::int32_t nt, CopyDigits digits = CopyDigits::classic);

// Output steps first to nt alone: the points above are steps 1 to nt. The
// output times are those of the whole record, whichever step it starts from.
void write_resampled_steps(std::FILE* out, const ResampleBuffers& buffers, std::int32_t last,
                           double out_dt, std::int32_t first, std::int32_t nt,
                           CopyDigits digits = CopyDigits::classic);

}  // namespace tarvelin
