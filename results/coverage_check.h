#pragma once
#include <vector>

#include "results/run_settings.h"
#include "engine/fatigue_damage.h"
#include "engine/oscillator_bank.h"
#include "engine/random_vibration.h"

namespace tarvelin {

// A random vibration test held against a record: at each natural frequency
// the damage and the extreme response the test would give the same
// oscillator (the narrow-band closed forms of engine/random_vibration.h),
// and the record's over the test's. The test covers the record when no
// ratio exceeds 1.
struct RandomTest {
    TestPsd psd;
    double seconds = 0.0;
};

struct CoverageCheck {
    const RandomTest* test = nullptr;
    std::vector<double> test_damage;
    std::vector<double> damage_ratio;
    std::vector<double> test_ers_g;
    std::vector<double> ers_ratio;  // the larger of ers_pos_g and -ers_neg_g over the test's
    double worst_damage_ratio = 0.0;
    double worst_damage_fn_hz = 0.0;
    double worst_ers_ratio = 0.0;
    double worst_ers_fn_hz = 0.0;
    bool covered = true;
};

// The bank must have stepped the relative state (the ERS comes from it);
// fds is the record's fatigue damage spectrum with settings' K, C and b.
CoverageCheck check_coverage(const RandomTest& test, const OscillatorBank& bank, const FatigueDamageSpectrum& fds,
                             const RunSettings& settings);

// "covered" or "not covered".
const char* coverage_word(bool covered);

}  // namespace tarvelin
