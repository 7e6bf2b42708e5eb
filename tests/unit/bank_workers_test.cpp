// How threads share a bank: the split into channel ranges, the team that
// steps them, and the read-ahead pipeline, its failures included.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/bank_workers.h"
#include "engine/filter_coefficients.h"
#include "engine/oscillator_bank.h"

using namespace tarvelin;

namespace {

struct SplitCase {
    const char* name;
    int count;
    int parts;
    std::vector<double> cost;  // empty: every channel alike
    std::vector<std::pair<int, int>> want;  // empty: checked for balance only
};

std::vector<double> rising(int n)
{
    std::vector<double> cost;
    for (int m = 0; m < n; ++m) cost.push_back(1.0 + m * 0.01);
    return cost;
}

// Ring-down lengths fall as 1/fn: nearly all the cost at the bottom.
std::vector<double> falling(int n)
{
    std::vector<double> cost;
    for (int m = 0; m < n; ++m) cost.push_back(6000.0 / (1.0 + m));
    return cost;
}

const SplitCase split_cases[] = {
    {"no_channels", 0, 4, {}, {}},
    {"one_channel_many_parts", 1, 4, {}, {{0, 1}}},
    {"nine_channels_two_lines", 9, 3, {}, {{0, 8}, {8, 9}}},
    {"common_octave_bank", 125, 2, {}, {{0, 64}, {64, 125}}},
    {"all_costs_zero_split_evenly", 16, 2, std::vector<double>(16, 0.0), {{0, 8}, {8, 16}}},
    // A first line dearer than the rest together: it goes alone, and each
    // later range still gets a line of its own.
    {"one_dear_line", 40, 4, [] {
         std::vector<double> c(40, 1.0);
         c[0] = 1e6;
         return c;
     }(), {{0, 8}, {8, 16}, {16, 24}, {24, 40}}},
    {"full_bank_seven_parts", max_channels, 7, {}, {}},
    {"rising_cost", 1251, 3, rising(1251), {}},
    {"falling_cost", 20000, 2, falling(20000), {}},
    {"more_parts_than_lines", 50, 9, {}, {}},
};

double cost_of(const SplitCase& c, int first, int last)
{
    if (c.cost.empty()) return last - first;
    double sum = 0.0;
    for (int m = first; m < last; ++m) sum += c.cost[m];
    return sum;
}

TEST(SplitChannels, RangesCoverTheBankInWholeLinesWithEvenShares)
{
    for (const SplitCase& c : split_cases) {
        const std::vector<ChannelRange> ranges = split_channels(c.cost.empty() ? nullptr : c.cost.data(), c.count, c.parts);
        const int lines = (c.count + line_channels - 1) / line_channels;
        ASSERT_EQ(static_cast<int>(ranges.size()), std::min(c.parts, lines)) << c.name;
        int next = 0;
        double dearest_line = 0.0;
        for (int m = 0; m < c.count; m += line_channels)
            dearest_line = std::max(dearest_line, cost_of(c, m, std::min(m + line_channels, c.count)));
        for (const ChannelRange& r : ranges) {
            EXPECT_EQ(r.first, next) << c.name;
            EXPECT_EQ(r.first % line_channels, 0) << c.name;
            EXPECT_LT(r.first, r.last) << c.name;
            next = r.last;
            // Each boundary lies at most half a line from its share.
            if (c.want.empty()) {
                EXPECT_NEAR(cost_of(c, r.first, r.last), cost_of(c, 0, c.count) / ranges.size(), dearest_line)
                    << c.name << ": range " << r.first << " to " << r.last;
            }
        }
        EXPECT_EQ(next, c.count) << c.name;
        if (!c.want.empty()) {
            std::vector<std::pair<int, int>> got;
            for (const ChannelRange& r : ranges) got.emplace_back(r.first, r.last);
            EXPECT_EQ(got, c.want) << c.name;
        }
    }
}

TEST(RunTeam, EachWorkerRunsOnceOnItsOwnThreadAfterThePlan)
{
    for (int wanted : {1, 2, 5}) {
        std::atomic<int> planned{0};
        std::vector<int> runs(static_cast<std::size_t>(wanted), 0);
        std::mutex seen_lock;
        std::set<std::thread::id> seen;
        run_team(
            wanted, [&](int n) { planned = n; },
            [&](int k) {
                std::lock_guard<std::mutex> hold(seen_lock);
                EXPECT_EQ(planned.load(), wanted) << "work " << k << " before the plan";
                ++runs[static_cast<std::size_t>(k)];
                seen.insert(std::this_thread::get_id());
            });
        EXPECT_EQ(runs, std::vector<int>(static_cast<std::size_t>(wanted), 1)) << wanted;
        EXPECT_EQ(static_cast<int>(seen.size()), wanted) << wanted;
    }
}

TEST(RunTeam, WorkZeroRunsOnTheCallingThread)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id zero;
    run_team(3, [](int) {}, [&](int k) {
        if (k == 0) zero = std::this_thread::get_id();
    });
    EXPECT_EQ(zero, caller);
}

