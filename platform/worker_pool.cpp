#include "platform/worker_pool.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#include <sys/mman.h>

#include <system_error>
#include <thread>
#endif

#include "platform/sync.h"

namespace tarvelin {

namespace {

struct Team {
    const std::function<void(int)>* work;
    int running;  // helpers not yet done; under the pool's lock
};

struct Worker {
    Condition wake;
    Team* team = nullptr;  // set, with index, to give the worker its part
    int index = 0;
};

struct Pool {
    Lock lock;
    Condition team_done;
    std::vector<Worker*> idle;
    std::vector<Worker*> all;
};

// Never destroyed: idle workers wait on its lock until the process ends, and
// a destructor run at exit would pull it from under them.
Pool& pool()
{
    static Pool* const the_pool = new Pool;
    return *the_pool;
}

// A worker's whole life: wait for a part, run it, go back to the idle list,
// and so on until the process ends. The team lives on its caller's stack, so
// it is touched only under the lock, and for the last time when the worker
// counts itself out.
void serve(Worker* worker) noexcept
{
#ifndef _WIN32
    // Tells the pool's threads from others in top -H, a debugger, and the
    // tests that count them.
    pthread_setname_np(pthread_self(), worker_thread_name);
#endif
    Pool& p = pool();
    p.lock.lock();
    for (;;) {
        while (worker->team == nullptr) worker->wake.wait(p.lock);
        Team* const team = worker->team;
        const int index = worker->index;
        p.lock.unlock();
        (*team->work)(index);
        p.lock.lock();
        worker->team = nullptr;
        p.idle.push_back(worker);
        if (--team->running == 0) p.team_done.notify_all();
    }
}

#ifdef _WIN32

unsigned __stdcall thread_entry(void* worker)
{
    serve(static_cast<Worker*>(worker));
    return 0;
}

// As much stack as a Linux thread has, whatever the executable's default.
constexpr unsigned worker_stack_bytes = 8u << 20;

bool start_thread(Worker* worker)
{
    const uintptr_t handle = _beginthreadex(nullptr, worker_stack_bytes, thread_entry, worker,
                                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) return false;
    CloseHandle(reinterpret_cast<HANDLE>(handle));
    return true;
}

#else

// Under an address-space limit (ulimit -v) each thread's stack takes its
// whole size from what the record still needs for its results. A helper
// only speeds a record up, so one starts only while room for its stack and
// as much again is left.
bool room_for_thread()
{
    pthread_attr_t defaults;
    std::size_t stack = 8u << 20;
    if (pthread_attr_init(&defaults) == 0) {
        pthread_attr_getstacksize(&defaults, &stack);
        pthread_attr_destroy(&defaults);
    }
    const std::size_t bytes = 2 * stack;
    void* probe = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) return false;
    munmap(probe, bytes);
    return true;
}

bool start_thread(Worker* worker)
{
    if (!room_for_thread()) return false;
    try {
        std::thread(serve, worker).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;  // the thread's own state, allocated before it starts
    }
}

#endif

// A new worker, waiting for its first part; null when the system refuses
// the thread or memory runs out for it.
Worker* start_worker(Pool& p)
{
    try {
        // Everything that may run out of memory comes before the thread
        // starts, which cannot be taken back; the new thread waits for the
        // lock before it looks at its worker.
        Hold held(p.lock);
        p.all.reserve(p.all.size() + 1);
        std::unique_ptr<Worker> worker(new Worker);
        if (!start_thread(worker.get())) return nullptr;
        p.all.push_back(worker.get());
        return worker.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Whatever way run_together leaves, helpers given no part go back to the
// idle list and those given one are waited for, so no worker is left
// holding a team that is gone.
struct Helpers {
    Pool& pool;
    std::vector<Worker*> workers;
    Team team;
    bool dispatched = false;

    void dispatch()
    {
        Hold held(pool.lock);
        for (std::size_t i = 0; i < workers.size(); ++i) {
            workers[i]->team = &team;
            workers[i]->index = static_cast<int>(i) + 1;
            workers[i]->wake.notify_one();
        }
        dispatched = true;
    }

    ~Helpers()
    {
        Hold held(pool.lock);
        if (!dispatched) {
            pool.idle.insert(pool.idle.end(), workers.begin(), workers.end());
            return;
        }
        while (team.running > 0) pool.team_done.wait(pool.lock);
    }
};

}  // namespace

int run_together(int wanted, const std::function<void(int)>& plan, const std::function<void(int)>& work)
{
    Pool& p = pool();
    const std::size_t most = static_cast<std::size_t>(std::max(wanted - 1, 0));
    Helpers helpers{p, {}, {&work, 0}};
    helpers.workers.reserve(most);
    {
        Hold held(p.lock);
        while (helpers.workers.size() < most && !p.idle.empty()) {
            helpers.workers.push_back(p.idle.back());
            p.idle.pop_back();
        }
    }
    while (helpers.workers.size() < most) {
        Worker* worker = start_worker(p);
        if (worker == nullptr) break;
        helpers.workers.push_back(worker);
    }
    const int n = 1 + static_cast<int>(helpers.workers.size());
    helpers.team.running = n - 1;
    plan(n);
    helpers.dispatch();
    work(0);
    return n;
}  // the helpers are waited for here

int started_workers()
{
    Pool& p = pool();
    Hold held(p.lock);
    return static_cast<int>(p.all.size());
}

struct Barrier::State {
    Lock lock;
    Condition released;
    int count;
    int arrived = 0;
    unsigned long phase = 0;
    std::function<void()> completion;
};

Barrier::Barrier(int count, std::function<void()> completion) : state_(new State)
{
    state_->count = count;
    state_->completion = std::move(completion);
}

Barrier::~Barrier() = default;

void Barrier::arrive_and_wait()
{
    State& s = *state_;
    Hold held(s.lock);
    const unsigned long phase = s.phase;
    if (++s.arrived == s.count) {
        s.arrived = 0;
        s.completion();
        ++s.phase;
        s.released.notify_all();
        return;
    }
    while (s.phase == phase) s.released.wait(s.lock);
}

}  // namespace tarvelin
