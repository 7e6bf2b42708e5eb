#pragma once
#include <cmath>

#include "engine/spectra.h"

namespace tarvelin {

inline constexpr int max_channels = 20000;

// After the input ends, each oscillator rings on with zero input for this
// many of its own natural periods.
inline constexpr double residual_periods = 1.2;

// pi as every coefficient routine takes it, natural frequencies being in Hz.
inline const double pi = std::atan2(0.0, -1.0);

// Every field of the bank, listed once: FIELD(name, part, role) in the
// order the bank holds them. part: acceleration, or relative for the
// relative state (z in m, v = z' in m/s, stepped only when the bank's
// `relative` is set: see relative_coefficients.h). role: kept, a
// frequency or coefficient a reset leaves alone, or state, a response,
// input history or result a reset zeroes.
#define TARVELIN_BANK_FIELDS(FIELD)                                                     \
    FIELD(fn, acceleration, kept)                                                       \
    /* Filter coefficients: y0 = b3*x2 + a2*y2 + a1*y1 + b2*x1 + b1*x0. */              \
    FIELD(a1, acceleration, kept)                                                       \
    FIELD(a2, acceleration, kept)                                                       \
    FIELD(b1, acceleration, kept)                                                       \
    FIELD(b2, acceleration, kept)                                                       \
    FIELD(b3, acceleration, kept)                                                       \
    /* Response and input histories. */                                                 \
    FIELD(y0, acceleration, state)                                                      \
    FIELD(y1, acceleration, state)                                                      \
    FIELD(y2, acceleration, state)                                                      \
    FIELD(x1, acceleration, state)                                                      \
    FIELD(x2, acceleration, state)                                                      \
    /* Results gathered over the run. */                                                \
    FIELD(pos_srs, acceleration, state)                                                 \
    FIELD(neg_srs, acceleration, state)                                                 \
    FIELD(pos_time, acceleration, state)                                                \
    FIELD(neg_time, acceleration, state)                                                \
    FIELD(fatigue_sum, acceleration, state)                                             \
    /* The relative state's step and the state itself. */                               \
    FIELD(rd11, relative, kept)                                                         \
    FIELD(rd12, relative, kept)                                                         \
    FIELD(rd21, relative, kept)                                                         \
    FIELD(rd22, relative, kept)                                                         \
    FIELD(rg0z, relative, kept)                                                         \
    FIELD(rg1z, relative, kept)                                                         \
    FIELD(rg0v, relative, kept)                                                         \
    FIELD(rg1v, relative, kept)                                                         \
    FIELD(rel_z, relative, state)                                                       \
    FIELD(rel_v, relative, state)                                                       \
    /* z before it last moved strictly, while z's turning points are found. */          \
    FIELD(rel_z_before, relative, state)                                                \
    /* Its extremes and their times, as for the acceleration. */                        \
    FIELD(reldisp_pos, relative, state)                                                 \
    FIELD(reldisp_neg, relative, state)                                                 \
    FIELD(reldisp_pos_time, relative, state)                                            \
    FIELD(reldisp_neg_time, relative, state)                                            \
    FIELD(relvel_pos, relative, state)                                                  \
    FIELD(relvel_neg, relative, state)                                                  \
    FIELD(relvel_pos_time, relative, state)                                             \
    FIELD(relvel_neg_time, relative, state)

// One single-degree-of-freedom oscillator per natural frequency, each field
// held as its own array so a pass can work across channels. Large (about
// 5.4 MB, most of it untouched unless the channels are in use): static
// storage in the program, heap in tests.
struct OscillatorBank {
#define TARVELIN_BANK_ARRAY(name, part, role) alignas(64) double name[max_channels];
    TARVELIN_BANK_FIELDS(TARVELIN_BANK_ARRAY)
#undef TARVELIN_BANK_ARRAY
    int channel_count = 0;
    bool relative = false;  // whether the steps follow the relative state too
};

enum class FieldPart { acceleration, relative };
enum class FieldRole { kept, state };

// One field as a table entry, for code that treats every field alike
// (clearing, copying, comparing).
struct BankField {
    const char* name;
    double (OscillatorBank::*array)[max_channels];
    FieldPart part;
    FieldRole role;

    double* in(OscillatorBank& bank) const { return bank.*array; }
    const double* in(const OscillatorBank& bank) const { return bank.*array; }
};

inline constexpr BankField bank_fields[] = {
#define TARVELIN_BANK_ENTRY(name, part, role) {#name, &OscillatorBank::name, FieldPart::part, FieldRole::role},
    TARVELIN_BANK_FIELDS(TARVELIN_BANK_ENTRY)
#undef TARVELIN_BANK_ENTRY
};

constexpr int fields_of(FieldPart part)
{
    int n = 0;
    for (const BankField& f : bank_fields) n += f.part == part;
    return n;
}

inline constexpr int acceleration_fields = fields_of(FieldPart::acceleration);
inline constexpr int relative_fields = fields_of(FieldPart::relative);

// Channels first to last-1 of a bank.
struct ChannelRange {
    int first = 0;
    int last = 0;
};

// One spectrum's peaks at one channel: the largest value (never below 0),
// the most negative (never above 0), and the times of the first sample to
// reach each.
struct ChannelPeaks {
    double pos = 0.0;
    double neg = 0.0;
    double pos_time = 0.0;
    double neg_time = 0.0;
};

// Channel m's peaks of spectrum s: G for the acceleration, m for the
// relative displacement, m/s for the two velocities. The relative ones are
// meaningful only when the bank stepped the relative state.
ChannelPeaks channel_peaks(const OscillatorBank& bank, Spectrum s, int m);

// Zeroes the state and results of every channel, in use or not, the
// relative ones included; fn and the coefficients are left as they are.
void reset_bank(OscillatorBank& bank);

// The same for the first count channels only. A run touches no other, and
// memory touched for the first time is dear: a small grid's run need not
// fault in all of a fresh bank's 1.6 MB of state. The relative state is
// cleared only when the bank steps it.
void reset_channels(OscillatorBank& bank, int count);

// Advances channel m by one time step with input x0 at time t, tracking its
// extremes and adding |crest|^b for every crest of the response; with the
// relative state when the bank steps it (the input before x0 is x1[m]).
void step_channel(OscillatorBank& bank, int m, double x0, double t, double b);

}  // namespace tarvelin
