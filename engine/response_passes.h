#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/step_settings.h"
#include "engine/bank_workers.h"
#include "engine/oscillator_bank.h"
#include "engine/reversal_consumers.h"

namespace tarvelin {

// How the passes use the machine, and where they tell a front end how far
// they have got.
struct PassOptions {
    int threads = 1;  // threads that may step the bank; 1 starts no other
    std::atomic<std::uint64_t>* samples_done = nullptr;  // primary samples stepped so far
    // Measures taken from the response's turning points besides the crest
    // power sums, which are always taken (see reversal_consumers.h). The
    // same consumers go to both passes, so each sees a channel's turning
    // points over the primary pass and its ring-down as one series.
    std::vector<ReversalConsumer*> consumers;
};

// Steps every channel in use once per sample that read gives, in order; sets
// total_samples and t_end. False when a block cannot be read; the bank is
// then incomplete.
bool primary_pass(const ReadBlock& read, OscillatorBank& bank, StepSettings& settings,
                  const PassOptions& options = {});

// Number of residual steps of the run, from channel 0, the lowest frequency.
int residual_step_count(const OscillatorBank& bank, const StepSettings& settings);

// How many residual steps each channel takes, channel by channel (see
// residual_pass): never more for a channel than for the one before.
std::vector<long long> residual_last_steps(const OscillatorBank& bank, const StepSettings& settings);

// Rings every channel on with zero input for 1.2 of its own periods.
void residual_pass(OscillatorBank& bank, const StepSettings& settings, const PassOptions& options = {});

}  // namespace tarvelin
