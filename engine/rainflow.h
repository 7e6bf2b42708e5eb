#pragma once
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/exact_pow.h"

namespace tarvelin {

// One counted cycle: its range (peak to valley, > 0), its mean and its
// count, 1 for a whole cycle, 1/2 for a half.
struct RainflowCycle {
    double range;
    double mean;
    double count;
};

// Three-point rainflow counting (ASTM E1049-85) of one stress history fed
// point by point, in order, as its reversals arrive: a point that goes on in
// the same direction as the one before replaces it, and one equal to it is
// dropped, so feeding every sample gives the same count as feeding the
// reversals alone. The history's first and last points count as reversals;
// what is left in the residue at the end counts as half cycles.
//
// Only the residue is kept: its ranges shrink from its bottom up, so it
// stays a few points long whatever the history's length. Each cycle adds
// count * (range / 2)^b to the damage sum (Basquin's law with C = 1) and
// count to the cycles. The powers are taken a few cycles at a time (the
// exact vector pow, the C library's own bits) and added in the order the
// cycles were counted.
class RainflowCounter {
public:
    explicit RainflowCounter(double b = 0.0, std::vector<RainflowCycle>* listed = nullptr);

    // The history's next point. Inline for the common cases, a point that
    // goes on in the same direction or turns back, which come at every
    // reversal of a long history.
    void add(double value)
    {
        const std::size_t n = points_.size();
        if (n >= 2 && !finished_) {
            const double last = points_[n - 1];
            const bool rising = last > points_[n - 2];
            if (rising ? value > last : value < last) {
                points_[n - 1] = value;
                return;
            }
            if (rising ? value < last : value > last) {
                // The direction turns: the latest point is a reversal.
                if (n >= 3 && closes_a_range()) count_closed_cycles();
                points_.push_back(value);
                return;
            }
        }
        add_rare(value);
    }

    // Ends the history: its last point taken as a reversal and the residue
    // counted as half cycles. A counter finished stays finished.
    void finish();

    // Sum of count * (range / 2)^b over the cycles counted so far.
    double damage_sum() const
    {
        add_pending_powers();
        return damage_sum_;
    }
    // Sum of counts: with b = 0 the same as damage_sum.
    double cycles() const { return cycles_; }
    // Points held: the residue and the point that may still move.
    std::size_t held() const { return points_.size(); }

private:
    // Whether the residue's latest range is no smaller than the one before,
    // so that the latest point closes a range.
    bool closes_a_range() const
    {
        const std::size_t n = points_.size();
        return !(std::fabs(points_[n - 1] - points_[n - 2]) < std::fabs(points_[n - 2] - points_[n - 3]));
    }
    void add_rare(double value);
    void count(double from, double to, double n);
    void count_closed_cycles();
    void add_pending_powers() const;

    static constexpr int pending_most = 16;

    PowPlan plan_;
    std::vector<RainflowCycle>* listed_;
    // The residue, bottom first; its last point is the latest, which the
    // next point may still move if it goes on in the same direction.
    std::vector<double> points_;
    bool finished_ = false;  // beside the residue: add reads both at every point
    // Half ranges and counts whose powers are not yet in the sum.
    mutable std::array<double, pending_most> halves_;
    mutable std::array<double, pending_most> counts_;
    mutable int pending_ = 0;
    mutable double damage_sum_ = 0.0;
    double cycles_ = 0.0;
};

// The cycles of a whole history, in the order counted.
std::vector<RainflowCycle> rainflow_cycles(const double* values, std::size_t count);

}  // namespace tarvelin
