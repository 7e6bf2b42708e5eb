// The program's pool of workers: teams that run at once, workers kept from
// one team to the next, teams asked for from inside a team, the ways out of
// run_together, and the barrier the teams meet at.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/worker_pool.h"

using namespace tarvelin;

namespace {

// Every member of a team of `wanted` meets at a barrier: a member that did
// not run at once with the others would hold them there for ever.
std::set<std::thread::id> run_meeting_team(int wanted)
{
    std::mutex seen_lock;
    std::set<std::thread::id> seen;
    std::unique_ptr<Barrier> meeting;
    const int n = run_together(
        wanted, [&](int size) { meeting = std::make_unique<Barrier>(size, [] {}); },
        [&](int) {
            meeting->arrive_and_wait();
            std::lock_guard<std::mutex> hold(seen_lock);
            seen.insert(std::this_thread::get_id());
        });
    EXPECT_EQ(n, wanted);
    return seen;
}

TEST(WorkerPool, KeepsItsWorkersFromOneTeamToTheNext)
{
    run_meeting_team(4);
    const int started = started_workers();
    EXPECT_GE(started, 3);
    const std::set<std::thread::id> first = run_meeting_team(4);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(run_meeting_team(4), first);
    run_meeting_team(2);
    EXPECT_EQ(started_workers(), started) << "a team was given new threads while workers stood idle";
}

// Teams inside teams, as a batch's records each ask for their engine's
// helpers: every inner team gets its own workers, none waits for another's.
struct NestingCase {
    int outer;
    int inner;
};

TEST(WorkerPool, TeamsAskedForFromInsideATeamAllRun)
{
    for (const NestingCase c : {NestingCase{2, 2}, NestingCase{3, 4}, NestingCase{5, 1}, NestingCase{4, 3}}) {
        std::atomic<int> members{0};
        std::atomic<int> inner_size_sum{0};
        run_together(
            c.outer, [](int) {},
            [&](int) {
                const std::set<std::thread::id> seen = run_meeting_team(c.inner);
                inner_size_sum += static_cast<int>(seen.size());
                members += 1;
            });
        EXPECT_EQ(members.load(), c.outer) << c.outer << " by " << c.inner;
        EXPECT_EQ(inner_size_sum.load(), c.outer * c.inner) << c.outer << " by " << c.inner;
    }
}

TEST(WorkerPool, APlanThatThrowsLeavesTheWorkersIdleForTheNextTeam)
{
    run_meeting_team(3);
    const int started = started_workers();
    bool worked = false;
    EXPECT_THROW(run_together(
                     3, [](int) { throw std::runtime_error("plan"); }, [&](int) { worked = true; }),
                 std::runtime_error);
    EXPECT_FALSE(worked);
    run_meeting_team(3);
    EXPECT_EQ(started_workers(), started);
}

TEST(WorkerPool, WorkThatThrowsOnTheCallerWaitsForTheHelpersFirst)
{
    std::atomic<int> helpers_done{0};
    try {
        run_together(
            3, [](int) {},
            [&](int k) {
                if (k == 0) throw std::runtime_error("caller's work");
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                helpers_done += 1;
            });
        ADD_FAILURE() << "the exception was lost";
    } catch (const std::runtime_error&) {
        EXPECT_EQ(helpers_done.load(), 2);
    }
}

// The completion runs once a phase, alone, after every thread's writes of
// that phase and before any thread reads its result.
TEST(Barrier, CompletionSeesEveryArrivalAndIsSeenByAll)
{
    constexpr int phases = 200;
    for (int count : {1, 2, 5}) {
        std::vector<int> written(static_cast<std::size_t>(count), -1);
        int completed = 0;
        bool in_order = true;
        std::unique_ptr<Barrier> meeting;
        std::unique_ptr<Barrier> read_done;  // no one writes the next phase before all have read
        std::vector<int> wrong_reads(static_cast<std::size_t>(count), 0);
        run_together(
            count,
            [&](int n) {
                ASSERT_EQ(n, count);
                meeting = std::make_unique<Barrier>(n, [&] {
                    for (int w : written) in_order = in_order && w == completed;
                    ++completed;
                });
                read_done = std::make_unique<Barrier>(n, [] {});
            },
            [&](int k) {
                for (int phase = 0; phase < phases; ++phase) {
                    written[static_cast<std::size_t>(k)] = phase;
                    meeting->arrive_and_wait();
                    wrong_reads[static_cast<std::size_t>(k)] += completed != phase + 1;
                    read_done->arrive_and_wait();
                }
            });
        EXPECT_EQ(completed, phases) << count;
        EXPECT_TRUE(in_order) << count;
        EXPECT_EQ(wrong_reads, std::vector<int>(static_cast<std::size_t>(count), 0)) << count;
    }
}

}  // namespace
