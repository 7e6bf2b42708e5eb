#include "engine/bank_workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "platform/worker_pool.h"

namespace tarvelin {

// Channels are independent, so threads share a bank by channel ranges: each
// thread stores only inside its own range, and a range starts at a multiple
// of line_channels, so no cache line is ever written by two threads. Each channel sees its
// samples in order whichever thread steps it, so every bit of every result
// is the same for any number of threads.

namespace {

double cost_of(const double* cost, int first, int last)
{
    if (cost == nullptr) return last - first;
    double sum = 0.0;
    for (int m = first; m < last; ++m) sum += cost[m];
    return sum;
}

}  // namespace

int split_channels(const double* cost, int count, int parts, ChannelRange* out)
{
    const int lines = lines_of(count);
    const int n = std::min(parts, lines);
    if (n <= 0) return 0;
    if (!(cost_of(cost, 0, count) > 0.0)) cost = nullptr;
    const double total = cost_of(cost, 0, count);
    auto line_end = [count](int line) { return std::min(line * line_channels, count); };

    int line = 0;       // lines given out so far
    double given = 0.0;  // their cost
    for (int k = 0; k + 1 < n; ++k) {
        const double target = total * (k + 1) / n;
        const int first_line = line;
        // At least one line each, and one left for every range still to come;
        // the range ends at the line boundary nearest its share.
        given += cost_of(cost, line_end(line), line_end(line + 1));
        ++line;
        while (line < lines - (n - 1 - k)) {
            const double next = cost_of(cost, line_end(line), line_end(line + 1));
            if (given + next / 2 > target) break;
            given += next;
            ++line;
        }
        out[k] = {line_end(first_line), line_end(line)};
    }
    out[n - 1] = {line_end(line), count};
    return n;
}

std::vector<ChannelRange> split_channels(const double* cost, int count, int parts)
{
    std::vector<ChannelRange> ranges(static_cast<std::size_t>(std::max(parts, 0)));
    ranges.resize(static_cast<std::size_t>(split_channels(cost, count, parts, ranges.data())));
    return ranges;
}

void run_team(int wanted, const std::function<void(int)>& plan, const std::function<void(int)>& work)
{
    run_together(wanted, plan, work);
}

void share_channels(int threads, const double* cost, int count, const std::function<void(ChannelRange)>& work)
{
    const int lines = lines_of(count);
    if (std::min(threads, lines) > 1) {
        std::vector<ChannelRange> ranges;
        bool started = false;
        try {
            run_team(
                std::min(threads, lines),
                [&](int n) {
                    ranges = split_channels(cost, count, n);
                    started = true;
                },
                [&](int k) { work(ranges[static_cast<std::size_t>(k)]); });
            return;
        } catch (const std::bad_alloc&) {
            // No memory for a team: the calling thread alone needs none.
            if (started) throw;
        }
    }
    work({0, count});
}

int block_length_for(int channels)
{
    // About 2 million channel-steps: a millisecond or more of work for each
    // thread, against the tens of microseconds a thread may take to wake.
    const long long wanted = (1LL << 21) / std::max(channels, 1);
    const long long whole = (wanted + block_samples - 1) / block_samples * block_samples;
    return static_cast<int>(std::clamp<long long>(whole, block_samples, pass_block_samples));
}

namespace {

OscillatorBank* new_bank()
{
    // Not zeroed: only the pages of the thread's channels are touched.
    return new OscillatorBank;
}

std::atomic<ExtraBankSource> extra_bank_source{new_bank};

}  // namespace

void set_extra_bank_source(ExtraBankSource source)
{
    extra_bank_source.store(source != nullptr ? source : new_bank);
}

namespace {

// Steps a range of channels over a block a kernel block at a time, so each
// group's channels stay in the first-level cache while those samples go by.
// Then the consumers are told the range is done with the block. The block
// starts at the run's sample first_sample.
void step_range(OscillatorBank& bank, ChannelRange range, const SampleBlock& block, long long first_sample,
                const PassConsumers& consumers, BlockStep step)
{
    for (int k = 0; k < block.count; k += block_samples)
        step(bank, range.first, range.last, block.xs + k, block.ts + k, std::min(block_samples, block.count - k),
             consumers, first_sample + k);
    consumers.block_done(bank, range);
}

// Default-initialised, not zeroed: only the part of a block the samples
// fill is ever touched, so a short block costs short memory.
std::unique_ptr<SampleBlock> new_block()
{
    return std::unique_ptr<SampleBlock>(new SampleBlock);
}

bool step_alone(OscillatorBank& bank, const PassConsumers& consumers, const ReadBlock& read, const BlockDone& done)
{
    const BlockStep step = chosen_block_step();
    const int length = block_length_for(bank.channel_count);
    const std::unique_ptr<SampleBlock> block = new_block();
    const std::vector<BankShare> whole = {{{0, bank.channel_count}, &bank}};
    for (long long first_sample = 0;; first_sample += block->count) {
        read(*block, length);
        if (block->count <= 0) return block->count == 0;
        step_range(bank, {0, bank.channel_count}, *block, first_sample, consumers, step);
        done(*block, whole);
    }
}

// Channels first to last-1 of every field, bit for bit; the relative
// state's only when the bank steps it (else they go untouched).
void copy_channels(const OscillatorBank& from, OscillatorBank& to, ChannelRange range)
{
    const std::size_t bytes = static_cast<std::size_t>(range.last - range.first) * sizeof(double);
    for (const BankField& field : bank_fields)
        if (field.part == FieldPart::acceleration || from.relative)
            std::memcpy(field.in(to) + range.first, field.in(from) + range.first, bytes);
    to.relative = from.relative;
}

// Blocks between two moves of the range boundaries.
constexpr int balance_blocks = 2;

struct Team;

// Runs between two blocks, on one thread while the others wait.
struct EndOfBlock {
    Team* team;
    void operator()() noexcept;
};

// What the threads stepping a bank over blocks share. The calling thread
// fills the next block while every thread steps its range of the current
// one; the two swap between blocks.
struct Team {
    OscillatorBank& bank;
    const PassConsumers& consumers;
    const ReadBlock& read;
    const BlockDone& done;
    BlockStep step = chosen_block_step();
    int length = block_length_for(bank.channel_count);
    std::unique_ptr<SampleBlock> current = new_block();
    std::unique_ptr<SampleBlock> next = new_block();
    long long first_sample = 0;  // the run's index of the current block's first sample
    std::vector<ChannelRange> ranges;  // one per thread
    std::vector<ChannelRange> ranges_before;
    std::vector<BankShare> shares;  // for the hook: the ranges, each in its thread's bank
    // Every thread but the calling one steps its channels in a bank of its
    // own, which holds only those (its other pages are never touched). In
    // one bank, a thread's hardware prefetcher runs past the end of its range
    // into the next one's lines at every sample and pulls them away from
    // the thread that writes them: with 125 channels that slowed the upper
    // range by 60 % or more. Results are the same either way.
    std::vector<std::unique_ptr<OscillatorBank>> own_banks;
    // Seconds each thread spent on its block shares since the last balance,
    // and the cost of each channel that these suggest (none measured yet).
    std::vector<double> busy;
    std::vector<double> cost;
    bool measured = false;
    int blocks_stepped = 0;
    std::optional<Barrier> sync;

