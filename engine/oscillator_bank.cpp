#include "engine/oscillator_bank.h"

#include <cmath>

#define TARVELIN_LANE_CODE gnu::always_inline

namespace tarvelin {

namespace {

// One channel at a time, in plain doubles: the step at its narrowest.
struct ScalarLanes {
    static constexpr int lanes = 1;
    using D = double;
    using Use = bool;
    using M = bool;
    struct Reach {};  // the extremes themselves are tested

    [[TARVELIN_LANE_CODE]] static Use all_in_use() { return true; }
    [[TARVELIN_LANE_CODE]] static Use first_lanes(int used) { return used > 0; }
    template <bool Partial>
    [[TARVELIN_LANE_CODE]] static D load(const double* p, Use in_use)
    {
        if constexpr (Partial)
            if (!in_use) return 0.0;
        return *p;
    }
    template <bool Partial>
    [[TARVELIN_LANE_CODE]] static void store(double* p, Use in_use, D v)
    {
        if (!Partial || in_use) *p = v;
    }
    [[TARVELIN_LANE_CODE]] static D set1(double a) { return a; }
    [[TARVELIN_LANE_CODE]] static M greater(D a, D b) { return a > b; }
    [[TARVELIN_LANE_CODE]] static M less(D a, D b) { return a < b; }
    [[TARVELIN_LANE_CODE]] static D pick(M m, D a, D b) { return m ? a : b; }
    [[TARVELIN_LANE_CODE]] static M either(M a, M b) { return a | b; }
    [[TARVELIN_LANE_CODE]] static bool any(M m) { return m; }
    [[TARVELIN_LANE_CODE]] static Reach reach_of(D, D) { return {}; }
    [[TARVELIN_LANE_CODE]] static M beyond(D value, D high, D low, Reach) { return (value > high) | (value < low); }
    template <bool Partial>
    [[TARVELIN_LANE_CODE]] static unsigned crest_lanes(D y0, D y1, D y2, Use in_use)
    {
        return unsigned((y0 < y1) & (y1 > y2) & (!Partial || in_use));
    }
    [[TARVELIN_LANE_CODE]] static void store_packed(double* p, D v, unsigned) { *p = v; }
};

}  // namespace

}  // namespace tarvelin

#include "engine/bank_step_body.h"

namespace tarvelin {

namespace {

// Whole 64-byte lines, so that no line is left half stale for a later run.
constexpr int channels_per_line = 64 / static_cast<int>(sizeof(double));

// The state of one part's fields, its first count channels.
void clear(OscillatorBank& bank, FieldPart part, int count)
{
    const int lines = (count + channels_per_line - 1) / channels_per_line;
    const int end = lines * channels_per_line < max_channels ? lines * channels_per_line : max_channels;
    for (const BankField& field : bank_fields) {
        if (field.part != part || field.role != FieldRole::state) continue;
        double* values = field.in(bank);
        for (int m = 0; m < end; ++m) values[m] = 0.0;
    }
}

}  // namespace

void reset_channels(OscillatorBank& bank, int count)
{
    clear(bank, FieldPart::acceleration, count);
    if (bank.relative) clear(bank, FieldPart::relative, count);
}

void reset_bank(OscillatorBank& bank)
{
    clear(bank, FieldPart::acceleration, max_channels);
    clear(bank, FieldPart::relative, max_channels);
}

ChannelPeaks channel_peaks(const OscillatorBank& bank, Spectrum s, int m)
{
    switch (s) {
    case Spectrum::acceleration:
        return {bank.pos_srs[m], bank.neg_srs[m], bank.pos_time[m], bank.neg_time[m]};
    case Spectrum::reldisp:
        return {bank.reldisp_pos[m], bank.reldisp_neg[m], bank.reldisp_pos_time[m], bank.reldisp_neg_time[m]};
    case Spectrum::relvel:
        return {bank.relvel_pos[m], bank.relvel_neg[m], bank.relvel_pos_time[m], bank.relvel_neg_time[m]};
    case Spectrum::pvss: {
        // Derived, not tracked: wn > 0, and a product with a positive
        // number is monotone in floating point, so wn times the largest z
        // is the largest of wn times each z, bit for bit, reached first at
        // the same sample. wn is formed as the coefficients form it.
        const double wn = 2 * pi * bank.fn[m];
        return {wn * bank.reldisp_pos[m], wn * bank.reldisp_neg[m], bank.reldisp_pos_time[m],
                bank.reldisp_neg_time[m]};
    }
    }
    return {};
}

void step_channel(OscillatorBank& bank, int m, double x0, double t, double b)
{
    // Each term from std::pow itself: one at a time, nothing to batch.
    PowPlan plan;
    plan.b = b;
    const PassConsumers crests(plan);
    // Static, as it is large for a stack and this is called once per
    // channel and sample.
    thread_local ReversalQueue q;
    step_block_lanes<ScalarLanes, 1, 1>(bank, m, m + 1, &x0, &t, 1, {q, crests, 0});
}

}  // namespace tarvelin
