#include "engine/rainflow.h"

#include <cmath>

namespace tarvelin {

RainflowCounter::RainflowCounter(double b, std::vector<RainflowCycle>* listed)
    : plan_(plan_exact_pow(b)), listed_(listed)
{
    points_.reserve(16);
}

void RainflowCounter::add_pending_powers() const
{
    if (pending_ == 0) return;
    double powers[pending_most];
    pow_exact_batch(plan_, halves_.data(), pending_, powers);
    for (int i = 0; i < pending_; ++i) damage_sum_ += counts_[static_cast<std::size_t>(i)] * powers[i];
    pending_ = 0;
}

void RainflowCounter::count(double from, double to, double n)
{
    const double range = std::fabs(to - from);
    if (pending_ == pending_most) add_pending_powers();
    halves_[static_cast<std::size_t>(pending_)] = range / 2;
    counts_[static_cast<std::size_t>(pending_)] = n;
    ++pending_;
    cycles_ += n;
    if (listed_) listed_->push_back({range, (from + to) / 2, n});
}

// The latest point, now a reversal, closes every range before it that is no
// larger than its own: one whose start is the residue's bottom as a half
// cycle (the bottom moves up by one), any other as a whole one (its two
// points leave the residue).
void RainflowCounter::count_closed_cycles()
{
    for (;;) {
        const std::size_t n = points_.size();
        if (n < 3) return;
        const double x = std::fabs(points_[n - 1] - points_[n - 2]);
        const double y = std::fabs(points_[n - 2] - points_[n - 3]);
        if (x < y) return;
        // The residue's points moved by hand: an erase's moves cost more
        // than the counting at every closed cycle.
        if (n == 3) {
            count(points_[0], points_[1], 0.5);
            points_[0] = points_[1];
            points_[1] = points_[2];
            points_.pop_back();
        } else {
            count(points_[n - 3], points_[n - 2], 1.0);
            points_[n - 3] = points_[n - 1];
            points_.resize(n - 2);
        }
    }
}

// What add leaves out of line: the first two points, a repeat, NaN, and a
// finished history.
void RainflowCounter::add_rare(double value)
{
    if (finished_ || std::isnan(value)) return;
    const std::size_t n = points_.size();
    if (n > 0 && value == points_[n - 1]) return;
    if (n >= 2) {
        const double last = points_[n - 1];
        const bool rising = last > points_[n - 2];
        if (rising ? value > last : value < last) {
            points_[n - 1] = value;
            return;
        }
        // The direction turns: the latest point is a reversal.
        count_closed_cycles();
    }
    points_.push_back(value);
}

void RainflowCounter::finish()
{
    if (finished_) return;
    finished_ = true;
    count_closed_cycles();
    for (std::size_t k = 1; k < points_.size(); ++k) count(points_[k - 1], points_[k], 0.5);
    points_.clear();
    add_pending_powers();
}

std::vector<RainflowCycle> rainflow_cycles(const double* values, std::size_t count)
{
    std::vector<RainflowCycle> cycles;
    RainflowCounter counter(0.0, &cycles);
    for (std::size_t k = 0; k < count; ++k) counter.add(values[k]);
    counter.finish();
    return cycles;
}

}  // namespace tarvelin