// A bank whose channels echo, double and count their input: enough to tell
// any sample stepped twice, skipped or out of order.
std::unique_ptr<OscillatorBank> small_bank(int channels)
{
    auto bank = std::make_unique<OscillatorBank>();
    bank->channel_count = channels;
    StepSettings s;
    s.sr = 1000.0;
    s.dt = 1e-3;
    s.damp = 0.05;
    s.algorithm = Algorithm::smallwood;
    for (int m = 0; m < channels; ++m) bank->fn[m] = 1.0 + 124.0 * m / channels;
    compute_filter_coefficients(*bank, s);
    return bank;
}

// Every field of every channel, bit for bit.
bool same_banks(const OscillatorBank& a, const OscillatorBank& b)
{
    return a.channel_count == b.channel_count && std::memcmp(&a, &b, offsetof(OscillatorBank, channel_count)) == 0;
}

struct PipelineCase {
    const char* name;
    std::vector<int> counts;  // the blocks read, in order; the last is 0 or -1
};

// Blocks short of full in the middle as well as at the end, enough of them
// for the range boundaries to move between blocks, and failures before any
// block, after one, and after several.
const PipelineCase pipeline_cases[] = {
    {"uneven_blocks", {pass_block_samples, 1000, 5, pass_block_samples, 0}},
    {"many_blocks", {400, 400, 400, 400, 400, 400, 400, 400, 400, 400, 400, 400, 9, 0}},
    {"empty_record", {0}},
    {"fails_at_once", {-1}},
    {"fails_after_one", {700, -1}},
    {"fails_after_three", {pass_block_samples, 3, pass_block_samples, -1}},
};

TEST(StepBankOverBlocks, StepsEachBlockOnceInOrderAndStopsAtAFailedRead)
{
    for (const PipelineCase& c : pipeline_cases) {
        const int channels = 37;
        auto start = small_bank(channels);
        // What the plain steps give over the blocks before the end.
        auto want = std::make_unique<OscillatorBank>(*start);
        double t = 0.0;
        int stepped = 0;
        for (int count : c.counts)
            for (int i = 0; i < count; ++i, ++stepped) {
                t += 1e-3;
                for (int m = 0; m < channels; ++m) step_channel(*want, m, std::sin(stepped * 0.3) * 10.0, t, 6.4);
            }

        for (int threads : {1, 2, 3, 5}) {
            auto bank = std::make_unique<OscillatorBank>(*start);
            std::size_t next = 0;
            int sample = 0;
            double time = 0.0;
            const ReadBlock read = [&](SampleBlock& block, int most) {
                EXPECT_EQ(most, block_length_for(channels));
                block.count = c.counts.at(next++);
                for (int i = 0; i < block.count; ++i, ++sample) {
                    time += 1e-3;
                    block.ts[i] = time;
                    block.xs[i] = std::sin(sample * 0.3) * 10.0;
                }
            };
            std::vector<int> done_counts;
            const BlockDone done = [&](const SampleBlock& block, const std::vector<BankShare>&) {
                done_counts.push_back(block.count);
            };
            const bool ok = step_bank_over_blocks(*bank, PassConsumers(6.4), threads, read, done);

            const std::string what = std::string(c.name) + " with " + std::to_string(threads) + " threads";
            EXPECT_EQ(ok, c.counts.back() == 0) << what;
            EXPECT_EQ(next, c.counts.size()) << what << ": nothing is read past the end";
            EXPECT_EQ(done_counts, std::vector<int>(c.counts.begin(), c.counts.end() - 1)) << what;
            EXPECT_TRUE(same_banks(*bank, *want)) << what;
        }
    }
}

// Extra banks as a memory with room for only some of them gives them: the
// first `bank_room` asked for, then std::bad_alloc.
int bank_room = 0;
int banks_asked = 0;

OscillatorBank* bank_while_room()
{
    if (++banks_asked > bank_room) throw std::bad_alloc();
    return new OscillatorBank;
}

struct ScarceBanks {
    explicit ScarceBanks(int room)
    {
        bank_room = room;
        banks_asked = 0;
        set_extra_bank_source(bank_while_room);
    }
    ~ScarceBanks() { set_extra_bank_source(nullptr); }
};

struct ScarceCase {
    int threads;
    int room;         // extra banks memory has room for
    int want_asked;   // banks asked for, the one refused included
};

