/*
 * Adds |crest|^b for every response peak to its channel's fatigue_sum, and hands each queue of
 * turning points to all consumers of a pass. The two steps around the pow, taking magnitudes and
 * adding powers back to per-lane sums, come in AVX-512, AVX2 and plain forms. The widest form the
 * machine runs is picked on first use and kept. CrestPowerSums::take packs crest magnitudes into
 * the batch's scratch, writes their powers into its second half, and then walks the records in
 * queue order. PassConsumers puts the crest sums first and empties the queue after each delivery.
 */
#include "engine/reversal_consumers.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "engine/bank_kernel.h"

namespace tarvelin {

namespace {

// A record at a time under its mask rather than a lane at a time, as a loop
// whose length changes from record to record keeps missing its branches.

#define TARVELIN_AVX512 gnu::target("avx512f,avx512vl,avx512dq,avx512bw,popcnt")

// The expand-load puts the next popcount(lanes) powers into the record's set lanes, in lane order;
// for lanes 0b00100101, powers p0, p1 and p2 go to lanes 0, 2 and 5. The masked load and store
// touch only those lanes of the channel's sums.
[[TARVELIN_AVX512]] void add_powers_avx512(double* sums, const ReversalQueue& q, const double* power,
                                           bool crests_alone)
{
    for (int r = 0; r < q.records; ++r) {
        const std::uint64_t record = q.record[r];
        // Skipped records have no values in power: take() packed only crest magnitudes, so power
        // advances over crests alone.
        if (!crests_alone && ReversalBatch::kind_of(record) != ReversalKind::response_peak) continue;
        double* lanes = sums + ReversalBatch::channel_of(record);
        const auto crests = static_cast<__mmask8>(ReversalBatch::lanes_of(record));
        const __m512d spread = _mm512_maskz_expandloadu_pd(crests, power);
        _mm512_mask_storeu_pd(lanes, crests, _mm512_add_pd(_mm512_maskz_loadu_pd(crests, lanes), spread));
        power += __builtin_popcount(crests);
    }
}

// For each of the sixteen sets of four lanes, the permutation (by 32-bit
// halves) that spreads a vector's first values to those lanes in order.
struct LaneSpread {
    // Eight 32-bit halves make four doubles, aligned for the 256-bit index load in
    // add_powers_avx2.
    alignas(32) int halves[16][8];
};

constexpr LaneSpread lane_spread()
{
    LaneSpread p{};
    for (unsigned keep = 0; keep < 16; ++keep) {
        int kept = 0;
        for (int lane = 0; lane < 4; ++lane) {
            if ((keep >> lane & 1u) == 0) continue;
            // For keep = 0b0101, lane 0 takes halves 0 and 1 and lane 2 takes halves 2 and 3;
            // lanes 1 and 3 stay 0 and are masked off when added.
            p.halves[keep][2 * lane] = 2 * kept;
            p.halves[keep][2 * lane + 1] = 2 * kept + 1;
            ++kept;
        }
    }
    return p;
}

constexpr LaneSpread spread_by_lanes = lane_spread();

// Four lanes at a time; a record of an eight-lane vector takes two. The
// powers have room for a vector read past the last.
[[gnu::target("avx2,popcnt")]] void add_powers_avx2(double* sums, const ReversalQueue& q, const double* power,
                                             bool crests_alone)
{
    const __m256i lane_bits = _mm256_setr_epi64x(1, 2, 4, 8);
    for (int r = 0; r < q.records; ++r) {
        const std::uint64_t record = q.record[r];
        if (!crests_alone && ReversalBatch::kind_of(record) != ReversalKind::response_peak) continue;
        double* lanes = sums + ReversalBatch::channel_of(record);
        // An eight-lane record is done as two four-lane halves, lanes 0-3 and then 4-7. The loop
        // stops once no higher lanes are set, so a record using lanes 0-3 only takes one turn.
        for (unsigned crests = ReversalBatch::lanes_of(record); crests != 0; crests >>= 4, lanes += 4) {
            const unsigned four = crests & 15u;
            const __m256i mask =
                _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(four), lane_bits), lane_bits);
            const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(spread_by_lanes.halves[four]));
            const __m256d spread =
                _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(_mm256_loadu_pd(power)), index));
            _mm256_maskstore_pd(lanes, mask, _mm256_add_pd(_mm256_maskload_pd(lanes, mask), spread));
            power += __builtin_popcount(four);
        }
    }
}

void add_powers_plain(double* sums, const ReversalQueue& q, const double* power, bool crests_alone)
{
    for (int r = 0; r < q.records; ++r) {
        const std::uint64_t record = q.record[r];
        if (!crests_alone && ReversalBatch::kind_of(record) != ReversalKind::response_peak) continue;
        double* lanes = sums + ReversalBatch::channel_of(record);
        // Clearing the lowest set bit visits lanes upward, the order the powers were packed in.
        for (unsigned crests = ReversalBatch::lanes_of(record); crests != 0; crests &= crests - 1) {
            double& sum = lanes[__builtin_ctz(crests)];
            sum = sum + *power++;
        }
    }
}

