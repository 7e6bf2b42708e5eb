#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>

#include "input/resample_time_history.h"

namespace tarvelin {

// A record's samples read in order, a block at a time, as often as needed:
// restart goes back to the first sample (false when it cannot), read fills
// times and accels with up to most samples and returns how many, 0 at the
// end, -1 when they cannot be read.
struct SampleSource {
    std::function<bool()> restart;
    std::function<int(double* times, double* accels, int most)> read;
};

// Samples the interpolation holds at once, by default: memory stays at this
// whatever the record's length.
inline constexpr std::size_t streamed_window_samples = std::size_t{1} << 14;

struct StreamedResample {
    bool read_failed = false;  // the source failed: the copy is incomplete
    bool too_many = false;     // more output steps than a 32-bit count: nothing is written
};

// The points resample_buffered writes for the same count samples (last
// being the last one's time), byte for byte, with the
// samples read from source as the straight lines need them instead of held
// whole: a record of any length in fixed memory. window: the samples held,
// at least 4.
StreamedResample resample_streamed(std::FILE* out, double out_sr, std::uint64_t count, double last,
                                   SampleSource& source, CopyDigits digits = CopyDigits::classic,
                                   std::size_t window = streamed_window_samples);

// find_gaps for the samples of source, the median step found by passes over
// them instead of a copy of every step; false when they cannot be read.
// collect: the most steps a pass copies to finish the search.
bool find_gaps_streamed(SampleSource& source, std::uint64_t count, std::size_t most, GapsFound& gaps,
                        std::size_t collect = std::size_t{1} << 20);

}  // namespace tarvelin
