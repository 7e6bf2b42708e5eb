#pragma once
#include "engine/step_settings.h"
#include "engine/oscillator_bank.h"

namespace tarvelin {

// Sets a1, a2, b1, b2, b3 of every channel in use from its fn, the damping
// ratio, the time step and the algorithm; and, when the settings choose a
// relative spectrum, the relative step too (the bank then steps it).
void compute_filter_coefficients(OscillatorBank& bank, const StepSettings& settings);

}  // namespace tarvelin
