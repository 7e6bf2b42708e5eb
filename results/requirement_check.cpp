/*
 * Holds a record's spectrum against a shock requirement and turns the outcome into a verdict.
 * check_requirement goes through the bank's natural frequencies and, for each one inside the
 * requirement's range, records the level and the margin in dB. It keeps the extremes and the first
 * and last frequencies checked. grid_covers then decides whether an all-within result is a pass or
 * only incomplete. verdict_word gives the verdict the spelling that run.json and the summary use.
 */
#include "results/requirement_check.h"

#include <algorithm>
#include <cmath>

#include "results/spectrum_files.h"

namespace tarvelin {

namespace {

// Whether the grid reaches the requirement's ends, to within half its own
// spacing at each end: a grid of one frequency has no spacing, so it
// reaches only what it holds.
bool grid_covers(const OscillatorBank& bank, const Requirement& requirement)
{
    const int n = bank.channel_count;
    // Half the spacing at each end, e.g. a grid of 10, 20, 30 Hz reaches from 5 Hz to 35 Hz. It
    // reads fn[0] and fn[n-1], so it is called only when the bank has at least one channel.
    const double low_half = n > 1 ? 0.5 * (bank.fn[1] - bank.fn[0]) : 0.0;
    const double high_half = n > 1 ? 0.5 * (bank.fn[n - 1] - bank.fn[n - 2]) : 0.0;
    return requirement.points.front().freq_hz >= bank.fn[0] - low_half &&
           requirement.points.back().freq_hz <= bank.fn[n - 1] + high_half;
}

}  // namespace

const char* verdict_word(Verdict verdict)
{
    switch (verdict) {
    case Verdict::pass:
        return "pass";
    case Verdict::fail:
        break;
    case Verdict::incomplete:
        return "incomplete";
    }
    // Verdict::fail breaks out of the switch to reach this line, as does any value outside the
    // enum, so both give "fail".
    return "fail";
}

RequirementCheck check_requirement(const OscillatorBank& bank, const Requirement& requirement,
                                   const Tolerance& tolerance)
{
    RequirementCheck check;
    check.requirement = &requirement;
    check.tolerance = tolerance;
    check.level_g.resize(static_cast<std::size_t>(bank.channel_count));
    check.margin_db.resize(static_cast<std::size_t>(bank.channel_count));
    RequirementVerdict& v = check.verdict;
    // front() and back() need at least one point in the requirement.
    v.required_from_hz = requirement.points.front().freq_hz;
    v.required_to_hz = requirement.points.back().freq_hz;
    bool all_within = true;
    for (int m = 0; m < bank.channel_count; ++m) {
        const std::optional<double> level = requirement_level(requirement, bank.fn[m]);
        if (!level) continue;
        // A peak of 2 G against a level of 1 G gives 20·log10(2) ≈ 6.02 dB, just above the default
        // 6 dB high limit, so that frequency fails.
        const double margin = 20.0 * std::log10(peak_absolute(bank, m) / *level);
        check.level_g[m] = level;
        check.margin_db[m] = margin;
        v.worst_low_db = v.worst_low_db ? std::min(*v.worst_low_db, margin) : margin;
        v.worst_high_db = v.worst_high_db ? std::max(*v.worst_high_db, margin) : margin;
        if (!v.checked_from_hz) v.checked_from_hz = bank.fn[m];
        v.checked_to_hz = bank.fn[m];
        // Written so that a margin that is not a number fails.
        all_within = all_within && margin >= tolerance.low_db && margin <= tolerance.high_db;
    }
    v.covers_requirement = bank.channel_count > 0 && grid_covers(bank, requirement);
    // No worst_low_db means no frequency fell inside the range, so nothing was checked and the
    // verdict is fail even though all_within is still true.
    if (!v.worst_low_db || !all_within)
        v.verdict = Verdict::fail;
    else
        v.verdict = v.covers_requirement ? Verdict::pass : Verdict::incomplete;
    return check;
}

}  // namespace tarvelin
