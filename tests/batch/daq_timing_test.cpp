// How tarvelin-batch times a record as data acquisition systems write it:
// time stamps rounded to their last printed digit, a rate stated instead of
// read, records of values alone, and resampling of records of any length in
// fixed memory.
#include "run_batch.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using batch_test::run_batch;
using batch_test::TempDir;
using e2e::read_file;
using e2e::write_file;

// A decaying 500 Hz tone sampled at `rate`, its times printed with
// `time_form` (nullptr: no time column); line `late` (from 1) printed
// `late_by` s late.
std::string daq_record(double rate, int samples, const char* time_form, int late = 0, double late_by = 0.0) {
    std::string text = time_form ? "time,az,ay\n" : "az,ay\n";
    char line[96];
    for (int k = 0; k < samples; ++k) {
        const double t = k / rate;
        const double az = std::exp(-t * 40) * std::sin(2 * M_PI * 500 * t);
        const double ay = 0.5 * std::exp(-t * 60) * std::sin(2 * M_PI * 900 * t);
        std::string row;
        if (time_form) {
            std::snprintf(line, sizeof line, time_form, t + (k + 1 == late ? late_by : 0.0));
            row = std::string(line) + ",";
        }
        std::snprintf(line, sizeof line, "%.6f,%.6f\n", az, ay);
        text += row + line;
    }
    return text;
}

// The number a run.json line gives for key, NaN without one.
double json_number(const std::string& json, const std::string& key) {
    const std::size_t at = json.find("\"" + key + "\": ");
    return at == std::string::npos ? NAN : std::strtod(json.c_str() + at + key.size() + 4, nullptr);
}

struct Timing {
    const char* name;
    std::string record;
    std::vector<std::string> options;
    std::string status;
    std::string out;       // the first summary line without its record and folder, or empty
    std::string err;
    double rate;           // run.json's sample_rate_hz when it ran
    std::string rate_from;  // and its sample_rate_from
};

void PrintTo(const Timing& c, std::ostream* os) { *os << c.name; }

class DaqTiming : public ::testing::TestWithParam<Timing> {};

const std::string six_decimals = daq_record(51200, 4000, "%.6f");
// The mean rate of those time stamps: 3999 steps over the last one, as printed.
const double printed_rate = 1 / (0.078105 / 3999);

