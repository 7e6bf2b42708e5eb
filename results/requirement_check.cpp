#include "results/requirement_check.h"

#include <algorithm>
#include <cmath>

#include "results/spectrum_files.h"

namespace tarvelin {

RequirementCheck check_requirement(const OscillatorBank& bank, const Requirement& requirement,
                                   const Tolerance& tolerance)
{
    RequirementCheck check;
    check.requirement = &requirement;
    check.tolerance = tolerance;
    check.level_g.resize(static_cast<std::size_t>(bank.channel_count));
    check.margin_db.resize(static_cast<std::size_t>(bank.channel_count));
    RequirementVerdict& v = check.verdict;
    bool all_within = true;
    for (int m = 0; m < bank.channel_count; ++m) {
        const std::optional<double> level = requirement_level(requirement, bank.fn[m]);
        if (!level) continue;
        const double margin = 20.0 * std::log10(peak_absolute(bank, m) / *level);
        check.level_g[m] = level;
        check.margin_db[m] = margin;
        v.worst_low_db = v.worst_low_db ? std::min(*v.worst_low_db, margin) : margin;
        v.worst_high_db = v.worst_high_db ? std::max(*v.worst_high_db, margin) : margin;
        // Written so that a margin that is not a number fails.
        all_within = all_within && margin >= tolerance.low_db && margin <= tolerance.high_db;
    }
    v.pass = v.worst_low_db.has_value() && all_within;
    return check;
}

}  // namespace tarvelin
