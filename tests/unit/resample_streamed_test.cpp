// The batch's resampling in fixed memory against the interactive program's,
// which holds the whole record: the same bytes and the same gaps, with
// windows small enough that every record here crosses many of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "input/resample_streamed.h"

using namespace tarvelin;

namespace {

struct Samples {
    std::vector<double> times, accels;
};

// A source over samples in memory, read in blocks of at most `block`.
SampleSource source_of(const Samples& s, std::size_t& next, int block)
{
    SampleSource source;
    source.restart = [&next] {
        next = 0;
        return true;
    };
    source.read = [&s, &next, block](double* times, double* accels, int most) {
        int n = 0;
        while (n < most && n < block && next < s.times.size()) {
            times[n] = s.times[next];
            accels[n] = s.accels[next];
            ++n;
            ++next;
        }
        return n;
    };
    return source;
}

std::string written(const std::function<void(std::FILE*)>& write)
{
    std::FILE* out = std::tmpfile();
    write(out);
    std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
    std::fclose(out);
    return text;
}

// Uneven steps with runs of equal times and gaps; the output times meet
// some input times exactly (a rate the steps divide).
Samples awkward_record(unsigned seed, int count)
{
    std::mt19937 random(seed);
    Samples s;
    double t = 0.25;
    for (int i = 0; i < count; ++i) {
        s.times.push_back(t);
        s.accels.push_back(std::uniform_real_distribution<double>(-5, 5)(random));
        const unsigned kind = random() % 10;
        t += kind == 0 ? 0.0 : kind == 1 ? 0.0125 : kind == 2 ? 0.001 : 0.0025;
    }
    return s;
}

TEST(ResampleStreamed, SameBytesAsTheWholeRecordHeld)
{
    auto buffers = std::make_unique<ResampleBuffers>();
    const struct {
        unsigned seed;
        int count;
        double rate;
        CopyDigits digits;
        std::size_t window;
        int block;
    } cases[] = {
        // A window of 4 keeps one sample behind: the search's step back
        // reads the record again from its start.
        {1, 2000, 400.0, CopyDigits::classic, 4, 3},       // every output time on an input time
        {2, 2000, 1234.5, CopyDigits::classic, 5, 1000},   // upsampling between samples
        {3, 3000, 77.0, CopyDigits::exact, 16, 7},         // downsampling, every digit
        {4, 1, 100.0, CopyDigits::classic, 4, 1},          // one sample
        {5, 500, 1e5, CopyDigits::classic, 1024, 4096},    // many points per step
    };
    for (const auto& c : cases) {
        const Samples s = awkward_record(c.seed, c.count);
        std::copy(s.times.begin(), s.times.end(), buffers->time_buf);
        std::copy(s.accels.begin(), s.accels.end(), buffers->accel_buf);
        const std::string want = written([&](std::FILE* out) {
            resample_buffered(out, c.rate, *buffers, c.count, c.digits);
        });
        std::size_t next = 0;
        SampleSource source = source_of(s, next, c.block);
        StreamedResample result;
        const std::string got = written([&](std::FILE* out) {
            result = resample_streamed(out, c.rate, s.times.size(), s.times.back(), source, c.digits, c.window);
        });
        EXPECT_FALSE(result.read_failed) << c.seed;
        EXPECT_EQ(got, want) << c.seed;
    }
}

// The median step by passes over the record, whether few steps are left
// to copy at once or every bit of it is found by counting.
TEST(ResampleStreamed, GapsAsTheWholeRecordGivesThem)
{
    auto buffers = std::make_unique<ResampleBuffers>();
    for (unsigned seed : {11u, 12u, 13u}) {
        const Samples s = awkward_record(seed, 5001);
        std::copy(s.times.begin(), s.times.end(), buffers->time_buf);
        std::copy(s.accels.begin(), s.accels.end(), buffers->accel_buf);
        const GapsFound want = find_gaps(*buffers, 5001, 10);
        for (std::size_t collect : {std::size_t{0}, std::size_t{100}, std::size_t{1} << 20}) {
            std::size_t next = 0;
            SampleSource source = source_of(s, next, 333);
            GapsFound got;
            ASSERT_TRUE(find_gaps_streamed(source, 5001, 10, got, collect));
            EXPECT_EQ(got.count, want.count) << seed << " " << collect;
            ASSERT_EQ(got.first.size(), want.first.size());
            for (std::size_t g = 0; g < want.first.size(); ++g) {
                EXPECT_EQ(got.first[g].start, want.first[g].start);
                EXPECT_EQ(got.first[g].length, want.first[g].length);
            }
        }
    }
}

TEST(ResampleStreamed, SourceThatFailsIsSaid)
{
    SampleSource source;
    source.restart = [] { return true; };
    source.read = [](double*, double*, int) { return -1; };
    std::FILE* out = std::tmpfile();
    EXPECT_TRUE(resample_streamed(out, 100.0, 10, 1.0, source).read_failed);
    GapsFound gaps;
    EXPECT_FALSE(find_gaps_streamed(source, 10, 10, gaps));
    std::fclose(out);
}

}  // namespace
