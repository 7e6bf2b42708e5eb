#pragma once
#include <functional>
#include <memory>

namespace tarvelin {

// The program's one way to run work on several threads, on every platform
// (the Windows build's compiler has no standard threads, so the threads,
// locks and waits underneath are the system's own there).
//
// Workers are started when first needed and then stay for the whole
// program, waiting between jobs, so a pass does not pay for starting
// threads again.

// Runs work(k) for k = 0 to n-1 at once: work(0) on the calling thread and
// each other on a worker of its own. The helpers are the idle workers, then
// new ones, up to wanted - 1; a thread the system refuses is no error, the
// team is smaller. plan(n) runs first, on the calling thread, before any
// work starts. Returns n once every work call has returned.
//
// A worker belongs to one team at a time and nothing ever waits for one to
// come free, so work may itself call run_together (a batch's record asking
// for its engine's helpers) without any risk of waiting for ever.
// Work that throws on a helper ends the program, as on a std::thread.
int run_together(int wanted, const std::function<void(int)>& plan, const std::function<void(int)>& work);

// The workers started so far, busy or idle.
int started_workers();

// The name the system shows for every worker thread (Linux).
inline constexpr char worker_thread_name[] = "tarvelin-worker";

// Where a fixed number of threads meet, again and again: the last to arrive
// runs completion, alone, before any of them goes on. Everything a thread
// wrote before arriving is seen by completion, and everything completion
// wrote is seen by every thread after.
class Barrier {
public:
    Barrier(int count, std::function<void()> completion);
    ~Barrier();
    Barrier(const Barrier&) = delete;
    Barrier& operator=(const Barrier&) = delete;

    void arrive_and_wait();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tarvelin
