#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/run_settings.h"
#include "engine/bank_workers.h"
#include "engine/oscillator_bank.h"

namespace tarvelin {

// How the passes use the machine, and where they tell a front end how far
// they have got.
struct PassOptions {
    int threads = 1;  // threads that may step the bank; 1 starts no other
    std::atomic<std::uint64_t>* samples_done = nullptr;  // primary samples stepped so far
    // Given each block of the primary pass's inputs (G) as it is read, in
    // order, on the calling thread, for a measure that follows the response
    // on its own.
    std::function<void(const double* xs, int count)> samples_read;
};

// Steps every channel in use once per sample that read gives, in order; sets
// total_samples and t_end. False when a block cannot be read; the bank is
// then incomplete.
bool primary_pass(const ReadBlock& read, OscillatorBank& bank, RunSettings& settings,
                  const PassOptions& options = {});

// Number of residual steps of the run, from channel 0, the lowest frequency.
int residual_step_count(const OscillatorBank& bank, const RunSettings& settings);

// How many residual steps each channel takes, channel by channel (see
// residual_pass): never more for a channel than for the one before.
std::vector<long long> residual_last_steps(const OscillatorBank& bank, const RunSettings& settings);

// Rings every channel on with zero input for 1.2 of its own periods.
void residual_pass(OscillatorBank& bank, const RunSettings& settings, const PassOptions& options = {});

}  // namespace tarvelin