// The team shrinks to the banks it could have and asks for none of them
// again; the bank ends bit for bit as the plain steps leave it.
TEST(StepBankOverBlocks, TeamShrinksWhenExtraBanksRunOut)
{
    const ScarceCase cases[] = {
        {2, 0, 1}, {5, 0, 1}, {5, 1, 2}, {5, 3, 4}, {5, 4, 4}, {3, 9, 2},
    };
    const int channels = 37;
    const std::vector<int> counts = {400, 400, 400, 400, 400, 400, 9, 0};
    auto start = small_bank(channels);
    auto want = std::make_unique<OscillatorBank>(*start);
    double t = 0.0;
    for (int count : counts)
        for (int i = 0; i < count; ++i) {
            t += 1e-3;
            for (int m = 0; m < channels; ++m) step_channel(*want, m, std::sin(t * 300.0) * 10.0, t, 6.4);
        }

    for (const ScarceCase& c : cases) {
        const std::string what = std::to_string(c.threads) + " threads, room for " + std::to_string(c.room);
        auto bank = std::make_unique<OscillatorBank>(*start);
        std::size_t next = 0;
        double time = 0.0;
        const ReadBlock read = [&](SampleBlock& block, int) {
            block.count = counts.at(next++);
            for (int i = 0; i < block.count; ++i) {
                time += 1e-3;
                block.ts[i] = time;
                block.xs[i] = std::sin(time * 300.0) * 10.0;
            }
        };
        bool ok = false;
        {
            ScarceBanks scarce(c.room);
            EXPECT_NO_THROW(ok = step_bank_over_blocks(*bank, PassConsumers(6.4), c.threads, read,
                                                       [](const SampleBlock&, const std::vector<BankShare>&) {}))
                << what;
            EXPECT_EQ(banks_asked, c.want_asked) << what;
        }
        EXPECT_TRUE(ok) << what;
        EXPECT_EQ(next, counts.size()) << what;
        EXPECT_TRUE(same_banks(*bank, *want)) << what;
    }
}

// What a hook after each block reads of every channel: its results so far
// (extremes, their times, the crest power sum) and its response, in channel
// order, as the bits of each double.
std::vector<std::uint64_t> channels_read(const std::vector<BankShare>& shares, int channels)
{
    std::vector<std::uint64_t> seen;
    int next = 0;
    for (const BankShare& share : shares) {
        EXPECT_EQ(share.range.first, next) << "the shares cover the channels in order";
        for (int m = share.range.first; m < share.range.last; ++m)
            for (const double* field : {share.bank->pos_srs, share.bank->neg_srs, share.bank->pos_time,
                                        share.bank->neg_time, share.bank->fatigue_sum, share.bank->y1}) {
                std::uint64_t bits;
                std::memcpy(&bits, &field[m], sizeof bits);
                seen.push_back(bits);
            }
        next = share.range.last;
    }
    EXPECT_EQ(next, channels) << "the shares cover every channel";
    return seen;
}

// A hook sees every channel as the plain steps leave it after each block,
// bit for bit, whatever the number of threads: also after the ranges have
// moved between the threads' banks, which they do every other block.
TEST(StepBankOverBlocks, HookSeesEveryChannelAfterEachBlockWhateverTheThreads)
{
    const int channels = 200;
    const int blocks = 7;
    auto start = small_bank(channels);
    const int length = block_length_for(channels);
    auto sample = [](int k) { return std::sin(k * 0.37) * 10.0 + std::sin(k * 0.011) * 3.0; };

    std::vector<std::vector<std::uint64_t>> want;
    {
        auto plain = std::make_unique<OscillatorBank>(*start);
        for (int block = 0; block < blocks; ++block) {
            for (int i = 0; i < length; ++i) {
                const int k = block * length + i;
                for (int m = 0; m < channels; ++m) step_channel(*plain, m, sample(k), 1e-3 * k, 6.4);
            }
            want.push_back(channels_read({{{0, channels}, plain.get()}}, channels));
        }
    }

    for (int threads = 1; threads <= 4; ++threads) {
        auto bank = std::make_unique<OscillatorBank>(*start);
        int read_blocks = 0;
        const ReadBlock read = [&](SampleBlock& block, int most) {
            block.count = read_blocks < blocks ? most : 0;
            for (int i = 0; i < block.count; ++i) {
                const int k = read_blocks * most + i;
                block.ts[i] = 1e-3 * k;
                block.xs[i] = sample(k);
            }
            ++read_blocks;
        };
        std::vector<std::vector<std::uint64_t>> got;
        const BlockDone done = [&](const SampleBlock&, const std::vector<BankShare>& shares) {
            got.push_back(channels_read(shares, channels));
        };
        EXPECT_TRUE(step_bank_over_blocks(*bank, PassConsumers(6.4), threads, read, done));
        ASSERT_EQ(got.size(), want.size()) << threads << " threads";
        for (int block = 0; block < blocks; ++block)
            EXPECT_TRUE(got[block] == want[block]) << threads << " threads, after block " << block;
    }
}

}  // namespace
