/*
 * For each natural frequency of the bank, the test's damage and expected largest peak come from
 * the narrow-band closed forms for the same oscillator, and the record's fatigue damage and
 * extreme response peak are divided by them. The largest ratio of each kind is kept with its
 * frequency. fds.damage is indexed like bank.fn, so it needs at least channel_count entries.
 */
#include "results/coverage_check.h"

#include <algorithm>
#include <cmath>

#include "engine/extreme_response.h"

namespace tarvelin {

CoverageCheck check_coverage(const RandomTest& test, const OscillatorBank& bank, const FatigueDamageSpectrum& fds,
                             const RunSettings& settings)
{
    // With a bank of no channels the vectors stay empty, the worst ratios stay 0 and covered stays
    // true.
    CoverageCheck check;
    check.test = &test;
    for (int m = 0; m < bank.channel_count; ++m) {
        const std::size_t k = static_cast<std::size_t>(m);
        const double fn = bank.fn[m];
        const RandomResponse response = random_response(test.psd, fn, settings.damp);
        const double damage = narrow_band_damage(response, settings.fds_k, settings.b, settings.fds_c, test.seconds);
        const double extreme = expected_largest_peak_g(response, fn, test.seconds);
        const ChannelPeaks peaks = extreme_response_peaks(bank, m);
        // A test damage of 0 gives an infinite ratio, or NaN when the record's damage is also 0;
        // the check below treats both as not covered.
        const double damage_ratio = fds.damage[k] / damage;
        // The larger peak magnitude of either sign, for example pos 3.0 and neg -4.0 give 4.0, and
        // over an extreme of 5.0 that is 0.8.
        const double ers_ratio = std::max(peaks.pos, -peaks.neg) / extreme;
        check.test_damage.push_back(damage);
        check.damage_ratio.push_back(damage_ratio);
        check.test_ers_g.push_back(extreme);
        check.ers_ratio.push_back(ers_ratio);
        // The first frequency to reach the worst, as the spectrum's peaks go.
        if (m == 0 || damage_ratio > check.worst_damage_ratio) {
            check.worst_damage_ratio = damage_ratio;
            check.worst_damage_fn_hz = fn;
        }
        if (m == 0 || ers_ratio > check.worst_ers_ratio) {
            check.worst_ers_ratio = ers_ratio;
            check.worst_ers_fn_hz = fn;
        }
        // A ratio that is not a number (0 over 0) does not cover.
        if (!(damage_ratio <= 1) || !(ers_ratio <= 1)) check.covered = false;
    }
    return check;
}

const char* coverage_word(bool covered)
{
    return covered ? "covered" : "not covered";
}

}  // namespace tarvelin