    Team(OscillatorBank& bank, const PassConsumers& consumers, const ReadBlock& read, const BlockDone& done)
        : bank(bank), consumers(consumers), read(read), done(done)
    {
    }

    OscillatorBank& bank_of(int k) { return k == 0 ? bank : *own_banks[static_cast<std::size_t>(k)]; }
};

// Gives each thread's bank the channels it has come to own from the others.
void hand_over(Team& team)
{
    const int threads = static_cast<int>(team.ranges.size());
    for (int k = 0; k < threads; ++k)
        for (int j = 0; j < threads; ++j) {
            const ChannelRange now = team.ranges[k];
            const ChannelRange before = team.ranges_before[j];
            const ChannelRange moved = {std::max(now.first, before.first), std::min(now.last, before.last)};
            if (j != k && moved.first < moved.last) copy_channels(team.bank_of(j), team.bank_of(k), moved);
        }
}

// The pow at each crest makes some channels dearer than others, and by how
// much depends on the record: so the boundaries follow the time each thread
// took, taken as even over its range and averaged with the estimate before.
// They move only here, while no thread steps, and results do not depend on
// where they lie.
void balance(Team& team)
{
    const int threads = static_cast<int>(team.ranges.size());
    for (int k = 0; k < threads; ++k) {
        const ChannelRange r = team.ranges[k];
        const double per_channel = team.busy[k] / (r.last - r.first);
        for (int m = r.first; m < r.last; ++m)
            team.cost[m] = team.measured ? 0.5 * team.cost[m] + 0.5 * per_channel : per_channel;
        team.busy[k] = 0.0;
    }
    team.measured = true;
    team.ranges_before = team.ranges;
    split_channels(team.cost.data(), team.bank.channel_count, threads, team.ranges.data());
    hand_over(team);
}

void EndOfBlock::operator()() noexcept
{
    Team& t = *team;
    for (std::size_t k = 0; k < t.ranges.size(); ++k)
        t.shares[k] = {t.ranges[k], &t.bank_of(static_cast<int>(k))};
    t.done(*t.current, t.shares);
    t.first_sample += t.current->count;
    std::swap(team->current, team->next);
    // The first block's times include waking the helpers and the first
    // touch of the blocks' memory, which say nothing of the channels.
    ++team->blocks_stepped;
    if (team->blocks_stepped == 1)
        std::fill(team->busy.begin(), team->busy.end(), 0.0);
    else if ((team->blocks_stepped - 1) % balance_blocks == 0)
        balance(*team);
}

// One thread's part: its range of every block, and for the calling thread
// (k = 0) the reading of the next block first.
void take_share(Team& team, int k)
{
    using clock = std::chrono::steady_clock;
    for (;;) {
        const SampleBlock& block = *team.current;
        if (block.count <= 0) return;
        const clock::time_point start = clock::now();
        if (k == 0) team.read(*team.next, team.length);
        step_range(team.bank_of(k), team.ranges[k], block, team.first_sample, team.consumers, team.step);
        team.busy[k] += std::chrono::duration<double>(clock::now() - start).count();
        team.sync->arrive_and_wait();
    }
}

// Gets each thread but the calling one a bank of its own and the team's
// other parts. Banks already had from a plan before are kept, so a team
// planned again after running out of memory allocates no bank anew.
void plan_team(Team& team, int n)
{
    team.ranges = split_channels(nullptr, team.bank.channel_count, n);
    team.ranges_before.reserve(team.ranges.size());
    team.busy.assign(static_cast<std::size_t>(n), 0.0);
    team.shares.resize(team.ranges.size());
    team.own_banks.resize(static_cast<std::size_t>(n));
    for (int k = 1; k < n; ++k) {
        std::unique_ptr<OscillatorBank>& own = team.own_banks[static_cast<std::size_t>(k)];
        if (!own) own.reset(extra_bank_source.load()());
        copy_channels(team.bank, *own, team.ranges[static_cast<std::size_t>(k)]);
    }
    team.sync.emplace(n, EndOfBlock{&team});
}

// The extra banks of a team planned in full, or of the part planned before
// memory ran out.
int banks_had(const Team& team)
{
    return static_cast<int>(std::count_if(team.own_banks.begin(), team.own_banks.end(),
                                          [](const std::unique_ptr<OscillatorBank>& own) { return own != nullptr; }));
}

bool step_with_team(OscillatorBank& bank, const PassConsumers& consumers, int threads, const ReadBlock& read,
                    const BlockDone& done)
{
    std::optional<Team> made;
    try {
        made.emplace(bank, consumers, read, done);
        made->cost.assign(static_cast<std::size_t>(bank.channel_count), 0.0);
    } catch (const std::bad_alloc&) {
        // Not even the team's two blocks fit, and no sample is read yet:
        // the calling thread alone needs one block.
        return step_alone(bank, consumers, read, done);
    }
    Team& team = *made;
    read(*team.current, team.length);
    if (team.current->count <= 0) return team.current->count == 0;
    // Out of memory while the team is planned, before any thread steps,
    // the team shrinks to the banks it could have, down to the calling
    // thread alone; which threads step which channels changes no result.
    for (int wanted = threads;;) {
        bool planned = false;
        try {
            run_team(
                wanted,
                [&](int n) {
                    plan_team(team, n);
                    planned = true;
                },
                [&](int k) { take_share(team, k); });
            break;
        } catch (const std::bad_alloc&) {
            if (planned || wanted == 1) throw;
            wanted = std::min(wanted - 1, banks_had(team) + 1);
        }
    }
    for (int k = 1; k < static_cast<int>(team.ranges.size()); ++k)
        copy_channels(team.bank_of(k), bank, team.ranges[static_cast<std::size_t>(k)]);
    return team.current->count == 0;
}

}  // namespace

bool step_bank_over_blocks(OscillatorBank& bank, const PassConsumers& consumers, int threads, const ReadBlock& read,
                           const BlockDone& done)
{
    const int lines = lines_of(bank.channel_count);
    const int team_size = std::min(threads, lines);
    if (team_size > 1) return step_with_team(bank, consumers, team_size, read, done);
    return step_alone(bank, consumers, read, done);
}

}  // namespace tarvelin
