// The strict reader where the batch's end-to-end tests cannot easily reach:
// lines across its buffer's refills, a line too long to hold, the values it
// keeps per channel, and the resampling checks on what it found.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "input/strict_record.h"
#include "run/record_phases.h"

using namespace tarvelin;

namespace {

struct Read {
    StrictRecord found;
    std::vector<std::vector<double>> times, values;  // per channel
};

Read read_text(const std::string& text, const StrictReadOptions& options = {})
{
    std::FILE* stream = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), stream);
    std::rewind(stream);
    std::vector<RecordStore> stores;
    Read read;
    read.found = read_strict_record(stream, options, stores);
    std::fclose(stream);
    for (RecordStore& store : stores) {
        RecordCursor cursor;
        EXPECT_TRUE(rewind_store(store, cursor));
        std::vector<double> t(store.count), v(store.count);
        EXPECT_EQ(read_store_block(store, cursor, t.data(), v.data(), static_cast<int>(store.count)),
                  static_cast<int>(store.count));
        read.times.push_back(t);
        read.values.push_back(v);
        close_store(store);
    }
    return read;
}

// 150,000 lines of varying length cross the 1 MiB buffer at every kind of
// place (inside a number, at a separator, at a line break, between \r and
// \n); each sample is kept, with exactly the value its text gives.
TEST(StrictRecord, LinesAcrossRefillsAreReadWhole)
{
    std::string text = "time;a;b\r\n";
    char line[96];
    const int samples = 150000;
    for (int i = 0; i < samples; ++i) {
        std::snprintf(line, sizeof line, "%d.%0*d ; %.*f;-%de-3\r\n", i / 1000, 3, i % 1000, i % 9, i * 0.37,
                      i % 77);
        text += line;
    }
    ASSERT_GT(text.size(), 3 * longest_record_line);
    const Read read = read_text(text);
    ASSERT_EQ(read.found.problem.kind, RecordProblemKind::none) << read.found.problem.line;
    ASSERT_EQ(read.found.channels.size(), 2u);
    EXPECT_EQ(read.found.channels[1].name, "b");
    ASSERT_EQ(read.found.count, static_cast<std::uint64_t>(samples));
    for (int i = 0; i < samples; i += 997) {
        std::snprintf(line, sizeof line, "%.*f", i % 9, i * 0.37);
        EXPECT_EQ(read.values[0][i], std::strtod(line, nullptr)) << i;
        std::snprintf(line, sizeof line, "-%de-3", i % 77);
        EXPECT_EQ(read.values[1][i], std::strtod(line, nullptr)) << i;
        EXPECT_EQ(read.times[1][i], read.times[0][i]);
    }
}

TEST(StrictRecord, LineTooLongToHoldIsRefused)
{
    const std::string text = "0 1\n0.1 2\n0.2 " + std::string(longest_record_line, '5') + "\n";
    const Read read = read_text(text);
    EXPECT_EQ(read.found.problem.kind, RecordProblemKind::line_too_long);
    EXPECT_EQ(read.found.problem.line, 3u);
}

// Values are divided by one G in the record's unit, once, and only the
// columns asked for are kept, in the order asked for.
TEST(StrictRecord, ChannelsAskedForAreKeptInGInTheirOrder)
{
    StrictReadOptions options;
    options.unit = AccelerationUnit::m_per_s2;
    options.channels = {"az", "2"};
    const Read read = read_text("t ax ay az\n0 1 2 3\n0.5 4 5 6\n", options);
    ASSERT_EQ(read.found.problem.kind, RecordProblemKind::none);
    ASSERT_EQ(read.values.size(), 2u);
    EXPECT_EQ(read.found.channels[0].column, 4);
    EXPECT_EQ(read.found.channels[1].name, "ax");
    EXPECT_EQ(read.values[0], (std::vector<double>{3 / 9.80665, 6 / 9.80665}));
    EXPECT_EQ(read.values[1], (std::vector<double>{1 / 9.80665, 4 / 9.80665}));
}

TEST(ResamplingChecks, CapThenRate)
{
    StrictRecord found;
    found.count = 1001;
    found.first_time = 0;
    found.last_time = 0.1;  // 10 kHz
    EXPECT_EQ(check_resampling(found, 1e4, false).failure, RunFailure::none);
    EXPECT_EQ(check_resampling(found, 9999, true).failure, RunFailure::none);
    const RunOutcome low = check_resampling(found, 9999, false);
    EXPECT_EQ(low.failure, RunFailure::downsampling);
    EXPECT_EQ(low.high, 1e4);
    found.count = max_points + 1;
    found.last_time = 4;
    const RunOutcome capped = check_resampling(found, 1e9, true);
    EXPECT_EQ(capped.failure, RunFailure::resampling_cap);
    EXPECT_EQ(capped.low, max_points + 1.0);
    EXPECT_EQ(capped.high, max_points);
}

}  // namespace
