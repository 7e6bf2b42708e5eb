// A channel's quality checks and --remove-offset, end to end: which check
// each kind of record raises, where a raised one shows (standard error, the
// summary line, run.json, summary.csv), the offset taken off and the
// channels an offset cannot be taken from.

#include "run_batch.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using batch_test::run_batch;
using batch_test::TempDir;
using e2e::read_file;
using e2e::write_file;
using nlohmann::json;

// A 20 kHz record of 0.05 s, two columns, each value from its sample index,
// written as the examples are.
std::string record_of(const std::function<double(int)>& value, int samples = 1001, double rate = 20000)
{
    std::string text;
    char line[64];
    for (int i = 0; i < samples; ++i) {
        std::snprintf(line, sizeof line, "%.6e %.6e\n", i / rate, value(i));
        text += line;
    }
    return text;
}

// The examples' half-sine: amplitude G for 11 ms after 5 ms of quiet.
double half_sine(int i, double amplitude = 100.0)
{
    const int k = i - 100;
    return k >= 0 && k <= 220 ? amplitude * std::sin(M_PI * k / 220) : 0.0;
}

struct QualityCase {
    const char* name;
    std::string record;
    std::vector<std::string> options;
    std::string quality;          // summary.csv's column
    std::string warning;          // the start of the first warning, "" for none
};

void PrintTo(const QualityCase& c, std::ostream* os) { *os << c.name; }

class QualityChecks : public ::testing::TestWithParam<QualityCase> {};

// The last field of the summary's one row.
// A line of summary.csv split into its fields, quoted ones unquoted.
std::vector<std::string> csv_fields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The quality column of summary.csv's row `row` (from 0), found by its name.
std::string quality_column(const std::string& summary, int row = 0)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < summary.size();) {
        const std::size_t end = summary.find('\n', at);
        lines.push_back(summary.substr(at, end - at));
        at = end == std::string::npos ? summary.size() : end + 1;
    }
    const std::vector<std::string> header = csv_fields(lines.at(0));
    const std::size_t column = std::find(header.begin(), header.end(), "quality") - header.begin();
    return csv_fields(lines.at(static_cast<std::size_t>(row) + 1)).at(column);
}

TEST_P(QualityChecks, RaiseWhatTheRecordShowsAndSayIt) {
    const QualityCase& c = GetParam();
    TempDir work;
    write_file(work.path() / "r.txt", c.record);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-o", "out", "r.txt"});
    const batch_test::BatchResult run = run_batch(work.path(), args);
    ASSERT_EQ(run.status, "0") << run.err;
    const std::string summary = read_file(work.path() / "out" / "summary.csv");
    const std::string after_requirement = "checked_to_hz,unit,quality";
    EXPECT_EQ(summary.substr(summary.find("checked_to_hz"), after_requirement.size()), after_requirement);
    EXPECT_EQ(quality_column(summary), c.quality);

    const json document = json::parse(read_file(work.path() / "out" / "r" / "run.json"));
    const json& quality = document.at("quality");
    std::string raised;
    for (const json& name : quality.at("raised")) raised += (raised.empty() ? "" : "; ") + name.get<std::string>();
    EXPECT_EQ(raised.empty() ? "ok" : raised, c.quality);
    ASSERT_EQ(quality.at("checks").size(), 4u);
    for (const json& check : quality.at("checks")) {
        // Each check's verdict follows from its own figure and threshold;
        // with nothing to measure, none.
        if (check.at("figure").is_null()) {
            EXPECT_FALSE(check.at("raised").get<bool>()) << check.dump();
            continue;
        }
        const double figure = check.at("figure").get<double>();
        const double threshold = check.at("threshold").get<double>();
        const std::string when = check.at("raised_when").get<std::string>();
        const bool expected = when == "figure > threshold"    ? figure > threshold
                              : when == "figure >= threshold" ? figure >= threshold
                                                              : figure < threshold;
        EXPECT_EQ(check.at("raised").get<bool>(), expected) << check.dump();
    }

    if (c.warning.empty()) {
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(document.at("warnings").size(), 0u);
        EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
        return;
    }
    const std::string said = "tarvelin-batch: r.txt: warning: " + c.warning;
    EXPECT_EQ(run.err.substr(0, said.size()), said) << run.err;
    EXPECT_NE(run.out.find("; warning: " + c.warning), std::string::npos) << run.out;
    EXPECT_EQ(document.at("warnings").at(0).get<std::string>().substr(0, c.warning.size()), c.warning);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QualityChecks,
    ::testing::Values(
        QualityCase{"clean_half_sine", record_of([](int i) { return half_sine(i); }), {}, "ok", ""},
        // 5 G left behind by a 100 G pulse: 4.6 % of the peak.
        QualityCase{"step_offset", record_of([](int i) { return half_sine(i) + (i > 320 ? 5.0 : 0.0); }), {},
                    "zero_shift",
                    "zero shift: the mean of the record's last 10 % (5 G) differs from its pre-event mean (0.3699 G) "
                    "by 4.63 % of the peak, 100 G (more than 2 %)"},
        // A shift of 1.5 % of a 2000 G peak, over a record long enough for
        // the velocity's drift to outgrow the pulse's own change.
        QualityCase{"small_shift_long_record",
                    record_of([](int i) { return half_sine(i, 2000.0) + (i > 320 ? 30.0 : 0.0); }, 20001), {},
                    "velocity_drift", "zero shift: the velocity still changes by "},
        QualityCase{"clipped", record_of([](int i) { return std::min(half_sine(i, 125.0), 100.0); }), {}, "clipping",
                    "clipping: 91 samples in a row at the channel's largest value, 100 G (5 or more)"},
        QualityCase{"clipped_below", record_of([](int i) { return std::max(-half_sine(i, 125.0), -100.0); }), {},
                    "clipping", "clipping: 91 samples in a row at the channel's smallest value, -100 G (5 or more)"},
        // A 1 ms pulse, then 5 G for 2 s: at 10-20 Hz the shift's step
        // outweighs the pulse's free vibration, which alone swings both ways.
        QualityCase{"sign_asymmetric",
                    record_of([](int i) {
                        const int k = i - 100;
                        return (k >= 0 && k <= 20 ? 100 * std::sin(M_PI * k / 20) : 0.0) + (k > 20 ? 5.0 : 0.0);
                    }, 40001),
                    {}, "zero_shift; velocity_drift; sign_asymmetry",
                    "zero shift: the mean of the record's last 10 % (5 G) differs from its pre-event mean (0 G) by 5 % "
                    "of the peak, 100 G (more than 2 %)"},
        // The same pulse held 0.4 s: the lowest octave follows it one-signed,
        // as it should, and its periods are not twice the event's: no check.
        QualityCase{"long_pulse",
                    record_of([](int i) { return i < 100 || i > 900 ? 0.0 : 1 - std::cos(2 * M_PI * (i - 100) / 800); },
                              1001, 2000),
                    {}, "ok", ""},
        // Taken off, a constant offset leaves the record as clean as it was.
        QualityCase{"offset_removed", record_of([](int i) { return half_sine(i) + 3.0; }), {"--remove-offset"}, "ok",
                    ""},
        QualityCase{"offset_window_into_the_event", record_of([](int i) { return half_sine(i) + 3.0; }),
                    {"--remove-offset=0.006"}, "ok",
                    "--remove-offset=0.006: the first 0.006 s reach into the event (120 samples, of which only the "
                    "first 106 are before the first that reaches 10 % of the peak)"}));

