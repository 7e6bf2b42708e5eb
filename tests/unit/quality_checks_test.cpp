// The quality checks' figures as the samples arrive in blocks: the same
// whatever the blocks' sizes, and the runs of the clipping check counted
// as runs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "run/quality_checks.h"

using namespace tarvelin;

namespace {

struct Signal {
    std::vector<double> ts;
    std::vector<double> xs;
};

// A clipped half-sine on an offset, with a step after it and a tail of
// noise: every figure has something to count.
Signal awkward_signal()
{
    Signal s;
    // 5000 samples 5e-5 s apart: 0.3 for 700, then 401 samples of 120 sin cut at 100, held at
    // 100.3 from k = 126 to 274 (149 samples), then a step of 4 with a 0.5 ripple.
    for (int i = 0; i < 5000; ++i) {
        const int k = i - 700;
        double x = 0.3 + (k >= 0 && k <= 400 ? std::min(120 * std::sin(M_PI * k / 400), 100.0) : 0.0);
        if (k > 400) x += 4.0 + 0.5 * std::sin(i * 1.7);
        s.ts.push_back(i * 5e-5);
        s.xs.push_back(x);
    }
    return s;
}

// What every look at the signal gives, fed `block` samples at a time.
ChannelSurvey survey_in_blocks(const Signal& s, int block)
{
    ChannelSurvey survey;
    const int n = static_cast<int>(s.xs.size());
    // Extremes go first over the whole signal, since the later passes take their level from its
    // peak.
    for (int i = 0; i < n; i += block) add_to_extremes(survey.extremes, &s.xs[i], std::min(block, n - i));
    // Ends at the first block after which the pre-event figures are closed.
    for (int i = 0; i < n && !survey.pre_event.closed; i += block)
        add_before_level(survey.pre_event, &s.xs[i], std::min(block, n - i), 0.1 * survey.extremes.peak);
    survey.tail = start_tail_survey(survey.extremes.count, survey.pre_event.mean(), 0.1 * survey.extremes.peak);
    // Copies: take_block may take the offset off the samples in place.
    std::vector<double> ts = s.ts;
    std::vector<double> xs = s.xs;
    for (int i = 0; i < n; i += block) take_block(survey, &ts[i], &xs[i], std::min(block, n - i));
    return survey;
}

TEST(QualitySurvey, SameFiguresWhateverTheBlocks)
{
    const Signal s = awkward_signal();
    const ChannelSurvey whole = survey_in_blocks(s, 5000);
    EXPECT_EQ(whole.extremes.max, 100.3);
    EXPECT_GT(whole.extremes.max_run, 50u);
    // Counted: the 700 quiet samples and k = 0 to 10. At k = 10, 120 sin(pi / 40) + 0.3 is about
    // 9.7, and at k = 11 it is about 10.65, either side of a tenth of the peak.
    EXPECT_EQ(whole.pre_event.count, 700u + 11u);  // 700 quiet, then 10 % of 100 G a few samples in
    // 7 leaves a 2-sample last block and 4096 a 904-sample one.
    for (int block : {1, 7, 64, 4096}) {
        const ChannelSurvey part = survey_in_blocks(s, block);
        EXPECT_EQ(part.extremes.peak, whole.extremes.peak) << block;
        EXPECT_EQ(part.extremes.max_run, whole.extremes.max_run) << block;
        EXPECT_EQ(part.extremes.min_run, whole.extremes.min_run) << block;
        EXPECT_EQ(part.pre_event.count, whole.pre_event.count) << block;
        // Compared exactly: block boundaries may not move a sum by even one rounding.
        EXPECT_EQ(part.pre_event.sum, whole.pre_event.sum) << block;
        EXPECT_EQ(part.tail.tail_sum, whole.tail.tail_sum) << block;
        EXPECT_EQ(part.tail.velocity, whole.tail.velocity) << block;
        EXPECT_EQ(part.tail.velocity_at_tail, whole.tail.velocity_at_tail) << block;
        EXPECT_EQ(part.tail.peak_velocity, whole.tail.peak_velocity) << block;
        EXPECT_EQ(event_duration(part.tail), event_duration(whole.tail)) << block;
    }
}

TEST(QualitySurvey, ClippingCountsRunsAtTheExtremes)
{
    struct Case {
        const char* name;
        std::vector<double> xs;
        std::uint64_t max_run;
        std::uint64_t min_run;
    };
    for (const Case& c : {
             // A new larger value restarts the run at 1, the longest of several runs counts, and
             // one still open at the end counts.
             Case{"run_at_max", {0, 2, 2, 2, 2, 2, 1, -1}, 5, 1},
             Case{"broken_run_is_two", {0, 2, 2, 1, 2, 2, 2, -1}, 3, 1},
             Case{"a_new_max_starts_again", {1, 1, 1, 1, 1, 2, 0}, 1, 1},
             Case{"run_at_min", {0, -3, -3, -3, 1, -3, 2}, 1, 3},
             Case{"run_at_the_end", {0, 1, 5, 5, 5, 5}, 4, 1},
         }) {
        SampleExtremes e;
        add_to_extremes(e, c.xs.data(), static_cast<int>(c.xs.size()));
        EXPECT_EQ(e.max_run, c.max_run) << c.name;
        EXPECT_EQ(e.min_run, c.min_run) << c.name;
    }
}

TEST(QualitySurvey, OffsetTakenOffOnlyWhenAsked)
{
    ChannelSurvey survey;
    survey.tail = start_tail_survey(3, 0.0, 1.0);
    double ts[] = {0, 1, 2};
    double xs[] = {1.5, 2.5, 3.5};
    take_block(survey, ts, xs, 3);
    EXPECT_EQ(xs[0], 1.5);
    // The default offset left the first block alone; 0.5 set now comes off each sample in place,
    // so 1.5 becomes 1.0 and 3.5 becomes 3.0.
    survey.offset = 0.5;
    take_block(survey, ts, xs, 3);
    EXPECT_EQ(xs[0], 1.0);
    EXPECT_EQ(xs[2], 3.0);
}

}  // namespace
