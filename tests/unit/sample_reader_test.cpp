#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "input/sample_reader.h"
#include "test_files.h"

using namespace tarvelin;

namespace {

constexpr std::size_t chunk = reader_chunk_size;
constexpr double untouched = -777.0;    // an acceleration no file here holds

struct Read {
    int result;
    double time;
    double accel;
    bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Read& r)
{
    return os << '{' << r.result << ", " << r.time << ", " << r.accel << '}';
}

// Every read up to and including the first result that is not a sample. The
// places for time and acceleration persist across reads, as in the passes.
std::vector<Read> read_until_stop(SampleReader& reader)
{
    std::vector<Read> reads;
    double time = untouched;
    double accel = untouched;
    for (;;) {
        int result = read_sample(reader, time, accel);
        reads.push_back({result, time, accel});
        if (result != sample_complete && result != sample_time_only) return reads;
    }
}

std::vector<Read> read_text(const std::string& text)
{
    SampleReader reader;
    std::FILE* f = stream_with(text);
    if (f == nullptr) return {};
    attach_reader(reader, f);
    std::vector<Read> reads = read_until_stop(reader);
    close_reader(reader);
    return reads;
}

struct Case {
    const char* name;
    std::string text;
    std::vector<Read> reads;
};

TEST(ReadSample, ResultsTable)
{
    const double u = untouched;
    const Case cases[] = {
        {"pairs", "0 1\n0.1 2\n", {{2, 0, 1}, {2, 0.1, 2}, {-1, 0.1, 2}}},
        {"empty", "", {{-1, u, u}}},
        {"only whitespace", " \t\r\n\v\f \n", {{-1, u, u}}},
        {"lone trailing time keeps the acceleration", "0 1 0.2", {{2, 0, 1}, {1, 0.2, 1}, {-1, 0.2, 1}}},
        {"lone time then line end", "0 1\n0.2\n", {{2, 0, 1}, {1, 0.2, 1}, {-1, 0.2, 1}}},
        {"lone first time", "5", {{1, 5, u}, {-1, 5, u}}},
        {"time then a word", "0 1 0.1 x", {{2, 0, 1}, {1, 0.1, 1}, {0, 0.1, 1}}},
        {"header line", "time accel\n0 1\n", {{0, u, u}}},
        {"words after data", "0 1 2 3 end 4 5", {{2, 0, 1}, {2, 2, 3}, {0, 2, 3}}},
        {"NUL ends the data", std::string("0 1\0 2 3", 8), {{2, 0, 1}, {0, 0, 1}}},
        {"comma is no separator", "0,1", {{1, 0, u}, {0, 0, u}}},
        {"signs, points and exponents", "-0 -1.5e-3 +2. .5", {{2, -0.0, -1.5e-3}, {2, 2, 0.5}, {-1, 2, 0.5}}},
        {"overflowing acceleration is no number", "0 1 1 1e309", {{2, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_text(c.text), c.reads) << c.name;
}

TEST(ReadSample, TokenThatIsNoNumberStaysUnread)
{
    SampleReader reader;
    attach_reader(reader, stream_with("1 2 stop 3 4"));
    double t = 0, a = 0;
    EXPECT_EQ(read_sample(reader, t, a), sample_complete);
    EXPECT_EQ(read_sample(reader, t, a), sample_none);
    EXPECT_EQ(read_sample(reader, t, a), sample_none);
    EXPECT_EQ(t, 1);
    EXPECT_EQ(a, 2);
    close_reader(reader);
}

TEST(ReadSample, LineStructureCarriesNoMeaning)
{
    std::vector<Read> lf = read_text("0 1.5\n0.001 -2\n0.002 3e-3\n");
    ASSERT_EQ(lf.size(), 4u);
    EXPECT_EQ(read_text("0 1.5\r\n0.001 -2\r\n0.002 3e-3\r\n"), lf);
    EXPECT_EQ(read_text("0\n1.5\n0.001\n-2\n0.002\n3e-3"), lf);
    EXPECT_EQ(read_text("0 1.5 0.001 -2 0.002 3e-3"), lf);
    EXPECT_EQ(read_text("\r\n\t  0\t1.5   0.001\r\n-2\n\n0.002 \t 3e-3   \r\n\r\n"), lf);
}

TEST(ReadSample, NumberStraddlingTheChunkBoundary)
{
    // Every split of the number across the first read: after the sign, the
    // digits, the point, the 'e' and the exponent's sign.
    const std::string pair = "-1.25e-7 3.5\n";
    for (std::size_t k = 1; k <= pair.size(); ++k) {
        std::string text = std::string(chunk - k, ' ') + pair;
        EXPECT_EQ(read_text(text), (std::vector<Read>{{2, -1.25e-7, 3.5}, {-1, -1.25e-7, 3.5}})) << "split " << k;
    }
    // And "1e" cut from its digits by the boundary must still read as 1e+5.
    std::string text = std::string(chunk - 2, ' ') + "1e+5 2";
    EXPECT_EQ(read_text(text), (std::vector<Read>{{2, 1e5, 2}, {-1, 1e5, 2}}));
}

TEST(ReadSample, NumberLongerThanAChunk)
{
    const std::string zeros(chunk + chunk / 2, '0');  // named: gcc 12 warns wrongly on "1" + a temporary
    std::string huge = "1" + zeros + "e-" + std::to_string(zeros.size());
    EXPECT_EQ(read_text(huge + " 2\n3 4"), (std::vector<Read>{{2, 1, 2}, {2, 3, 4}, {-1, 3, 4}}));
}

TEST(ReadSample, LongRecordReadsExactly)
{
    // Several megabytes of pairs of varied lengths, so that numbers of every
    // kind meet the refill points; each value must come back bit for bit.
    std::string text;
    std::vector<Read> expected;
    for (int i = 0; text.size() < 3 * chunk + 12345; ++i) {
        double t = i * 1e-4;
        double a = std::sin(i * 0.37) * std::pow(10.0, i % 9 - 4);
        char line[80];
        std::snprintf(line, sizeof line, (i % 3 == 0) ? "%.17g %.17g\r\n" : "%.6g\t%.10e\n", t, a);
        text += line;
        double tr = 0, ar = 0;
        std::sscanf(line, "%lf %lf", &tr, &ar);
        expected.push_back({2, tr, ar});
    }
    expected.push_back({-1, expected.back().time, expected.back().accel});

    SampleReader reader;
    attach_reader(reader, stream_with(text));
    std::vector<Read> first = read_until_stop(reader);
    ASSERT_EQ(first.size(), expected.size());
    EXPECT_TRUE(first == expected);
    EXPECT_FALSE(reader.failed);
    close_reader(reader);
}

TEST(ReadSample, ValuesAreCorrectlyRoundedWhateverTheirForm)
{
    // Numbers of every length and exponent near where a short cut would stop
    // being exact (53-bit digits, powers of ten beyond 1e22), each compared
    // with strtod bit for bit.
    std::vector<std::string> tokens = {
        "9007199254740992", "9007199254740993", "9007199254740995", "18014398509481985", "1e22", "1e23",
        "-1e22", "1e-22", "1e-23", "4.5e-22", "123456789012345678e-30", "0.1", "0.3", "-0", "-0.0e5",
        "5.", "-.5", "+.25e+1", "1234567890123456789", "12345678901234567890", "0.00000000000000000001",
        "000000000000000000000000123", "1e308", "2.2250738585072011e-308", "4.9406564584124654e-324", "1e-400",
        "1e001", "1e0001", "1E-022", "7e+22", "7e+23", "8.98846567431158e307",
    };
    std::mt19937_64 rng(99);
    for (int i = 0; i < 60000; ++i) {
        std::string t;
        if (rng() % 3 == 0) t += '-';
        int digits = 1 + static_cast<int>(rng() % 22);
        int point = static_cast<int>(rng() % (digits + 2));
        for (int d = 0; d < digits; ++d) {
            if (d == point) t += '.';
            t += static_cast<char>('0' + rng() % 10);
        }
        if (rng() % 2) {
            t += rng() % 2 ? 'e' : 'E';
            t += std::to_string(static_cast<int>(rng() % 61) - 30);
        }
        tokens.push_back(t);
    }
    if (tokens.size() % 2) tokens.pop_back();

    std::string text;
    for (std::size_t i = 0; i < tokens.size(); ++i) text += tokens[i] + (i % 2 ? "\n" : (i % 3 ? " " : "\t"));
    SampleReader reader;
    attach_reader(reader, stream_with(text));
    for (std::size_t i = 0; i < tokens.size(); i += 2) {
        double t = 0, a = 0;
        ASSERT_EQ(read_sample(reader, t, a), sample_complete) << tokens[i] << ' ' << tokens[i + 1];
        double want_t = std::strtod(tokens[i].c_str(), nullptr);
        double want_a = std::strtod(tokens[i + 1].c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&t, &want_t, sizeof t), 0) << tokens[i] << " read as " << t;
        ASSERT_EQ(std::memcmp(&a, &want_a, sizeof a), 0) << tokens[i + 1] << " read as " << a;
    }
    double t = 0, a = 0;
    EXPECT_EQ(read_sample(reader, t, a), sample_end);
    close_reader(reader);
}

TEST(ReadSample, AttachingAfterAStopStartsAfresh)
{
    // A stop at a word, at a number too large (taken from the buffer, so the
    // reader remembers the stop) and after a byte order mark.
    const std::string texts[] = {"0 1 0.5 2 end", "0 1 0.5 1e999 2 3", "\xEF\xBB\xBF" "0 1 x"};
    for (const std::string& text : texts) {
        SampleReader reader;
        attach_reader(reader, stream_with(text));
        std::vector<Read> first = read_until_stop(reader);
        close_reader(reader);
        attach_reader(reader, stream_with(text));
        EXPECT_EQ(read_until_stop(reader), first) << text;
        close_reader(reader);
    }
}

bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(ReadSample, NumbersOverManyChunksReadAsStrtod)
{
    // Runs of digits several chunks long, read a chunk at a time: the value
    // still depends on the far digits, and at most "e+" waits unread.
    const double u = untouched;
    const std::string run(3 * chunk + 17, '0');
    const std::string past_run = std::to_string(run.size() + 1);
    const Case cases[] = {
        {"leading zeros", run + "1.5 2", {{2, 1.5, 2}, {-1, 1.5, 2}}},
        {"fraction zeros", "0." + run + "1e" + past_run + " 2", {{2, 1, 2}, {-1, 1, 2}}},
        {"tie decided by a far digit", "9007199254740993." + run + "1 2",
         {{2, 9007199254740994.0, 2}, {-1, 9007199254740994.0, 2}}},
        {"a tie that stays one", "9007199254740993." + run + " 2",
         {{2, 9007199254740992.0, 2}, {-1, 9007199254740992.0, 2}}},
        {"far digit before the point", "9007199254740993" + run + "1e-" + past_run + " 2",
         {{2, 9007199254740994.0, 2}, {-1, 9007199254740994.0, 2}}},
        {"exponent with many digits", "1e" + run + "5 2", {{2, 1e5, 2}, {-1, 1e5, 2}}},
        {"underflow with many digits", "1e-" + run + "400 2", {{2, 0, 2}, {-1, 0, 2}}},
        {"overflowing time", "1" + run + " 2", {{0, u, u}}},
        {"overflowing acceleration", "1 -1" + run, {{1, 1, u}, {0, 1, u}}},
        {"exponent without digits", "1." + run + "e 2", {{1, 1, u}, {0, 1, u}}},
        {"exponent sign without digits", "1." + run + "e+ 2", {{1, 1, u}, {0, 1, u}}},
        {"second point", "1." + run + "2.3 4", {{2, 1, 0.3}, {1, 4, 0.3}, {-1, 4, 0.3}}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_text(c.text), c.reads) << c.name;
    std::vector<Read> zero = read_text("-" + run + " 2");
    ASSERT_EQ(zero.size(), 2u);
    EXPECT_TRUE(same_bits(zero[0].time, -0.0));
}

TEST(ReadSample, OverlongRunsKeepTheBufferAtOneChunk)
{
    // Runs far longer than a chunk, of digits and of the other characters a
    // number is made of; the stop stays a stop on every later read.
    const double u = untouched;
    const std::size_t n = 16 * chunk;
    const std::string pluses(n, '+'), minuses(n, '-'), points(n, '.'), sevens(n, '7'), zeros(n, '0');
    const Case cases[] = {
        {"a number, then plus signs", "1" + pluses, {{1, 1, u}, {0, 1, u}}},
        {"minus signs", minuses, {{0, u, u}}},
        {"points", "5 " + points, {{1, 5, u}, {0, 5, u}}},
        {"digits too large for a double", sevens + " 1 2", {{0, u, u}}},
        {"negative zero", "-" + zeros + " 5", {{2, -0.0, 5}, {-1, -0.0, 5}}},
        {"fraction zeros", "0." + zeros + "15e" + std::to_string(n + 1) + " 2", {{2, 1.5, 2}, {-1, 1.5, 2}}},
        {"exponent digits", "2e-" + zeros + "1 3", {{2, 0.2, 3}, {-1, 0.2, 3}}},
    };
    for (const Case& c : cases) {
        SampleReader reader;
        attach_reader(reader, stream_with(c.text));
        std::vector<Read> reads = read_until_stop(reader);
        EXPECT_EQ(reads, c.reads) << c.name;
        double t = 0, a = 0;
        EXPECT_EQ(read_sample(reader, t, a), reads.back().result) << c.name;
        EXPECT_EQ(reader.buffer.size(), chunk) << c.name;
        EXPECT_EQ(reader.buffer.capacity(), chunk) << c.name;
        close_reader(reader);
    }
}

TEST(ReadSample, ByteOrderMarkOnlyAtTheStart)
{
    const double u = untouched;
    const std::string mark = "\xEF\xBB\xBF";
    const std::string pairs = "0 1\n0.1 2\n";
    const std::string zeros(2 * chunk, '0');
    EXPECT_EQ(read_text(mark + pairs), read_text(pairs));
    const Case cases[] = {
        {"only a mark", mark, {{-1, u, u}}},
        {"mark then whitespace", mark + "\r\n 0 1", {{2, 0, 1}, {-1, 0, 1}}},
        {"mark then a long number", mark + zeros + "1.5 2", {{2, 1.5, 2}, {-1, 1.5, 2}}},
        {"mark after whitespace", " " + mark + pairs, {{0, u, u}}},
        {"two marks", mark + mark + pairs, {{0, u, u}}},
        {"mark in the middle", "0 1\n" + mark + "2 3", {{2, 0, 1}, {0, 0, 1}}},
        {"mark before an acceleration", "0 " + mark + "1", {{1, 0, u}, {0, 0, u}}},
        {"mark cut by a refill", std::string(chunk - 1, ' ') + mark + pairs, {{0, u, u}}},
        {"mark first after a refill", std::string(chunk, ' ') + mark + pairs, {{0, u, u}}},
        {"part of a mark", mark.substr(0, 2) + pairs, {{0, u, u}}},
        {"part of a mark alone", mark.substr(0, 2), {{0, u, u}}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_text(c.text), c.reads) << c.name;
}

// The samples read_samples gives, a block of max at a time, as Reads of a
// complete sample (a lone time is told apart by the acceleration it keeps).
std::vector<Read> samples_in_blocks(const std::string& text, int max)
{
    SampleReader reader;
    attach_reader(reader, stream_with(text));
    std::vector<double> times(max), accels(max);
    double accel = untouched;
    std::vector<Read> reads;
    int n;
    while ((n = read_samples(reader, times.data(), accels.data(), max, accel)) > 0) {
        for (int i = 0; i < n; ++i) reads.push_back({sample_complete, times[i], accels[i]});
        EXPECT_EQ(accel, accels[n - 1]);
    }
    EXPECT_EQ(read_samples(reader, times.data(), accels.data(), max, accel), 0);
    close_reader(reader);
    return reads;
}

// What read_sample gives one by one, in the same form.
std::vector<Read> samples_one_by_one(const std::string& text)
{
    std::vector<Read> reads;
    for (Read r : read_text(text))
        if (holds_sample(r.result)) reads.push_back({sample_complete, r.time, r.accel});
    return reads;
}

TEST(ReadSamples, AgreeWithReadingOneByOne)
{
    // Blanks after each text leave room for the usual line's quick reading,
    // so each of these texts meets it as a real record would, and anything
    // it declines goes to the general reading.
    const std::string room(300, ' ');
    const std::string texts[] = {
        "0 1\n0.1 2\n",
        "",
        "0 1 0.2",
        "0 1\n0.2\n",
        "5",
        "0 1 0.1 x",
        "time accel\n0 1\n",
        "0 1 2 3 end 4 5",
        std::string("0 1\0 2 3", 8),
        "0,1",
        "-0 -1.5e-3 +2. .5 -.5 +.5",
        "0 1 1 1e309",
        "0 1 1 1e309 5 6 7 8",
        "1.5x 2 3 4",
        "1e5 2 1e 3",
        "1e+5 2 1e-5 3 1E5 4 1e1234 5",
        "12345678901234567890 1 9007199254740993 2 9007199254740992 3",
        "1e22 1 1e23 2 1e-22 3 1e-23 4 0.000000000000000000001 5",
        "1 2\t3\r\n4\v5\f6   7\n\n\n8",
        "0x10 1",
        "1..5 2",
        "+-1 2",
        "\xEF\xBB\xBF" "0 1 2 3",
    };
    for (const std::string& text : texts)
        for (const std::string& t : {text, text + room, room + text + room})
            for (int max : {1, 2, 7, 512}) EXPECT_EQ(samples_in_blocks(t, max), samples_one_by_one(t)) << t << " max " << max;
}

TEST(ReadSamples, LongRecordAcrossRefills)
{
    // Lines of varied forms over several chunks, so that the quick reading
    // and the general one meet at every kind of refill point.
    std::string text;
    for (int i = 0; text.size() < 3 * chunk + 777; ++i) {
        char line[80];
        const double a = std::sin(i * 0.37) * std::pow(10.0, i % 9 - 4);
        std::snprintf(line, sizeof line, (i % 5 == 0) ? "%.17g %.17g\r\n" : (i % 7 == 0) ? "%.3f\t%.25e\n" : "%.9e %.6e\n",
                      i * 1e-4, a);
        text += line;
    }
    const std::vector<Read> expected = samples_one_by_one(text);
    ASSERT_GT(expected.size(), 10000u);
    EXPECT_TRUE(samples_in_blocks(text, 512) == expected);
    EXPECT_TRUE(samples_in_blocks(text + "1 ", 3) == samples_one_by_one(text + "1 "));
}

}  // namespace
