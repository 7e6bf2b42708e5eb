#include "engine/fatigue_damage.h"

#include <cstring>

#include "engine/bank_kernel.h"
#include "engine/response_passes.h"

namespace tarvelin {

FatigueDamageCounter::FatigueDamageCounter(const OscillatorBank& bank, double k, double b)
    : k_(k), channel_count_(bank.channel_count)
{
    const std::size_t n = static_cast<std::size_t>(bank.channel_count);
    d11_.assign(bank.rd11, bank.rd11 + n);
    d12_.assign(bank.rd12, bank.rd12 + n);
    d21_.assign(bank.rd21, bank.rd21 + n);
    d22_.assign(bank.rd22, bank.rd22 + n);
    g0z_.assign(bank.rg0z, bank.rg0z + n);
    g1z_.assign(bank.rg1z, bank.rg1z + n);
    g0v_.assign(bank.rg0v, bank.rg0v + n);
    g1v_.assign(bank.rg1v, bank.rg1v + n);
    z_.assign(n, 0.0);
    v_.assign(n, 0.0);
    trace_.assign(n * chunk_samples, 0.0);
    channels_.resize(n);
    for (Channel& c : channels_) c.counter = RainflowCounter(b);
}

namespace {

// The relative step's fields, as the chunk's loop reads them.
struct StepFields {
    const double *d11, *d12, *d21, *d22, *g0z, *g1z, *g0v, *g1v;
    double *z, *v, *trace;
    std::size_t stride;
};

// Channels 0 to active-1 over count samples, each z kept in the trace. The
// bank's relative step: each sum in this order, then added to the state,
// as the bank does it, so that z is the bank's to the bit. Written once and
// compiled for each vector width the machine may have: every lane does the
// same operations in the same order, so every width gives the same bits.
// GCC's vectors of 8, 4 and 2 doubles: the arithmetic operators act lane by
// lane.
typedef double Lanes8 __attribute__((vector_size(64)));
typedef double Lanes4 __attribute__((vector_size(32)));
typedef double Lanes2 __attribute__((vector_size(16)));

template <class V>
[[gnu::always_inline]] inline void step_fields(const StepFields& f, const double* xs, int count, int active, double x1)
{
    // Copied in and out with memcpy, which makes plain unaligned loads and
    // stores (a lambda would not carry the caller's target).
    constexpr std::size_t bytes = sizeof(V);
    constexpr int Width = static_cast<int>(bytes / sizeof(double));
    for (int k = 0; k < count; ++k) {
        const double x0 = xs[k];
        double* out = f.trace + static_cast<std::size_t>(k) * f.stride;
        int m = 0;
        for (; m + Width <= active; m += Width) {
            V z, v, d11, d12, d21, d22, g0z, g1z, g0v, g1v;
            std::memcpy(&z, f.z + m, bytes);
            std::memcpy(&v, f.v + m, bytes);
            std::memcpy(&d11, f.d11 + m, bytes);
            std::memcpy(&d12, f.d12 + m, bytes);
            std::memcpy(&d21, f.d21 + m, bytes);
            std::memcpy(&d22, f.d22 + m, bytes);
            std::memcpy(&g0z, f.g0z + m, bytes);
            std::memcpy(&g1z, f.g1z + m, bytes);
            std::memcpy(&g0v, f.g0v + m, bytes);
            std::memcpy(&g1v, f.g1v + m, bytes);
            const V dz = d11 * z + d12 * v + g0z * x1 + g1z * x0;
            const V dv = d21 * z + d22 * v + g0v * x1 + g1v * x0;
            z = z + dz;
            v = v + dv;
            std::memcpy(f.z + m, &z, bytes);
            std::memcpy(f.v + m, &v, bytes);
            std::memcpy(out + m, &z, bytes);
        }
        for (; m < active; ++m) {
            const double dz = f.d11[m] * f.z[m] + f.d12[m] * f.v[m] + f.g0z[m] * x1 + f.g1z[m] * x0;
            const double dv = f.d21[m] * f.z[m] + f.d22[m] * f.v[m] + f.g0v[m] * x1 + f.g1v[m] * x0;
            f.z[m] = f.z[m] + dz;
            f.v[m] = f.v[m] + dv;
            out[m] = f.z[m];
        }
        x1 = x0;
    }
}

[[gnu::target("avx512f")]] void step_fields_avx512(const StepFields& f, const double* xs, int count, int active,
                                                   double x1)
{
    step_fields<Lanes8>(f, xs, count, active, x1);
}

[[gnu::target("avx2")]] void step_fields_avx2(const StepFields& f, const double* xs, int count, int active, double x1)
{
    step_fields<Lanes4>(f, xs, count, active, x1);
}

void step_fields_sse2(const StepFields& f, const double* xs, int count, int active, double x1)
{
    step_fields<Lanes2>(f, xs, count, active, x1);
}

using StepFieldsFunction = void (*)(const StepFields&, const double*, int, int, double);

StepFieldsFunction chosen_step_fields()
{
    static const StepFieldsFunction chosen = cpu_runs_avx512() ? step_fields_avx512
                                             : cpu_runs_avx2() ? step_fields_avx2
                                                               : step_fields_sse2;
    return chosen;
}

}  // namespace

void FatigueDamageCounter::step_chunk(const double* xs, int count, int active, double x1)
{
    const StepFields fields = {d11_.data(), d12_.data(), d21_.data(), d22_.data(), g0z_.data(),
                               g1z_.data(), g0v_.data(), g1v_.data(), z_.data(),   v_.data(),
                               trace_.data(), static_cast<std::size_t>(channel_count_)};
    chosen_step_fields()(fields, xs, count, active, x1);
}

// Channel m alone over `steps` steps of zero input, the input before the
// first being x1: the same sums as step_chunk's.
void FatigueDamageCounter::ring_alone(int m, int steps, double x1)
{
    const std::size_t i = static_cast<std::size_t>(m);
    const double x0 = 0.0;
    for (int l = 0; l < steps; ++l) {
        const double dz = d11_[i] * z_[i] + d12_[i] * v_[i] + g0z_[i] * x1 + g1z_[i] * x0;
        const double dv = d21_[i] * z_[i] + d22_[i] * v_[i] + g0v_[i] * x1 + g1v_[i] * x0;
        z_[i] = z_[i] + dz;
        v_[i] = v_[i] + dv;
        follow(channels_[i], z_[i]);
        x1 = x0;
    }
}

// Passes the stress on to the counter only at its reversals (the counter
// would merge the points between them, at more cost). The first point of
// all starts the history; after it, a point beyond the latest in the
// direction opposite to the one it came from makes the latest a reversal,
// and an equal one changes nothing.
inline void FatigueDamageCounter::follow(Channel& c, double z) const
{
    const double s = k_ * z;
    if (!c.started) {
        c.started = true;
        c.last = s;
        c.counter.add(s);
        return;
    }
    if (c.rising ? s < c.last : s > c.last) {
        c.counter.add(c.last);
        c.rising = !c.rising;
    }
    c.last = s;
}

// follow over each channel's z through the chunk, its state in registers.
void FatigueDamageCounter::count_chunk(int count, int active)
{
    const std::size_t stride = static_cast<std::size_t>(channel_count_);
    const double k = k_;
    for (int m = 0; m < active; ++m) {
        Channel& c = channels_[static_cast<std::size_t>(m)];
        const double* trace = trace_.data() + m;
        int i = 0;
        if (!c.started && count > 0) follow(c, trace[i++]);
        double last = c.last;
        bool rising = c.rising;
        for (; i < count; ++i) {
            const double s = k * trace[static_cast<std::size_t>(i) * stride];
            if (rising ? s < last : s > last) [[unlikely]] {
                c.counter.add(last);
                rising = !rising;
            }
            last = s;
        }
        c.last = last;
        c.rising = rising;
    }
}

void FatigueDamageCounter::take_samples(const double* xs, int count)
{
    for (int k = 0; k < count; k += chunk_samples) {
        const int n = count - k < chunk_samples ? count - k : chunk_samples;
        step_chunk(xs + k, n, channel_count_, last_input_);
        count_chunk(n, channel_count_);
        last_input_ = xs[k + n - 1];
    }
}

// Channel m rings for last_step[m] steps, which never grows with m: at
// each step the channels still ringing are the first few.
void FatigueDamageCounter::ring_down(const OscillatorBank& bank, const StepSettings& settings)
{
    const std::vector<long long> last_step = residual_last_steps(bank, settings);
    static const double zeros[chunk_samples] = {};
    const long long longest = last_step.empty() ? 0 : last_step[0];
    for (long long l0 = 1; l0 <= longest; l0 += chunk_samples) {
        const long long l1 = l0 + chunk_samples - 1 < longest ? l0 + chunk_samples - 1 : longest;
        int active = channel_count_;
        // Channels ringing through the whole chunk, then each shorter one alone.
        while (active > 0 && last_step[static_cast<std::size_t>(active - 1)] < l1) --active;
        const int count = static_cast<int>(l1 - l0 + 1);
        step_chunk(zeros, count, active, last_input_);
        count_chunk(count, active);
        // Those that stop inside the chunk, each alone.
        for (int m = active; m < channel_count_ && last_step[static_cast<std::size_t>(m)] >= l0; ++m)
            ring_alone(m, static_cast<int>(last_step[static_cast<std::size_t>(m)] - l0 + 1), last_input_);
        last_input_ = 0.0;
    }
    for (Channel& c : channels_) {
        if (c.started) c.counter.add(c.last);
        c.counter.finish();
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