TEST_P(DaqTiming, RateAndMessages) {
    const Timing& c = GetParam();
    TempDir work;
    write_file(work.path() / "r.csv", c.record);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--start=100", "-o", "out", "r.csv"});
    const auto run = run_batch(work.path(), args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    const std::size_t peak = run.out.find(" frequencies, ");
    EXPECT_EQ(peak == std::string::npos ? "" : run.out.substr(peak, run.out.find('\n') - peak), c.out) << run.out;
    if (c.status != "0") return;
    const fs::path folder = work.path() / "out" / "r" / "az";
    const std::string json = read_file(folder / "run.json");
    EXPECT_DOUBLE_EQ(json_number(json, "sample_rate_hz"), c.rate);
    EXPECT_NE(json.find("\"sample_rate_from\": \"" + c.rate_from + "\""), std::string::npos) << json;
    // summary.csv gives the same rate, after the sample count.
    char rate[32];
    const std::string rate_text(rate, std::to_chars(rate, rate + sizeof rate, c.rate).ptr);
    const std::string summary = read_file(work.path() / "out" / "summary.csv");
    EXPECT_NE(summary.find("/r.csv,az,ok,"), std::string::npos) << summary;
    EXPECT_NE(summary.find(",4000," + rate_text + ","), std::string::npos) << summary;
}

const std::string rate_warning =
    "the time column's mean rate, 51200.3 samples/s, differs from --sample-rate=50000 by +2.4 %; --sample-rate times "
    "the record";

const std::string close_warning =
    "the time column's mean rate, 51269.2 samples/s, differs from --sample-rate=51200 by +0.14 %; --sample-rate "
    "times the record";

INSTANTIATE_TEST_SUITE_P(
    Table, DaqTiming,
    ::testing::Values(
        Timing{"six_decimals_at_51k2", six_decimals, {}, "0",
               " frequencies, peak 6.31 G at 504 Hz, 51200.3 samples/s, the mean rate of time stamps printed to "
               "1e-006 s",
               "", printed_rate, "time stamps as printed"},
        // 2 us late: a 22 us step beside 19 us ones, which no mean is within 1 us of.
        Timing{"six_decimals_one_late", daq_record(51200, 4000, "%.6f", 2000, 2e-6), {}, "1", "",
               "tarvelin-batch: r.csv:2001: step 2.2e-005 s differs from 1.9e-005 s by more than 5 %, and not every "
               "step lies within 1e-006 s (one unit of the time stamps' last printed digit) of the mean step "
               "(--resample evens the steps; --sample-rate states the rate)\n",
               0, ""},
        // Rounded to 2 significant digits: not one number of decimals.
        Timing{"exponents_uneven", daq_record(51200, 4000, "%.1e"), {}, "1", "",
               "tarvelin-batch: r.csv:4: step 1.9e-005 s differs from 2e-005 s by more than 5 % (--resample evens "
               "the steps)\n",
               0, ""},
        // The time column's 51200.3 samples/s are within 0.1 %.
        Timing{"stated_rate_agrees", six_decimals, {"--sample-rate=51200"}, "0",
               " frequencies, peak 6.309 G at 504 Hz, 51200 samples/s as stated", "", 51200, "--sample-rate"},
        Timing{"stated_rate_disagrees", six_decimals, {"--sample-rate=50000"}, "0",
               " frequencies, peak 6.125 G at 504 Hz, 50000 samples/s as stated; warning: " + rate_warning,
               "tarvelin-batch: r.csv: warning: " + rate_warning + "\n", 50000, "--sample-rate"},
        // The stated rate evens steps the time column does not; rounded to two
        // digits, its last time gives a mean rate 0.14 % above, and a warning.
        Timing{"stated_rate_over_uneven", daq_record(51200, 4000, "%.1e"), {"--sample-rate=51200"}, "0",
               " frequencies, peak 6.309 G at 504 Hz, 51200 samples/s as stated; warning: " + close_warning,
               "tarvelin-batch: r.csv: warning: " + close_warning + "\n", 51200, "--sample-rate"},
        Timing{"values_only", daq_record(51200, 4000, nullptr), {"--sample-rate=51200", "--no-time-column"}, "0",
               " frequencies, peak 6.309 G at 504 Hz, 51200 samples/s as stated", "", 51200, "--sample-rate"},
        Timing{"values_only_without_rate", daq_record(51200, 4000, nullptr), {"--no-time-column"}, "2", "",
               "tarvelin-batch: --no-time-column: needs --sample-rate=HZ, the records' sample rate\n"
               "Usage: tarvelin-batch [OPTIONS] RECORD...\n",
               0, ""},
        // Values alone read as times: refused as the uneven record they make.
        Timing{"values_only_as_times", daq_record(51200, 4000, nullptr), {}, "1", "",
               "tarvelin-batch: r.csv:8: step 0.057383 s differs from 0.061273 s by more than 5 % (--resample evens "
               "the steps)\n",
               0, ""}),
    [](const ::testing::TestParamInfo<Timing>& info) { return std::string(info.param.name); });

// Without a time column, each column is a channel named by its header, and
// the first is no time: --channels=1 picks it.
TEST(ValuesOnly, EveryColumnAChannel) {
    TempDir work;
    write_file(work.path() / "v.txt", "1 2\n3 4\n5 6\n7 8\n9 10\n");
    const auto run = run_batch(work.path(), {"--no-time-column", "--sample-rate=1000", "--channels=1",
                                             "--start=10", "--stop=100", "-o", "out", "v.txt"});
    EXPECT_EQ(run.status, "0") << run.err;
    EXPECT_TRUE(fs::exists(work.path() / "out" / "v" / "col1" / "srs.out"));
    EXPECT_FALSE(fs::exists(work.path() / "out" / "v" / "col2"));
    // Sample k at k / 1000 s from 0, as srs.out states the span.
    const std::string report = read_file(work.path() / "out" / "v" / "col1" / "srs.out");
    EXPECT_NE(report.find("sr=          1000 samples/sec"), std::string::npos) << report;
    EXPECT_NE(report.find("primary start time= 0.000000 sec\n primary end time  = 0.004000 sec"), std::string::npos)
        << report;
}

// Peak memory of a batch run, as the kernel counts it for the program's
// own memory (VmHWM), read while the batch waits with its record's results
// staged: the record has been read, resampled and stepped through by then.
struct Measured {
    batch_test::BatchResult run;
    long peak_kib = 0;
};

long high_water_kib(pid_t pid) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

Measured measured_run(const fs::path& dir, const std::vector<std::string>& args) {
    TempDir pauses;
    const batch_test::PausePoint staged{"staged", pauses.path()};
    const auto deadline = child_process::Clock::now() + std::chrono::seconds(300);
    const batch_test::Started started = batch_test::start_batch(dir, args, batch_test::default_signals,
                                                                {staged.setting(), {"TARVELIN_THREADS", "1"}});
    Measured m;
    if (staged.reached(deadline)) m.peak_kib = high_water_kib(started.pid);
    staged.release();
    m.run = batch_test::finish(started, deadline);
    return m;
}

// 5,000,000 samples, beyond what the interactive program resamples, in the
// memory of 50,000: the samples stay in temporary storage and the
// interpolation holds a fixed window of them. Held whole, the 5M record's
// times and values alone would take 80 MB.
TEST(LongRecord, ResamplesInFlatMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed blocks and shadows every one: the peak would be its own";
#endif
    TempDir work;
    for (const auto& [name, samples] : {std::pair<const char*, int>{"short.txt", 50000}, {"long.txt", 5000000}}) {
        std::FILE* out = std::fopen((work.path() / name).c_str(), "w");
        ASSERT_NE(out, nullptr);
        for (int k = 0; k < samples; ++k)
            std::fprintf(out, "%.5f %.4f\n", k / 50000.0, std::sin(k * 0.061) * std::exp(-k * 1e-6));
        std::fclose(out);
    }
    const std::vector<std::string> options = {"--resample", "--start=1000", "--octave=1", "--quiet", "-o", "out"};
    std::vector<std::string> args = options;
    args.push_back("short.txt");
    const Measured small = measured_run(work.path(), args);
    ASSERT_EQ(small.run.status, "0") << small.run.err;
    args.back() = "long.txt";
    const Measured large = measured_run(work.path(), args);
    ASSERT_EQ(large.run.status, "0") << large.run.err;
    EXPECT_EQ(large.run.err, "");
    const std::string json = read_file(work.path() / "out" / "long" / "run.json");
    EXPECT_EQ(json_number(json, "samples"), 5000000) << json;
    ASSERT_GT(small.peak_kib, 0);
    EXPECT_LT(large.peak_kib, small.peak_kib + 24 * 1024) << small.peak_kib << " KiB for 50,000 samples";
    RecordProperty("peak_kib_50k", std::to_string(small.peak_kib));
    RecordProperty("peak_kib_5M", std::to_string(large.peak_kib));
}

}  // namespace