// The offset removed is the mean asked for, and the spectrum is the one of
// the record without it.
TEST(RemoveOffset, TakesTheMeanAskedForAndGivesTheCleanSpectrum) {
    TempDir work;
    const auto biased = [](int i) { return half_sine(i) + 3.0; };
    write_file(work.path() / "clean.txt", record_of([](int i) { return half_sine(i); }));
    write_file(work.path() / "biased.txt", record_of(biased));
    // The pre-event part runs 6 samples into the pulse, below 10 % of its
    // 103 G: its mean is the mean of the values as written.
    double sum = 0;
    for (int i = 0; i < 106; ++i) {
        char value[32];
        std::snprintf(value, sizeof value, "%.6e", biased(i));
        sum += std::strtod(value, nullptr);
    }
    struct Case {
        const char* option;
        json setting;
        double offset;
        std::uint64_t samples;
    };
    // 0.005 s is the 100 quiet samples.
    for (const Case& c : {Case{"--remove-offset=0.005", 0.005, 3.0, 100},
                          Case{"--remove-offset", "pre-event", sum / 106, 106}}) {
        const batch_test::BatchResult run = run_batch(work.path(), {c.option, "-o", "out", "clean.txt", "biased.txt"});
        ASSERT_EQ(run.status, "0") << run.err;
        const json document = json::parse(read_file(work.path() / "out" / "biased" / "run.json"));
        EXPECT_EQ(document.at("settings").at("remove_offset"), c.setting);
        const json& quality = document.at("quality");
        EXPECT_EQ(quality.at("offset_samples").get<std::uint64_t>(), c.samples) << c.option;
        EXPECT_EQ(quality.at("offset_removed_g").get<double>(), c.offset) << c.option;
    }
    // The window's offset is the bias itself: what is left is the clean
    // record, to the digits the records are written with.
    run_batch(work.path(), {"--remove-offset=0.005", "-o", "window", "clean.txt", "biased.txt"});
    const json clean = json::parse(read_file(work.path() / "window" / "clean" / "run.json"));
    const json window = json::parse(read_file(work.path() / "window" / "biased" / "run.json"));
    for (const char* peak : {"peak_pos_g", "peak_neg_g"})
        EXPECT_NEAR(window.at("results").at(peak).get<double>(), clean.at("results").at(peak).get<double>(), 1e-3)
            << peak;
    // Without the option, the bias is in the spectrum.
    run_batch(work.path(), {"-o", "kept", "biased.txt"});
    const json kept = json::parse(read_file(work.path() / "kept" / "biased" / "run.json"));
    EXPECT_GT(kept.at("results").at("peak_pos_g").get<double>() - clean.at("results").at("peak_pos_g").get<double>(), 0.5);
    EXPECT_EQ(kept.at("quality").at("offset_removed_g"), json());
}

