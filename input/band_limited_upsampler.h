#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace tarvelin {

// Band-limited upsampling of a record by a whole factor L: L - 1 new samples
// between each two of the record's, on the curve of least bandwidth through
// them, so that a response peak falling between the record's samples is
// stepped through instead of cut off.
//
// The interpolation is a Kaiser-windowed sinc (beta upsampler_kaiser_beta)
// reaching upsampler_half_taps record samples to each side, as a polyphase
// filter: each new sample is a weighted sum of the 2 * upsampler_half_taps
// record samples around it, the weights of each phase scaled to sum to 1 so
// that a constant stays constant. The record's own samples are kept exactly.
// Beyond the record's ends the input is taken as zero, as the passes take it
// after the record.

inline constexpr int upsampler_half_taps = 32;
inline constexpr double upsampler_kaiser_beta = 9.0;

// The whole factor that gives a frequency at least points_per_cycle samples
// per cycle at rate * factor: ceil(points_per_cycle * frequency / rate),
// at least 1.
int upsampling_factor(double points_per_cycle, double frequency, double rate);

// The weights of each phase: weights[j][k] for the new sample j/L of a step
// after record sample n multiplies record sample n - half_taps + 1 + k.
struct UpsamplingFilter {
    int factor = 1;
    std::vector<std::vector<double>> weights;  // factor rows (row 0 unused) of 2 * half_taps
};

UpsamplingFilter upsampling_filter(int factor);

// Gives up to `most` record samples (time, value) in order: how many, 0 at
// the end, -1 when they cannot be read.
using RecordSource = std::function<int(double* times, double* values, int most)>;

// The upsampled record, pulled block by block from a source of record
// samples: memory stays fixed whatever the record's length. A record of n
// samples gives (n - 1) * L + 1; new sample j of the step after record
// sample n is timed t[n] + j * step, step being the record's step over L.
class UpsampledStream {
public:
    UpsampledStream(const UpsamplingFilter& filter, double step, RecordSource source);

    // Fills times and values with up to `most` upsampled samples: how many,
    // 0 at the end, -1 when the source failed.
    int read(double* times, double* values, int most);

private:
    bool have(std::uint64_t index);  // record sample `index` is held, reading on as needed
    double value_at(std::int64_t index) const;
    double interpolated(int phase) const;
    void drop_used();

    const UpsamplingFilter& filter_;
    double step_;
    RecordSource source_;
    std::vector<double> times_;   // record samples first_held_ onward
    std::vector<double> values_;
    std::uint64_t first_held_ = 0;
    bool source_ended_ = false;
    bool failed_ = false;
    std::uint64_t next_ = 0;  // the record sample of the step being filled
    int phase_ = 0;           // the new sample of that step to give next
};

}  // namespace tarvelin