// A vector at a time: a loop the compiler leaves scalar for the plain
// x86-64 this file is built for.
[[TARVELIN_AVX512]] void magnitudes_avx512(const double* values, int n, double* out)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) _mm512_storeu_pd(out + i, _mm512_abs_pd(_mm512_loadu_pd(values + i)));
    // The n - i tail is between 0 and 7, so rest masks exactly the remaining values; with none
    // left the mask is 0 and nothing is read or written.
    const auto rest = static_cast<__mmask8>((1u << (n - i)) - 1u);
    _mm512_mask_storeu_pd(out + i, rest, _mm512_abs_pd(_mm512_maskz_loadu_pd(rest, values + i)));
}

[[gnu::target("avx2")]] void magnitudes_avx2(const double* values, int n, double* out)
{
    const __m256d sign = _mm256_set1_pd(-0.0);
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, _mm256_andnot_pd(sign, _mm256_loadu_pd(values + i)));
    for (; i < n; ++i) out[i] = std::fabs(values[i]);
}

void magnitudes_plain(const double* values, int n, double* out)
{
    for (int i = 0; i < n; ++i) out[i] = std::fabs(values[i]);
}

PowerAdding widest_way()
{
    return machine_runs(PowerAdding::avx512) ? PowerAdding::avx512
           : machine_runs(PowerAdding::avx2) ? PowerAdding::avx2
                                             : PowerAdding::lane_by_lane;
}

}  // namespace

Magnitudes magnitudes_by(PowerAdding way)
{
    switch (way) {
    case PowerAdding::avx512:
        return magnitudes_avx512;
    case PowerAdding::avx2:
        return magnitudes_avx2;
    case PowerAdding::lane_by_lane:
        return magnitudes_plain;
    }
    // Reached only for a value outside the enum.
    return magnitudes_plain;
}

AddPowers add_powers_by(PowerAdding way)
{
    switch (way) {
    case PowerAdding::avx512:
        return add_powers_avx512;
    case PowerAdding::avx2:
        return add_powers_avx2;
    case PowerAdding::lane_by_lane:
        return add_powers_plain;
    }
    return add_powers_plain;
}

bool machine_runs(PowerAdding way)
{
    switch (way) {
    case PowerAdding::avx512:
        return cpu_runs_avx512();
    case PowerAdding::avx2:
        return cpu_runs_avx2();
    case PowerAdding::lane_by_lane:
        return true;
    }
    return false;
}

AddPowers chosen_add_powers()
{
    // A function-local static, so the choice is made once, on the first call, and C++ makes that
    // first initialisation thread-safe.
    static const AddPowers chosen = add_powers_by(widest_way());
    return chosen;
}

Magnitudes chosen_magnitudes()
{
    static const Magnitudes chosen = magnitudes_by(widest_way());
    return chosen;
}

// The powers of a batch's crests are computed together, then added to
// their channels' sums record by record, so each sum still takes its terms
// one by one in sample order.
void CrestPowerSums::take(const ReversalBatch& batch)
{
    const ReversalQueue& q = batch.queue;
    double* magnitude = batch.scratch;
    double* power = batch.scratch + ReversalQueue::room;
    // Kinds equal to the crest sums' own mean every record is a crest, so all values are taken in
    // place with no per-record filter.
    const bool crests_alone = batch.kinds == kinds();
    int n = 0;
    if (crests_alone) {
        chosen_magnitudes()(q.value, q.values, magnitude);
        n = q.values;
    } else {
        int i = 0;
        // i indexes the packed values across every record, skipped kinds included, while n counts
        // only crest magnitudes.
        for (int r = 0; r < q.records; ++r) {
            const std::uint64_t record = q.record[r];
            const int count = ReversalBatch::lane_count(ReversalBatch::lanes_of(record));
            if (ReversalBatch::kind_of(record) == ReversalKind::response_peak)
                for (int j = 0; j < count; ++j) magnitude[n++] = std::fabs(q.value[i + j]);
            i += count;
        }
    }
    // Powers land room doubles into scratch, after the magnitudes.
    pow_exact_batch(plan_, magnitude, n, power);
    // The sums are in the batch's bank, which under a team is the thread's own bank.
    chosen_add_powers()(batch.bank.fatigue_sum, q, power, crests_alone);
}

PassConsumers::PassConsumers(double b, const std::vector<ReversalConsumer*>& others)
    : PassConsumers(plan_exact_pow(b), others)
{
}

PassConsumers::PassConsumers(const PowPlan& plan, const std::vector<ReversalConsumer*>& others) : crests_(plan)
{
    all_.reserve(others.size() + 1);
    all_.push_back(&crests_);
    for (ReversalConsumer* other : others) all_.push_back(other);
    // kinds_ is the union, which the kernels use to decide which turning points to find.
    for (const ReversalConsumer* each : all_) kinds_ |= each->kinds();
}

void PassConsumers::deliver(ReversalQueue& queue, OscillatorBank& bank, long long first_sample) const
{
    // An empty queue reaches no consumer, but the counts are reset either way.
    if (queue.records > 0) {
        const ReversalBatch batch{queue, queue.scratch, bank, first_sample, kinds_};
        for (ReversalConsumer* each : all_) each->take(batch);
    }
    queue.values = 0;
    queue.records = 0;
}

void PassConsumers::first_input(double x0) const
{
    for (ReversalConsumer* each : all_) each->first_input(x0);
}

void PassConsumers::block_done(const OscillatorBank& bank, ChannelRange range) const
{
    for (ReversalConsumer* each : all_) each->block_done(bank, range);
}

}  // namespace tarvelin
