#include "engine/fatigue_damage.h"

#include "engine/response_passes.h"

namespace tarvelin {

FatigueDamageCounter::FatigueDamageCounter(const OscillatorBank& bank, double k, double b) : k_(k)
{
    channels_.reserve(static_cast<std::size_t>(bank.channel_count));
    for (int m = 0; m < bank.channel_count; ++m) {
        Channel c;
        c.step = {bank.rd11[m], bank.rd12[m], bank.rd21[m], bank.rd22[m],
                  bank.rg0z[m], bank.rg1z[m], bank.rg0v[m], bank.rg1v[m]};
        c.counter = RainflowCounter(b);
        channels_.push_back(std::move(c));
    }
}

// The bank's relative step: each sum in this order, then added to the
// state, as the bank does it, so that z is the bank's to the bit.
inline void FatigueDamageCounter::step(Channel& c, double x1, double x0) const
{
    const RelativeStep& r = c.step;
    const double dz = r.d11 * c.z + r.d12 * c.v + r.g0z * x1 + r.g1z * x0;
    const double dv = r.d21 * c.z + r.d22 * c.v + r.g0v * x1 + r.g1v * x0;
    c.z = c.z + dz;
    c.v = c.v + dv;
}

// Passes the stress on to the counter only at its reversals (the counter
// would merge the points between them, at more cost), keeping z's extremes
// on the way.
inline void FatigueDamageCounter::follow(Channel& c) const
{
    const double s = k_ * c.z;
    if (c.z > c.high) c.high = c.z;
    if (c.z < c.low) c.low = c.z;
    if (!c.started) {
        c.started = true;
        c.last = s;
        c.counter.add(s);
        return;
    }
    if (s == c.last) return;
    if ((s > c.last) != c.rising) {
        // The latest point was a reversal (or the first move from the start).
        c.counter.add(c.last);
        c.rising = s > c.last;
    }
    c.last = s;
}

void FatigueDamageCounter::end(Channel& c) const
{
    if (c.started) c.counter.add(c.last);
    c.counter.finish();
}

void FatigueDamageCounter::take_samples(const double* xs, int count)
{
    if (count <= 0) return;
    for (Channel& c : channels_) {
        double x1 = last_input_;
        for (int k = 0; k < count; ++k) {
            step(c, x1, xs[k]);
            follow(c);
            x1 = xs[k];
        }
    }
    last_input_ = xs[count - 1];
}

void FatigueDamageCounter::ring_down(const OscillatorBank& bank, const RunSettings& settings)
{
    const std::vector<long long> last_step = residual_last_steps(bank, settings);
    for (std::size_t m = 0; m < channels_.size(); ++m) {
        Channel& c = channels_[m];
        double x1 = last_input_;
        for (long long l = 1; l <= last_step[m]; ++l) {
            step(c, x1, 0.0);
            follow(c);
            x1 = 0.0;
        }
        end(c);
    }
}

FatigueDamageSpectrum FatigueDamageCounter::spectrum(double c) const
{
    FatigueDamageSpectrum fds;
    for (const Channel& channel : channels_) {
        fds.damage.push_back(channel.counter.damage_sum() / c);
        fds.cycles.push_back(channel.counter.cycles());
    }
    return fds;
}

}  // namespace tarvelin
