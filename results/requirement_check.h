#pragma once
#include <optional>
#include <vector>

#include "results/requirement.h"
#include "engine/oscillator_bank.h"

namespace tarvelin {

// What a record's spectrum comes to against a requirement: the worst
// margins below and above it, the part of the requirement's range the grid
// covered, and the verdict. fail: a margin outside the band, or no natural
// frequency inside the requirement's range (nothing was checked);
// incomplete: every margin within the band, but the requirement reaches
// beyond the grid at either end by more than half the grid's spacing
// there, so part of it was never checked; pass: neither.
enum class Verdict { pass, fail, incomplete };

struct RequirementVerdict {
    Verdict verdict = Verdict::fail;
    std::optional<double> worst_low_db;   // the smallest margin
    std::optional<double> worst_high_db;  // the largest margin
    std::optional<double> checked_from_hz;  // the first natural frequency inside the requirement's range
    std::optional<double> checked_to_hz;    // the last one
    double required_from_hz = 0.0;          // the requirement's own range
    double required_to_hz = 0.0;
    bool covers_requirement = false;        // the grid reaches both ends of it
};

// "pass", "fail" or "incomplete", as run.json and the summary write it.
const char* verdict_word(Verdict verdict);

// A spectrum held against a requirement, frequency by frequency: the
// requirement's level and the margin 20 log10(peak absolute / level), none
// outside the requirement's range.
struct RequirementCheck {
    const Requirement* requirement = nullptr;
    Tolerance tolerance;
    std::vector<std::optional<double>> level_g;
    std::vector<std::optional<double>> margin_db;
    RequirementVerdict verdict;
};

RequirementCheck check_requirement(const OscillatorBank& bank, const Requirement& requirement,
                                   const Tolerance& tolerance);

}  // namespace tarvelin
