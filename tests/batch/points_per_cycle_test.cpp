// --points-per-cycle through the whole batch: a sampled sine burst at a
// natural frequency with about 4 samples per cycle, whose spectrum as read
// misses the peaks between samples and, upsampled, lies within the error
// expected for the samples per cycle it then has, against the exact
// continuous-time response.
#include "run_batch.h"
#include "../e2e/thread_watch.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/frequency_grid.h"
#include "input/band_limited_upsampler.h"
#include "tests/unit/sine_oracle.h"

namespace {

namespace fs = std::filesystem;
using batch_test::run_batch;
using batch_test::TempDir;

const double rate = 10000.0;
const double fn = 2400.0;  // 4.17 samples per cycle, below a quarter of the rate
const int cycles = 40;

// A burst of `cycles` cycles at fn starting t0 into the record, zero around it.
std::string burst_record(double t0)
{
    std::string text = "time,a\n";
    const double t1 = t0 + cycles / fn;
    const int samples = static_cast<int>(std::ceil((t1 + 3 / fn) * rate));
    char line[64];
    for (int n = 0; n < samples; ++n) {
        const double t = n / rate;
        const double a = t > t0 && t < t1 ? std::sin(2 * std::acos(-1.0) * fn * (t - t0)) : 0.0;
        std::snprintf(line, sizeof line, "%.17g,%.17g\n", t, a);
        text += line;
    }
    return text;
}

struct SpectrumRow {
    double pos = 0.0;
    double neg = 0.0;  // a magnitude
};

SpectrumRow only_row(const fs::path& folder)
{
    std::ifstream in(folder / "spectrum.csv");
    std::string header, row;
    std::getline(in, header);
    std::getline(in, row);
    std::istringstream fields(row);
    std::string fn_text, pos, neg;
    std::getline(fields, fn_text, ',');
    std::getline(fields, pos, ',');
    std::getline(fields, neg, ',');
    return {std::stod(pos), -std::stod(neg)};
}

// run.json's upsampling_factor, read without a JSON library: the one line
// that holds it.
int upsampling_factor_in_run_json(const fs::path& folder)
{
    std::istringstream lines(e2e::read_file(folder / "run.json"));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("\"upsampling_factor\": ");
        if (at != std::string::npos) return std::stoi(line.substr(at + 21));
    }
    return 0;
}

double worst_error(const SpectrumRow& got, const sine_oracle::Peaks& exact)
{
    return std::max(std::fabs(got.pos - exact.pos) / exact.pos, std::fabs(got.neg - exact.neg) / exact.neg);
}

}  // namespace

TEST(PointsPerCycle, UpsampledSpectrumOfASineIsWithinTheExpectedError)
{
    TempDir dir;
    e2e::write_file(dir.path() / "fn.txt", "2400\n");
    for (double points : {12.0, 20.0}) {
        const int factor = tarvelin::upsampling_factor(points, fn, rate);
        const double allowed = tarvelin::expected_peak_error(factor * rate / fn);
        for (double offset : {0.1, 0.35, 0.6, 0.85}) {
            SCOPED_TRACE(testing::Message() << points << " points, offset " << offset);
            const double t0 = (8 + offset) / rate;
            const std::string record = burst_record(t0);
            e2e::write_file(dir.path() / "burst.txt", record);
            const auto raw = run_batch(dir.path(), {"--quiet", "--frequencies=fn.txt", "-o", "raw", "burst.txt"});
            const auto up = run_batch(dir.path(), {"--quiet", "--frequencies=fn.txt", "--points-per-cycle=" +
                                                   std::to_string(static_cast<int>(points)), "-o", "up", "burst.txt"});
            ASSERT_EQ(raw.status, "0") << raw.err;
            ASSERT_EQ(up.status, "0") << up.err;
            const double samples = static_cast<double>(std::count(record.begin(), record.end(), '\n') - 1);
            const double t_end = (samples - 1) / rate + 1.2 / fn;
            const sine_oracle::Peaks exact = sine_oracle::SineBurst(1.0, fn, t0, cycles, fn, 0.05).peaks(t_end);
            EXPECT_LE(worst_error(only_row(dir.path() / "up" / "burst"), exact), allowed);
            EXPECT_GT(worst_error(only_row(dir.path() / "raw" / "burst"), exact), 2 * allowed);
        }
    }
}

// The upsampled record is made as the passes step it, never held: a record
// of a million samples upsampled threefold takes no more memory than its
// plain run (the whole upsampled record would take 48 MB more). Measured on
// a child of its own, whose children are these two runs alone.
TEST(PointsPerCycle, UpsamplingStreamsInFixedMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed blocks and shadows every one: the peak would be its own";
#endif
    TempDir dir;
    e2e::write_file(dir.path() / "long.txt", e2e::long_record(1000000));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rusage usage{};
        const auto plain = run_batch(dir.path(), {"--quiet", "-o", "plain", "long.txt"});
        getrusage(RUSAGE_CHILDREN, &usage);
        const long plain_kb = usage.ru_maxrss;
        const auto up = run_batch(dir.path(), {"--quiet", "--points-per-cycle=20", "-o", "up", "long.txt"});
        getrusage(RUSAGE_CHILDREN, &usage);
        e2e::write_file(dir.path() / "rss.txt", plain.status + " " + up.status + " " + std::to_string(plain_kb) +
                                                    " " + std::to_string(usage.ru_maxrss) + "\n");
        _exit(0);  // no gtest teardown in the child
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::istringstream found(e2e::read_file(dir.path() / "rss.txt"));
    std::string plain_status, up_status;
    long plain_kb = 0, both_kb = 0;
    found >> plain_status >> up_status >> plain_kb >> both_kb;
    ASSERT_EQ(plain_status, "0");
    ASSERT_EQ(up_status, "0");
    EXPECT_EQ(upsampling_factor_in_run_json(dir.path() / "up" / "long"), 3);
    EXPECT_LE(both_kb, plain_kb + 8 * 1024) << "plain run " << plain_kb << " kB";
}
