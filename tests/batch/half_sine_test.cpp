// --fit-half-sine end to end: the example's 100 G, 11 ms pulse found again,
// where the fit shows (run.json, summary.csv, the summary line), the
// amplitude in the record's unit, a grid too high to pin the duration down,
// and a channel with nothing to envelope failing alone.

#include "run_batch.h"

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using batch_test::run_batch;
using batch_test::TempDir;
using e2e::read_file;
using e2e::write_file;
using nlohmann::json;

// Signed error as a fraction of the reference, so 101 against 100 gives 0.01; a reference of zero
// would divide by zero, which no case here passes.
double relative(double value, double reference)
{
    return (value - reference) / reference;
}

struct UnitCase {
    const char* name;
    const char* units;        // --units
    // The example's amplitude of 100 taken in the unit given by --units and converted to G, e.g.
    // 100 m/s2 is 100 / 9.80665, about 10.2 G.
    double amplitude_g;       // what the example's 100 means in G
    // Null for the g case, where the fit should carry neither extra amplitude key.
    const char* unit_key;     // the amplitude's key in the record's unit, or none
};

class HalfSineInUnits : public testing::TestWithParam<UnitCase> {};

TEST_P(HalfSineInUnits, FindsTheExamplePulse)
{
    const UnitCase& c = GetParam();
    TempDir work;
    fs::copy_file(batch_test::examples_path() / "half_sine.txt", work.path() / "half_sine.txt");
    const batch_test::BatchResult run =
        run_batch(work.path(), {"--fit-half-sine", std::string("--units=") + c.units, "-o", "out", "half_sine.txt"});
    ASSERT_EQ(run.status, "0") << run.err;
    EXPECT_EQ(run.err, "");

    // The .at calls throw if run.json has no half_sine object or a key is missing, which fails the
    // test instead of reading a default.
    const json fit = json::parse(read_file(work.path() / "out" / "half_sine" / "run.json")).at("half_sine");
    const double amplitude = fit.at("amplitude_g").get<double>();
    const double duration = fit.at("duration_ms").get<double>();
    EXPECT_NEAR(relative(amplitude, c.amplitude_g), 0.0, 0.01);
    EXPECT_NEAR(relative(duration, 11.0), 0.0, 0.01);
    EXPECT_GE(fit.at("max_overtest").get<double>(), 1.0);
    // Velocity change of a half-sine, 2·A·g·T/π: for 100 G over 11 ms this is about 6.87 m/s, and
    // it must match the fit's own numbers to 1e-9.
    EXPECT_NEAR(fit.at("delta_v_m_s").get<double>(), 2 * amplitude * 9.80665 * duration / 1000 / std::acos(-1.0),
                1e-9);
    // At most one unit key appears, and only the one this case names; for g both checks expect the
    // key to be absent.
    for (const char* key : {"amplitude_m_s2", "amplitude_ft_s2"})
        EXPECT_EQ(fit.contains(key), c.unit_key != nullptr && std::string(key) == c.unit_key) << key;
    if (c.unit_key) {
        // In the record's own unit the amplitude comes back as the example's 100.
        EXPECT_NEAR(relative(fit.at(c.unit_key).get<double>(), 100.0), 0.0, 0.01);
    }

    // The summary carries the same numbers, and the line says them.
    const std::string summary = read_file(work.path() / "out" / "summary.csv");
    const std::string header = summary.substr(0, summary.find('\n'));
    EXPECT_NE(header.find(",half_sine_g,half_sine_ms,half_sine_overtest"), std::string::npos) << header;
    // Built from the JSON's own dump() text and bounded by commas, so only whole fields with the
    // same digits match.
    std::string numbers = ",";
    numbers.append(fit.at("amplitude_g").dump()).append(",").append(fit.at("duration_ms").dump()).append(",");
    EXPECT_NE(summary.find(numbers), std::string::npos) << summary;
    EXPECT_NE(run.out.find(", half-sine "), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Units, HalfSineInUnits,
                         testing::Values(UnitCase{"g", "g", 100.0, nullptr},
                                         UnitCase{"m_s2", "m/s2", 100.0 / 9.80665, "amplitude_m_s2"},
                                         UnitCase{"ft_s2", "ft/s2", 100.0 * 0.3048 / 9.80665, "amplitude_ft_s2"}),
                         [](const testing::TestParamInfo<UnitCase>& info) { return std::string(info.param.name); });

TEST(HalfSineFit, WarnsWhenTheGridStartsTooHigh)
{
    TempDir work;
    fs::copy_file(batch_test::examples_path() / "half_sine.txt", work.path() / "half_sine.txt");
    const batch_test::BatchResult run =
        run_batch(work.path(), {"--fit-half-sine", "--start=50", "-o", "out", "half_sine.txt"});
    ASSERT_EQ(run.status, "0") << run.err;
    EXPECT_NE(run.err.find("warning: the grid starts at 50 Hz, above a fifth of 1/T"), std::string::npos) << run.err;
    const json document = json::parse(read_file(work.path() / "out" / "half_sine" / "run.json"));
    // The high grid start gives exactly one warning and still leaves a fit in run.json.
    ASSERT_EQ(document.at("warnings").size(), 1u);
    EXPECT_NE(document.at("half_sine"), nullptr);
}

TEST(HalfSineFit, AChannelWithNothingToEnvelopeFailsAlone)
{
    TempDir work;
    // Header names the channels, so each gets a folder of that name under out/r.
    std::string text = "t,pulse,quiet\n";
    const double pi = std::acos(-1.0);
    for (int k = 0; k < 400; ++k) {
        const double t = k / 10000.0;
        // A half-sine of 50 from k = 50 to 150, i.e. 5 ms to 15 ms at 0.1 ms steps, zero at both
        // ends; the quiet column stays 0 throughout.
        const double pulse = k >= 50 && k <= 150 ? 50 * std::sin(pi * (k - 50) / 100.0) : 0.0;
        text += std::to_string(t) + "," + std::to_string(pulse) + ",0\n";
    }
    write_file(work.path() / "r.csv", text);
    const batch_test::BatchResult run = run_batch(work.path(), {"--fit-half-sine", "-o", "out", "r.csv"});
    // The status is 1 because one channel failed, yet the pulse channel still writes its run.json.
    ASSERT_EQ(run.status, "1") << run.err;
    EXPECT_EQ(run.err, "tarvelin-batch: r.csv: channel 'quiet': --fit-half-sine: the pseudo-velocity spectrum is "
                       "nowhere above 0, so no half-sine envelopes it\n");
    EXPECT_TRUE(fs::exists(work.path() / "out" / "r" / "pulse" / "run.json"));
    EXPECT_FALSE(fs::exists(work.path() / "out" / "r" / "quiet" / "run.json"));
}

}  // namespace