// An offset that cannot be taken fails the channel, with the reason.
TEST(RemoveOffset, FailsAChannelItCannotTakeAnOffsetFrom) {
    struct Case {
        const char* name;
        std::string record;
        std::string option;
        std::string err;
    };
    for (const Case& c : {
             // The pulse reaches 10 % of its peak at the 10th sample.
             Case{"short_pre_event", record_of([](int i) { return half_sine(i + 99); }), "--remove-offset",
                  "tarvelin-batch: r.txt: --remove-offset: only 9 samples before the first that reaches 10 % of the "
                  "channel's peak; the offset needs at least 10 (--remove-offset=SECONDS takes the mean of the "
                  "record's first SECONDS instead)\n"},
             Case{"window_beyond_record", record_of([](int i) { return half_sine(i); }), "--remove-offset=0.06",
                  "tarvelin-batch: r.txt: --remove-offset=0.06: the record spans only 0.05 s\n"},
         }) {
        TempDir work;
        write_file(work.path() / "r.txt", c.record);
        const batch_test::BatchResult run = run_batch(work.path(), {c.option, "-o", "out", "r.txt"});
        EXPECT_EQ(run.status, "1") << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        EXPECT_EQ(e2e::names_of(batch_test::list_tree(work.path() / "out")), "{r, r/failed.json, summary.csv}")
            << c.name;
    }
}

// A channel whose offset cannot be found fails alone: the record's other
// channel runs, the failed one leaves its failure in its folder, and the
// status says a channel failed.
TEST(RemoveOffset, FailsThatChannelAlone) {
    TempDir work;
    std::string text = "time,quiet_start,early\n";
    char line[96];
    for (int i = 0; i <= 1000; ++i) {
        std::snprintf(line, sizeof line, "%.6e,%.6e,%.6e\n", i / 20000.0, half_sine(i), half_sine(i + 99));
        text += line;
    }
    write_file(work.path() / "r.csv", text);
    const batch_test::BatchResult run = run_batch(work.path(), {"--remove-offset", "-o", "out", "r.csv"});
    EXPECT_EQ(run.status, "1");
    EXPECT_EQ(run.err.substr(0, run.err.find(';')),
              "tarvelin-batch: r.csv: channel 'early': --remove-offset: only 9 samples before the first that reaches "
              "10 % of the channel's peak")
        << run.err;
    EXPECT_EQ(e2e::names_of(batch_test::list_tree(work.path() / "out" / "r")),
              "{early, early/failed.json, quiet_start, quiet_start/run.json, quiet_start/spectrum.csv, "
              "quiet_start/srs.out, quiet_start/srs.txt, quiet_start/srs2.txt, "
              "quiet_start/time_history_fatigue_Q10_b6p4.txt}");
    const std::string summary = read_file(work.path() / "out" / "summary.csv");
    EXPECT_NE(summary.find(",quiet_start,ok,"), std::string::npos) << summary;
    EXPECT_NE(summary.find(",early,failed,"), std::string::npos) << summary;
}

// Each channel is judged alone, and a warning on standard error names the
// channel it is about.
TEST(QualityOfChannels, EachChannelItsOwn) {
    TempDir work;
    std::string text = "time,clean,clipped\n";
    char line[96];
    for (int i = 0; i <= 1000; ++i) {
        std::snprintf(line, sizeof line, "%.6e,%.6e,%.6e\n", i / 20000.0, half_sine(i),
                      std::min(half_sine(i, 125.0), 100.0));
        text += line;
    }
    write_file(work.path() / "r.csv", text);
    const batch_test::BatchResult run = run_batch(work.path(), {"-o", "out", "r.csv"});
    ASSERT_EQ(run.status, "0") << run.err;
    EXPECT_EQ(run.err, "tarvelin-batch: r.csv: warning: channel 'clipped': clipping: 91 samples in a row at the "
                       "channel's largest value, 100 G (5 or more)\n");
    const std::string summary = read_file(work.path() / "out" / "summary.csv");
    EXPECT_NE(summary.find(",clean,ok,"), std::string::npos) << summary;
    EXPECT_NE(summary.find(",clipped,ok,\"clipping:"), std::string::npos) << summary;
    EXPECT_EQ(quality_column(summary, 1), "clipping");
    const json clean = json::parse(read_file(work.path() / "out" / "r" / "clean" / "run.json"));
    EXPECT_EQ(clean.at("quality").at("raised"), json::array());
    EXPECT_EQ(clean.at("warnings"), json::array());
}

}  // namespace
