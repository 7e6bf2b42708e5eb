/*
 * Gives Lock and Condition one interface over two backings. On Windows they are an SRW lock and a
 * condition variable, kept in place inside each object's pointer-sized field; elsewhere they are
 * std::mutex and std::condition_variable. A wait takes a Lock that the caller holds and returns
 * with it held again.
 */
#include "platform/sync.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <chrono>
#endif

namespace tarvelin {

#ifdef _WIN32

// Each native object is stored inside the void* member itself, so each must be exactly one pointer
// wide.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

namespace {

// The member's address, not its value, is the lock. The field is storage and is never followed as
// a pointer.
SRWLOCK* srw(void*& native)
{
    return reinterpret_cast<SRWLOCK*>(&native);
}

CONDITION_VARIABLE* condition(void*& native)
{
    return reinterpret_cast<CONDITION_VARIABLE*>(&native);
}

}  // namespace

Lock::Lock() : native_(nullptr)
{
    InitializeSRWLock(srw(native_));
}

void Lock::lock()
{
    AcquireSRWLockExclusive(srw(native_));
}

void Lock::unlock()
{
    ReleaseSRWLockExclusive(srw(native_));
}

Condition::Condition() : native_(nullptr)
{
    InitializeConditionVariable(condition(native_));
}

void Condition::wait(Lock& lock)
{
    SleepConditionVariableSRW(condition(native_), srw(lock.native_), INFINITE, 0);
}

void Condition::wait_for_ms(Lock& lock, int milliseconds)
{
    SleepConditionVariableSRW(condition(native_), srw(lock.native_), static_cast<DWORD>(milliseconds), 0);
}

void Condition::notify_one()
{
    WakeConditionVariable(condition(native_));
}

void Condition::notify_all()
{
    WakeAllConditionVariable(condition(native_));
}

#else

Lock::Lock() = default;

void Lock::lock()
{
    native_.lock();
}

void Lock::unlock()
{
    native_.unlock();
}

Condition::Condition() = default;

void Condition::wait(Lock& lock)
{
    // adopt_lock wraps the mutex the caller already holds, and release() hands it back still
    // locked. The unique_lock therefore neither locks on entry nor unlocks when it goes out of
    // scope.
    std::unique_lock<std::mutex> held(lock.native_, std::adopt_lock);
    native_.wait(held);
    held.release();
}

void Condition::wait_for_ms(Lock& lock, int milliseconds)
{
    std::unique_lock<std::mutex> held(lock.native_, std::adopt_lock);
    native_.wait_for(held, std::chrono::milliseconds(milliseconds));
    held.release();
}

void Condition::notify_one()
{
    native_.notify_one();
}

void Condition::notify_all()
{
    native_.notify_all();
}

#endif

}  // namespace tarvelin
