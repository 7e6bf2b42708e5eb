#include "engine/reversal_consumers.h"

#include <cmath>

namespace tarvelin {

// The powers of a batch's crests are computed together, then added to
// their channels' sums record by record, so each sum still takes its terms
// one by one in sample order.
void CrestPowerSums::take(const ReversalBatch& batch)
{
    const ReversalQueue& q = batch.queue;
    double* magnitude = batch.scratch;
    double* power = batch.scratch + ReversalQueue::room;
    const bool crests_alone = batch.kinds == kinds();
    int n = 0;
    if (crests_alone) {
        for (int i = 0; i < q.values; ++i) magnitude[i] = std::fabs(q.value[i]);
        n = q.values;
    } else {
        int i = 0;
        for (int r = 0; r < q.records; ++r) {
            const std::uint64_t record = q.record[r];
            const int count = __builtin_popcount(ReversalBatch::lanes_of(record));
            if (ReversalBatch::kind_of(record) == ReversalKind::response_peak)
                for (int j = 0; j < count; ++j) magnitude[n++] = std::fabs(q.value[i + j]);
            i += count;
        }
    }
    pow_exact_batch(plan_, magnitude, n, power);
    double* sums = batch.bank.fatigue_sum;
    int j = 0;
    for (int r = 0; r < q.records; ++r) {
        const std::uint64_t record = q.record[r];
        if (!crests_alone && ReversalBatch::kind_of(record) != ReversalKind::response_peak) continue;
        double* channel_sums = sums + ReversalBatch::channel_of(record);
        for (unsigned lanes = ReversalBatch::lanes_of(record); lanes != 0; lanes &= lanes - 1) {
            double& sum = channel_sums[__builtin_ctz(lanes)];
            sum = sum + power[j++];
        }
    }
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
    for (const ReversalConsumer* each : all_) kinds_ |= each->kinds();
}

void PassConsumers::deliver(ReversalQueue& queue, OscillatorBank& bank, long long first_sample) const
{
    if (queue.records > 0) {
        const ReversalBatch batch{queue, queue.scratch, bank, first_sample, kinds_};
        for (ReversalConsumer* each : all_) each->take(batch);
    }
    queue.values = 0;
    queue.records = 0;
}

void PassConsumers::block_done(const OscillatorBank& bank, ChannelRange range) const
{
    for (ReversalConsumer* each : all_) each->block_done(bank, range);
}

}  // namespace tarvelin
