#pragma once

#ifndef _WIN32
#include <condition_variable>
#include <mutex>
#endif

namespace tarvelin {

// A lock and a condition to wait on, the same on every platform: the Windows
// build's compiler has no standard ones, so there they are the system's own
// (an SRW lock and a condition variable, each the size of one pointer).
class Lock {
public:
    Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void lock();
    void unlock();

private:
    friend class Condition;
#ifdef _WIN32
    void* native_;
#else
    std::mutex native_;
#endif
};

class Condition {
public:
    Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;
    // Returns with the lock held again, possibly without a notify: callers
    // wait in a loop on what they wait for.
    void wait(Lock& lock);
    // The same, waiting at most about this many milliseconds.
    void wait_for_ms(Lock& lock, int milliseconds);
    void notify_one();
    void notify_all();

private:
#ifdef _WIN32
    void* native_;
#else
    std::condition_variable native_;
#endif
};

// Holds a lock for its scope.
class Hold {
public:
    explicit Hold(Lock& lock) : lock_(lock) { lock_.lock(); }
    ~Hold() { lock_.unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    Lock& lock_;
};

}  // namespace tarvelin
