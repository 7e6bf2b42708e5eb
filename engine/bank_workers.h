#pragma once
#include <functional>
#include <vector>

#include "engine/bank_kernel.h"
#include "engine/oscillator_bank.h"

namespace tarvelin {

// Channels in one 64-byte cache line of a field. Every thread's range of
// channels starts at a multiple of this, so no two threads ever store to the
// same line, the kernel's widened stores included.
inline constexpr int line_channels = 64 / static_cast<int>(sizeof(double));

// Lines of channels a bank of this many channels spans: the most threads
// that can share it.
inline int lines_of(int channels)
{
    return (channels + line_channels - 1) / line_channels;
}

// Most samples a pass reads ahead and holds at a time: memory stays fixed
// whatever the record's length.
inline constexpr int pass_block_samples = 64 * block_samples;

// Samples in each block for a bank of this many channels, in whole kernel
// blocks up to pass_block_samples: enough work between two meetings of the
// threads that the meeting costs little.
int block_length_for(int channels);

// Splits channels 0 to count-1 into min(parts, whole or partial lines of
// channels) contiguous ranges, ascending, none empty, each starting at a
// multiple of line_channels, with near-equal sums of cost[m] >= 0 (every
// channel alike when the sum is not positive). None when count is 0.
std::vector<ChannelRange> split_channels(const double* cost, int count, int parts);

// The same, with the ranges written to out (which has room for parts).
int split_channels(const double* cost, int count, int parts, ChannelRange* out);

// Runs work(k) for k = 0 to n-1 at once, work(0) on the calling thread and
// each other on a worker of the program's pool (run_together), where n is
// how many of the `wanted` threads the pool could give (a thread the system
// refuses is no error: the team is smaller). plan(n) runs first, on the
// calling thread, before any work starts. Returns when every work call has
// returned.
void run_team(int wanted, const std::function<void(int)>& plan, const std::function<void(int)>& work);

// Runs work on each of the ranges that split_channels gives for up to
// `threads` parts, each range on its own thread (run_team); with one part,
// or when memory runs out before any work starts, work({0, count}) on the
// calling thread alone.
void share_channels(int threads, const double* cost, int count, const std::function<void(ChannelRange)>& work);

// Samples in the record's order.
struct SampleBlock {
    alignas(64) double ts[pass_block_samples];
    alignas(64) double xs[pass_block_samples];
    int count = 0;
};

// Fills a block with up to `most` next samples and sets its count: 0 at the
// end, -1 when they cannot be read.
using ReadBlock = std::function<void(SampleBlock& block, int most)>;

// Where channels lie between two blocks: a pass's threads step their
// ranges of channels in banks of their own, gathered into the caller's
// bank only when the pass ends.
struct BankShare {
    ChannelRange range;
    const OscillatorBank* bank;
};

// Told of each block once every channel has been stepped over it, with
// where every channel's state is at that moment: the shares cover channels
// 0 to bank.channel_count-1, ascending, whatever the number of threads, so
// what a hook reads of the bank is the same for any number.
using BlockDone = std::function<void(const SampleBlock&, const std::vector<BankShare>&)>;

// Steps channels 0 to bank.channel_count-1 over every block that read gives,
// in order, with up to `threads` threads: while the team steps one block the
// calling thread reads the next. The consumers take every channel's
// reversals, the first block's first sample being the run's sample 0; each thread
// hands them its own range's, and tells them when it is done with a block
// (see ReversalConsumer), before the hook runs. With one thread no other is started. Each
// thread but the calling one takes a bank of its own; when memory runs out
// for them, or for any other part of the team, the team is smaller, down to
// the calling thread alone, with the same results. False when a read fails;
// the bank has then been stepped over the blocks before.
bool step_bank_over_blocks(OscillatorBank& bank, const PassConsumers& consumers, int threads, const ReadBlock& read,
                           const BlockDone& done);

// Where the banks of a team's extra threads come from: plain new, unless a
// test puts in its place one that throws std::bad_alloc as a full memory
// would. Null puts plain new back.
using ExtraBankSource = OscillatorBank* (*)();
void set_extra_bank_source(ExtraBankSource source);

}  // namespace tarvelin
