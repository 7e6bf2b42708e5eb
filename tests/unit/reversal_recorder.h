// A consumer that keeps every turning point it is handed, and the same
// turning points found the plain way, from a channel's series of values.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "engine/oscillator_bank.h"
#include "engine/reversal_consumers.h"
#include "engine/reversal_queue.h"

namespace tarvelin {

inline std::uint64_t bits_of(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// A turning point as seen, its value as bits so -0 and NaN compare too.
struct SeenTurn {
    ReversalKind kind;
    long long sample;
    std::uint64_t value;
    bool operator==(const SeenTurn&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const SeenTurn& t)
{
    double v;
    std::memcpy(&v, &t.value, sizeof v);
    return os << "{kind " << static_cast<unsigned>(t.kind) << ", sample " << t.sample << ", " << v << "}";
}

// Each channel's turning points of the response and of z, in the order
// taken, and what block_done left: the bank's z and how often it was called.
class ReversalRecorder final : public ReversalConsumer {
public:
    static constexpr ReversalKinds every_kind = 0xfu;

    explicit ReversalRecorder(int channels, ReversalKinds wanted = every_kind)
        : wanted_(wanted), response(channels), displacement(channels), last_z(channels, 0), blocks_done(channels, 0)
    {
    }

    ReversalKinds kinds() const override { return wanted_; }

    void take(const ReversalBatch& batch) override
    {
        batch.for_each([&](const Reversal& r) {
            if ((kinds_of(r.kind) & wanted_) == 0) return;
            const bool of_response =
                r.kind == ReversalKind::response_peak || r.kind == ReversalKind::response_trough;
            (of_response ? response : displacement)[r.channel].push_back({r.kind, r.sample, bits_of(r.value)});
        });
    }

    void block_done(const OscillatorBank& bank, ChannelRange range) override
    {
        for (int m = range.first; m < range.last; ++m) {
            last_z[m] = bits_of(bank.rel_z[m]);
            ++blocks_done[m];
        }
    }

    ReversalKinds wanted_;
    std::vector<std::vector<SeenTurn>> response;
    std::vector<std::vector<SeenTurn>> displacement;
    std::vector<std::uint64_t> last_z;
    std::vector<int> blocks_done;
};

// A channel's values sample by sample, with the state before the first:
// y2 and y1 for the response (samples -2 and -1), z for z (sample -1).
struct ChannelSeries {
    std::vector<double> y = {0.0, 0.0};
    std::vector<double> z = {0.0};
};

// Crests (strictly above both neighbours) and their upside-down twins.
inline std::vector<SeenTurn> plain_response_turns(const std::vector<double>& y, bool troughs)
{
    std::vector<SeenTurn> turns;
    for (std::size_t i = 1; i + 1 < y.size(); ++i) {
        const long long sample = static_cast<long long>(i) - 2;
        if (y[i] > y[i - 1] && y[i] > y[i + 1]) turns.push_back({ReversalKind::response_peak, sample, bits_of(y[i])});
        if (troughs && y[i] < y[i - 1] && y[i] < y[i + 1])
            turns.push_back({ReversalKind::response_trough, sample, bits_of(y[i])});
    }
    return turns;
}

// Where z moves strictly the other way from the way it last moved strictly:
// the sample before that move.
inline std::vector<SeenTurn> plain_displacement_turns(const std::vector<double>& z)
{
    std::vector<SeenTurn> turns;
    int last_move = 0;
    for (std::size_t i = 1; i < z.size(); ++i) {
        const long long sample = static_cast<long long>(i) - 2;
        if (z[i] > z[i - 1]) {
            if (last_move < 0) turns.push_back({ReversalKind::displacement_trough, sample, bits_of(z[i - 1])});
            last_move = 1;
        } else if (z[i] < z[i - 1]) {
            if (last_move > 0) turns.push_back({ReversalKind::displacement_peak, sample, bits_of(z[i - 1])});
            last_move = -1;
        }
    }
    return turns;
}

}  // namespace tarvelin
