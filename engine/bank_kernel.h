#pragma once
#include "engine/oscillator_bank.h"
#include "engine/reversal_consumers.h"
#include "engine/reversal_queue.h"

namespace tarvelin {

// Steps channels first to last-1, each once per sample of x and t in
// order, with exactly the results of step_channel called sample by sample,
// handing the turning points it finds to the consumers (the crest power
// sums, and whatever else asks for them); x[0] is the run's sample
// first_sample. Every variant gives the same bits: each is the body of
// bank_step_body.h compiled for its vector width.
using BlockStep = void (*)(OscillatorBank& bank, int first, int last, const double* x, const double* t, int count,
                           const PassConsumers& consumers, long long first_sample);

void step_block_sse2(OscillatorBank& bank, int first, int last, const double* x, const double* t, int count,
                     const PassConsumers& consumers, long long first_sample);
void step_block_avx2(OscillatorBank& bank, int first, int last, const double* x, const double* t, int count,
                     const PassConsumers& consumers, long long first_sample);
void step_block_avx512(OscillatorBank& bank, int first, int last, const double* x, const double* t, int count,
                       const PassConsumers& consumers, long long first_sample);

// Whether the running machine can execute each wide variant.
bool cpu_runs_avx2();
bool cpu_runs_avx512();

// The widest variant this machine runs, chosen on first use.
BlockStep chosen_block_step();

}  // namespace tarvelin
