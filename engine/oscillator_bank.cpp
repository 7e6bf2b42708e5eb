#include "engine/oscillator_bank.h"

#include <cmath>
#include <initializer_list>

namespace tarvelin {

namespace {

// Whole 64-byte lines, so that no line is left half stale for a later run.
constexpr int channels_per_line = 64 / static_cast<int>(sizeof(double));

void clear(std::initializer_list<double*> fields, int count)
{
    const int lines = (count + channels_per_line - 1) / channels_per_line;
    const int end = lines * channels_per_line < max_channels ? lines * channels_per_line : max_channels;
    for (double* field : fields)
        for (int m = 0; m < end; ++m) field[m] = 0.0;
}

void clear_acceleration(OscillatorBank& bank, int count)
{
    clear({bank.y0, bank.y1, bank.y2, bank.x1, bank.x2, bank.pos_srs, bank.neg_srs, bank.pos_time, bank.neg_time,
           bank.fatigue_sum},
          count);
}

void clear_relative(OscillatorBank& bank, int count)
{
    clear({bank.rel_z, bank.rel_v, bank.reldisp_pos, bank.reldisp_neg, bank.reldisp_pos_time,
           bank.reldisp_neg_time, bank.relvel_pos, bank.relvel_neg, bank.relvel_pos_time, bank.relvel_neg_time},
          count);
}

// The relative state's step (see relative_coefficients.h), its sums in
// exactly this order, with the extremes kept as the acceleration's are.
void step_relative(OscillatorBank& bank, int m, double x0, double t)
{
    const double z = bank.rel_z[m];
    const double v = bank.rel_v[m];
    const double x1 = bank.x1[m];
    const double z0 = z + (bank.rd11[m] * z + bank.rd12[m] * v + bank.rg0z[m] * x1 + bank.rg1z[m] * x0);
    const double v0 = v + (bank.rd21[m] * z + bank.rd22[m] * v + bank.rg0v[m] * x1 + bank.rg1v[m] * x0);
    bank.rel_z[m] = z0;
    bank.rel_v[m] = v0;
    if (z0 > bank.reldisp_pos[m]) {
        bank.reldisp_pos[m] = z0;
        bank.reldisp_pos_time[m] = t;
    }
    if (z0 < bank.reldisp_neg[m]) {
        bank.reldisp_neg[m] = z0;
        bank.reldisp_neg_time[m] = t;
    }
    if (v0 > bank.relvel_pos[m]) {
        bank.relvel_pos[m] = v0;
        bank.relvel_pos_time[m] = t;
    }
    if (v0 < bank.relvel_neg[m]) {
        bank.relvel_neg[m] = v0;
        bank.relvel_neg_time[m] = t;
    }
}


}  // namespace

void reset_channels(OscillatorBank& bank, int count)
{
    clear_acceleration(bank, count);
    if (bank.relative) clear_relative(bank, count);
}

void reset_bank(OscillatorBank& bank)
{
    clear_acceleration(bank, max_channels);
    clear_relative(bank, max_channels);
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
    // Added left to right in exactly this order: another order changes the
    // last bits of the response and with them the files.
    double y0 = bank.b3[m] * bank.x2[m] + bank.a2[m] * bank.y2[m] + bank.a1[m] * bank.y1[m] +
                bank.b2[m] * bank.x1[m] + bank.b1[m] * x0;
    bank.y0[m] = y0;

    // Strict tests: an equal later value keeps the time of the first.
    if (y0 > bank.pos_srs[m]) {
        bank.pos_srs[m] = y0;
        bank.pos_time[m] = t;
    }
    if (y0 < bank.neg_srs[m]) {
        bank.neg_srs[m] = y0;
        bank.neg_time[m] = t;
    }

    // The previous response is a crest when it stands strictly above both
    // neighbours; a flat top is no crest.
    if (y0 < bank.y1[m] && bank.y1[m] > bank.y2[m])
        bank.fatigue_sum[m] = bank.fatigue_sum[m] + std::pow(std::fabs(bank.y1[m]), b);

    if (bank.relative) step_relative(bank, m, x0, t);

    bank.y2[m] = bank.y1[m];
    bank.y1[m] = y0;
    bank.x2[m] = bank.x1[m];
    bank.x1[m] = x0;
}

}  // namespace tarvelin
