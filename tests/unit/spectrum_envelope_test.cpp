// The overlays' envelope: the highest spectrum at each frequency, read
// between a spectrum's points as the chart draws it.
#include "results/spectrum_envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tarvelin {
namespace {

// "x:y x:y ...", y "-" for a point of no value, to read a case at a glance.
std::string text_of(const std::vector<ChartPoint>& points)
{
    std::string text;
    for (const ChartPoint& p : points) {
        char one[64];
        if (std::isnan(p.y))
            std::snprintf(one, sizeof one, "%s%g:-", text.empty() ? "" : " ", p.x);
        else
            std::snprintf(one, sizeof one, "%s%g:%g", text.empty() ? "" : " ", p.x, p.y);
        text += one;
    }
    return text;
}

struct EnvelopeCase {
    const char* name;
    std::vector<std::vector<ChartPoint>> spectra;
    const char* envelope;
};

void PrintTo(const EnvelopeCase& c, std::ostream* os) { *os << c.name; }

class UpperEnvelope : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(UpperEnvelope, HighestAtEveryFrequency)
{
    std::vector<const std::vector<ChartPoint>*> spectra;
    for (const std::vector<ChartPoint>& s : GetParam().spectra) spectra.push_back(&s);
    EXPECT_EQ(text_of(upper_envelope(spectra)), GetParam().envelope);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpperEnvelope,
    ::testing::Values(
        // One grid: the greatest value at each frequency, whichever spectrum has it.
        EnvelopeCase{"one_grid", {{{10, 1}, {20, 5}, {40, 2}}, {{10, 3}, {20, 4}, {40, 2.5}}}, "10:3 20:5 40:2.5"},
        // A grid that stops sooner: past its end, the others alone.
        EnvelopeCase{"shorter_grid", {{{10, 9}, {20, 9}}, {{10, 1}, {20, 1}, {40, 2}, {80, 3}}},
                     "10:9 20:9 40:2 80:3"},
        // Between its points a spectrum is the straight line on log-log
        // axes: from 1 at 10 Hz to 100 at 1000 Hz, 10 at 100 Hz.
        EnvelopeCase{"log_log_between_points", {{{10, 1}, {1000, 100}}, {{100, 5}}}, "10:1 100:10 1000:100"},
        // A value a log axis cannot show breaks a spectrum; where every
        // spectrum is broken, so is the envelope.
        EnvelopeCase{"breaks", {{{10, 2}, {20, 0}, {40, 2}}, {{10, 1}, {20, NAN}, {40, 3}}}, "10:2 20:- 40:3"},
        EnvelopeCase{"broken_one_bridged_by_another", {{{10, 2}, {20, 0}, {40, 2}}, {{10, 1}, {40, 4}}},
                     "10:2 20:2 40:4"},
        EnvelopeCase{"none", {}, ""}),
    [](const ::testing::TestParamInfo<EnvelopeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvelin
