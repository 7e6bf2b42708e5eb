#pragma once
#include "engine/step_settings.h"
#include "engine/oscillator_bank.h"

namespace tarvelin {

// One step of the relative state (z, v = z') of an oscillator obeying
// z'' + 2 zeta wn z' + wn^2 z = -a(t), exact for an input a that runs in a
// straight line from a_k to a_k+1 over the step (ramp-invariant):
//     z_k+1 = z_k + (d11 z_k + d12 v_k + g0z a_k + g1z a_k+1)
//     v_k+1 = v_k + (d21 z_k + d22 v_k + g0v a_k + g1v a_k+1)
// d is the transition matrix less the identity: a low frequency at a high
// sample rate has a transition matrix within 1e-14 of the identity, and
// stored whole it would keep only a few bits of what moves the state.
// The g coefficients take a in G and give z in m and v in m/s.
struct RelativeStep {
    double d11, d12, d21, d22;
    double g0z, g1z, g0v, g1v;
};

// The step for natural angular frequency wn (rad/s), damping ratio
// 0 <= damp < 1 and time step dt. Each coefficient lies within a few units
// in the last place of its exact value, however small wn*dt (a few tens
// where wn*dt nears pi and sin amplifies the rounding of its argument; g0
// and g1 to the scale of the larger of the two).
RelativeStep relative_step(double wn, double damp, double dt);

// Sets the relative step of every channel in use from its fn.
void compute_relative_coefficients(OscillatorBank& bank, const StepSettings& settings);

}  // namespace tarvelin
