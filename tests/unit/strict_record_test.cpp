// The strict reader where the batch's end-to-end tests cannot easily reach:
// lines across its buffer's refills, a line too long to hold, the values it
// keeps per channel, and the resampling checks on what it found.
#include <gtest/gtest.h>

#include <cmath>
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

TEST(ResamplingChecks, RateWithoutCap)
{
    StrictRecord found;
    found.count = 1001;
    found.first_time = 0;
    found.last_time = 0.1;  // 10 kHz
    EXPECT_EQ(check_resampling(found, 1e4, false).failure, RunFailure::none);
    EXPECT_EQ(check_resampling(found, 9999, true).failure, RunFailure::none);
    const PhaseOutcome low = check_resampling(found, 9999, false);
    EXPECT_EQ(low.failure, RunFailure::downsampling);
    EXPECT_EQ(low.high, 1e4);
    // Beyond the interactive program's cap: the batch resamples in fixed memory.
    found.count = max_points + 1;
    found.last_time = 4;
    EXPECT_EQ(check_resampling(found, 1e9, true).failure, RunFailure::none);
}

}  // namespace

namespace {

// Times k / rate printed with `decimals` decimals; `nudge` adds units of the
// last digit to the time of line `at` (1 is the first).
std::string printed_times(double rate, int decimals, int count, int at = 0, int nudge = 0, const char* form = "%.*f")
{
    std::string text;
    char line[64];
    const double unit = std::pow(10.0, -decimals);
    for (int k = 0; k < count; ++k) {
        const double t = k / rate + (k + 1 == at ? nudge * unit : 0.0);
        std::snprintf(line, sizeof line, form, decimals, t);
        text += std::string(line) + " 1\n";
    }
    return text;
}

// Time stamps rounded to their last printed digit are even within one unit
// of it of the mean step; a step beyond it, or times in other notations,
// still break the 5 % rule, at the line that shows it.
TEST(StrictRecord, TimeStampsAsPrinted)
{
    struct Case {
        const char* name;
        std::string text;
        RecordProblemKind kind;
        std::uint64_t line;
        double printed_unit;  // the accepted record's, or the problem's
    } cases[] = {
        {"51.2 kHz to the microsecond", printed_times(51200, 6, 5000), RecordProblemKind::none, 0, 1e-6},
        {"even within 5 %", printed_times(10000, 6, 500), RecordProblemKind::none, 0, 0.0},
        // Steps of 19 and 20 us around a mean of 19.53 us. A time 2 us late
        // makes a 22 us step, 3 units from the 19 us ones: no mean can be
        // within one unit of both, seen at once.
        {"a time two units late", printed_times(51200, 6, 5000, 2000, 2), RecordProblemKind::uneven_step, 2000,
         1e-6},
        // One unit late: 21 and 18 us steps, 3 units apart but not met before
        // line 2002; 21 us is more than a unit from the mean, found at the end.
        {"a time one unit late", printed_times(51200, 6, 5000, 2002, 1), RecordProblemKind::uneven_step, 2002,
         1e-6},
        // One unit early there: 19 us steps, as rounding may print them.
        {"a time one unit early", printed_times(51200, 6, 5000, 2000, -1), RecordProblemKind::none, 0, 1e-6},
        {"exponents", printed_times(51200, 1, 5000, 0, 0, "%.*e"), RecordProblemKind::uneven_step, 3, 0.0},
        // The 5 % rule breaks at line 3, where the decimals are still six.
        {"decimals that change", printed_times(51200, 6, 100) + "0.00195 1\n", RecordProblemKind::uneven_step, 3,
         0.0},
    };
    for (const Case& c : cases) {
        const Read read = read_text(c.text);
        EXPECT_EQ(read.found.problem.kind, c.kind) << c.name;
        EXPECT_EQ(read.found.problem.line, c.line) << c.name;
        const double unit = c.kind == RecordProblemKind::none ? read.found.printed_unit : read.found.problem.printed_unit;
        EXPECT_DOUBLE_EQ(unit, c.printed_unit) << c.name;
    }
}

// A stated rate times the samples k / rate from 0, whatever the time column
// says, and keeps that column's own mean rate to check the statement; with
// no time column the first column is a channel.
TEST(StrictRecord, StatedRate)
{
    StrictReadOptions options;
    options.sample_rate = 400;
    options.even_steps = false;
    const Read with_times = read_text("t a\n5 1\n5.001 2\n5.003 3\n", options);
    ASSERT_EQ(with_times.found.problem.kind, RecordProblemKind::none);
    EXPECT_EQ(with_times.times[0], (std::vector<double>{0.0, 1 / 400.0, 2 / 400.0}));
    EXPECT_EQ(with_times.found.last_time, 2 / 400.0);
    EXPECT_EQ(with_times.found.time_column_rate, 2 / (5.003 - 5));

    options.time_column = false;
    const Read values_only = read_text("ax ay\n1 2\n3 4\n5 6\n", options);
    ASSERT_EQ(values_only.found.problem.kind, RecordProblemKind::none);
    ASSERT_EQ(values_only.found.channels.size(), 2u);
    EXPECT_EQ(values_only.found.channels[0].name, "ax");
    EXPECT_EQ(values_only.found.channels[0].column, 1);
    EXPECT_EQ(values_only.values[0], (std::vector<double>{1, 3, 5}));
    EXPECT_EQ(values_only.times[1], (std::vector<double>{0.0, 1 / 400.0, 2 / 400.0}));
    EXPECT_EQ(values_only.found.time_column_rate, 0.0);
    EXPECT_EQ(value_columns(values_only.found), 2);

    const Read one_column = read_text("1\n2\n3\n", options);
    ASSERT_EQ(one_column.found.problem.kind, RecordProblemKind::none);
    EXPECT_EQ(value_columns(one_column.found), 1);
    options.channels = {"1"};
    EXPECT_EQ(read_text("1\n2\n", options).found.problem.kind, RecordProblemKind::none);
}

}  // namespace
