#pragma once
#include <optional>
#include <vector>

#include "common/requirement.h"
#include "engine/oscillator_bank.h"

namespace tarvelin {

// What a record's spectrum comes to against a requirement: the worst
// margins below and above it, and whether every margin lies in the band.
// With no natural frequency inside the requirement's range nothing was
// checked, which is no pass.
struct RequirementVerdict {
    bool pass = false;
    std::optional<double> worst_low_db;   // the smallest margin
    std::optional<double> worst_high_db;  // the largest margin
};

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
