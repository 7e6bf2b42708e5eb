#pragma once
#include "engine/oscillator_bank.h"

namespace tarvelin {

// The extreme response spectrum at channel m: the largest positive and the
// most negative pseudo-acceleration wn^2 z over the record and its
// ring-down, in G, and when each is first reached. Derived from the relative
// displacement's peaks, which the bank tracks when it steps the relative
// state: wn^2 / g is positive, and a product or quotient by a positive
// number is monotone in floating point, so these are the peaks of wn^2 z / g
// taken sample by sample, bit for bit, at the same samples.
inline ChannelPeaks extreme_response_peaks(const OscillatorBank& bank, int m)
{
    const double wn = 2 * pi * bank.fn[m];
    const double scale = wn * wn;
    return {scale * bank.reldisp_pos[m] / standard_gravity, scale * bank.reldisp_neg[m] / standard_gravity,
            bank.reldisp_pos_time[m], bank.reldisp_neg_time[m]};
}

}  // namespace tarvelin
