#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "input/read_ahead.h"
#include "input/scan_time_history.h"
#include "test_files.h"

using namespace tarvelin;

namespace {

struct Scan {
    ScanReport report;
    RecordTiming settings;
    std::vector<double> times;  // the samples the scan kept, read back
    std::vector<double> accels;
};

Scan scan_text_with(const std::string& text, int threads)
{
    SampleReader reader;
    attach_reader(reader, stream_with(text));
    RecordStore store;
    Scan s;
    s.report = scan_time_history(reader, s.settings, store, threads);
    close_reader(reader);
    RecordCursor cursor;
    EXPECT_TRUE(rewind_store(store, cursor));
    double t[8], a[8];
    while (int n = read_store_block(store, cursor, t, a, 8)) {
        EXPECT_GT(n, 0);
        if (n < 0) break;
        s.times.insert(s.times.end(), t, t + n);
        s.accels.insert(s.accels.end(), a, a + n);
    }
    close_store(store);
    return s;
}

bool same_scan(const Scan& x, const Scan& y)
{
    const auto same_bits = [](const std::vector<double>& u, const std::vector<double>& v) {
        // memcmp may not be given the null data of an empty vector.
        return u.size() == v.size() &&
               (u.empty() || std::memcmp(u.data(), v.data(), u.size() * sizeof(double)) == 0);
    };
    const RecordTiming &p = x.settings, &q = y.settings;
    return x.report.result == y.report.result && x.report.dtmin == y.report.dtmin &&
           x.report.dtmax == y.report.dtmax && x.report.error == y.report.error && p.t_start == q.t_start &&
           p.t_end == q.t_end && p.total_samples == q.total_samples && p.dt == q.dt && p.sr == q.sr &&
           same_bits(x.times, y.times) && same_bits(x.accels, y.accels);
}

// Every scan here runs twice: reading its file itself, and with a helper
// thread reading the file ahead (the tests' texts are regular files). Both
// must find and keep the same.
Scan scan_text(const std::string& text)
{
    Scan alone = scan_text_with(text, 1);
    EXPECT_TRUE(same_scan(alone, scan_text_with(text, 2))) << text.substr(0, 80);
    return alone;
}

struct FailCase {
    const char* name;
    std::string text;
    ScanResult result;
    double dtmax;  // reported with the step error only
    double dtmin;
};

TEST(ScanTimeHistory, FailedChecks)
{
    const FailCase cases[] = {
        {"empty", "", ScanResult::count_error, 0, 0},
        {"header line", "time accel\n0 1\n0.1 2\n", ScanResult::count_error, 0, 0},
        {"single sample", "0 1\n", ScanResult::count_error, 0, 0},
        {"single lone time", "7", ScanResult::count_error, 0, 0},
        {"all times equal", "3 0\n3 1\n3 2\n", ScanResult::count_error, 0, 0},
        {"steps 20 and 18.5", "0 0\n20 0\n38.5 0\n", ScanResult::step_error, 20, 18.5},
        {"one repeated time", "0 0\n1 0\n1 0\n2 0\n", ScanResult::step_error, 1, 0},
        {"uneven steps", "0 0\n0.001 0\n0.0021 0\n", ScanResult::step_error, 0.0021 - 0.001, 0.001},
        {"descending", "0 0\n1 0\n0.5 0\n", ScanResult::time_error, 0, 0},
    };
    for (const FailCase& c : cases) {
        Scan s = scan_text(c.text);
        EXPECT_EQ(s.report.result, c.result) << c.name;
        if (c.result == ScanResult::step_error) {
            EXPECT_EQ(s.report.dtmax, c.dtmax) << c.name;
            EXPECT_EQ(s.report.dtmin, c.dtmin) << c.name;
        }
    }
}

struct PassCase {
    const char* name;
    std::string text;
    double t_start;
    double t_end;
    unsigned samples;
    double dt;
    double sr;
};

TEST(ScanTimeHistory, AcceptedRecordsAndTheirTiming)
{
    const PassCase cases[] = {
        {"two samples", "0 1\n0.001 2\n", 0, 0.001, 2, 0.001, 1000},
        {"steps 20 and 19 sit on the 5 % bound", "0 0\n20 0\n39 0\n", 0, 39, 3, 19.5, 1 / 19.5},
        {"lone trailing time counts", "0 1 0.1 2 0.2", 0, 0.2, 3, 0.1, 10},
        {"a word ends the data", "0 1\n0.1 2\nend\n0.2 3\n", 0, 0.1, 2, 0.1, 10},
        {"CR LF line ends", "0 1\r\n0.1 2\r\n0.2 3\r\n", 0, 0.2, 3, 0.1, 10},
        {"start away from zero", "5 0 5.5 0 6 0 6.5 0", 5, 6.5, 4, 0.5, 2},
        // The mean step, not any one step: (0.3 - 0) / 3 rounds differently
        // from the single step 0.1.
        {"mean step", "0 0 0.1 0 0.2 0 0.3 0", 0, 0.3, 4, 0.3 / 3, 1 / (0.3 / 3)},
    };
    for (const PassCase& c : cases) {
        Scan s = scan_text(c.text);
        ASSERT_EQ(s.report.result, ScanResult::ok) << c.name;
        EXPECT_EQ(s.settings.t_start, c.t_start) << c.name;
        EXPECT_EQ(s.settings.t_end, c.t_end) << c.name;
        EXPECT_EQ(s.settings.total_samples, c.samples) << c.name;
        EXPECT_EQ(s.settings.dt, c.dt) << c.name;
        EXPECT_EQ(s.settings.sr, c.sr) << c.name;
    }
}

// The passes step exactly what the scan kept: every sample it counted, a
// lone trailing time with the acceleration before it, nothing after a word.
TEST(ScanTimeHistory, KeepsTheSamplesItCounted)
{
    Scan s = scan_text("0 1.5\n0.1 -2\n0.2 3e-1\n0.3\nend 0.4 9\n");
    ASSERT_EQ(s.report.result, ScanResult::ok);
    EXPECT_EQ(s.times, (std::vector<double>{0, 0.1, 0.2, 0.3}));
    EXPECT_EQ(s.accels, (std::vector<double>{1.5, -2, 0.3, 0.3}));
}

TEST(ScanTimeHistory, DescendingTimeStopsAtOnce)
{
    Scan s = scan_text("0 0\n1 5\n0.5 0\n7 8\n7 9\n");
    EXPECT_EQ(s.report.result, ScanResult::time_error);
    EXPECT_EQ(s.times, (std::vector<double>{0, 1}));
}

// A record far longer than the memory buffer spills to the temporary file
// and comes back whole, in order, across the boundary.
TEST(RecordStore, LongRecordComesBackWholeInOrder)
{
    RecordStore store;
    clear_store(store);
    const std::uint64_t n = 3 * store_buffer_samples + 123;
    for (std::uint64_t i = 0; i < n; ++i) ASSERT_TRUE(store_sample(store, i * 0.5, -double(i)));
    EXPECT_NE(store.spill, nullptr);
    RecordCursor cursor;
    ASSERT_TRUE(rewind_store(store, cursor));
    std::vector<double> t(1000), a(1000);
    std::uint64_t next = 0;
    while (int got = read_store_block(store, cursor, t.data(), a.data(), 1000)) {
        ASSERT_GT(got, 0);
        for (int k = 0; k < got; ++k, ++next) {
            ASSERT_EQ(t[k], next * 0.5);
            ASSERT_EQ(a[k], -double(next));
        }
    }
    EXPECT_EQ(next, n);
    close_store(store);
}

// Records over several of the reader's chunks, with a number cut by every
// chunk boundary in turn and the record's end in a number cut short, read
// ahead and not: the same samples, the same findings.
TEST(ScanTimeHistory, ReadingAheadAcrossChunks)
{
    std::string lines;
    for (int i = 0; lines.size() < 2 * reader_chunk_size + 500; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, i % 3 ? "%.9e %.6e\n" : "%.17g\t%.3f\r\n", i * 1e-4, (i % 7 - 3) * 1.37);
        lines += line;
    }
    for (std::size_t shift : {0, 1, 5, 13, 29}) {
        const std::string text = std::string(shift, ' ') + lines;
        EXPECT_EQ(scan_text(text).report.result, ScanResult::ok);
        // A lone time at the end makes a step error, found alike.
        for (const std::string& t : {text + "1e", text + "5 x 6 7", "\xEF\xBB\xBF" + text}) scan_text(t);
    }
    // Every split of a pair by the first chunk's end, after the 'e' and the
    // exponent's sign too: the bytes held back go in front of the next chunk.
    const std::string pair = "0.5 -1.25e-7\n";
    for (std::size_t k = 1; k <= pair.size(); ++k) {
        const std::string text = "0 1\n" + std::string(reader_chunk_size - 4 - k, ' ') + pair + "1 2\n";
        EXPECT_EQ(scan_text(text).accels, (std::vector<double>{1, -1.25e-7, 2})) << "split " << k;
    }
    const Scan backwards = scan_text(lines + "0 1\n" + lines);
    EXPECT_EQ(backwards.report.result, ScanResult::time_error);
}

// Once the helper is stopped a take gives no chunk, yet the bytes the reader
// kept are in front of where the chunk would start, as at the end of a file.
TEST(ReadAhead, TakeAfterStopKeepsTheHeldBytes)
{
    std::FILE* stream = stream_with("1 2\n");
    ReadAhead ahead(stream, 16);
    ahead.stop();
    std::vector<char> buffer(read_ahead_room + 16, ' ');
    std::memcpy(buffer.data() + read_ahead_room + 3, "-7", 2);
    bool failed = true;
    int error = -1;
    EXPECT_EQ(ahead.take(buffer, read_ahead_room + 3, 2, failed, error), 0u);
    EXPECT_EQ(std::string(buffer.data() + read_ahead_room - 2, 2), "-7");
    EXPECT_FALSE(failed);
    EXPECT_EQ(error, 0);
    std::fclose(stream);
}

}  // namespace
