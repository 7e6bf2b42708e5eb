/*
 * Starts and joins a batch's worker threads, through _beginthreadex on Windows and std::thread
 * elsewhere. start_workers stores body and context and starts threads until it reaches count or
 * the first refusal. join_workers then waits for each of them and empties the object.
 */
#include "batch/worker_threads.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <process.h>
#include <windows.h>
#else
#include <system_error>
#endif

#ifdef _WIN32

namespace {

// Each Windows thread receives the WorkerThreads' address and reads body and context from it. The
// object must therefore stay alive until join_workers returns.
unsigned __stdcall thread_entry(void* workers)
{
    const WorkerThreads* w = static_cast<const WorkerThreads*>(workers);
    w->body(w->context);
    return 0;
}

// As much stack as a Linux thread has, whatever the executable's default.
constexpr unsigned worker_stack_bytes = 8u << 20;

}  // namespace

int start_workers(WorkerThreads& workers, int count, void (*body)(void*), void* context)
{
    workers.body = body;
    workers.context = context;
    for (int i = 0; i < count; ++i) {
        uintptr_t h = _beginthreadex(nullptr, worker_stack_bytes, thread_entry, &workers,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        // The first refusal stops further starts; threads already started keep running.
        if (h == 0) break;
        workers.handles.push_back(reinterpret_cast<void*>(h));
    }
    return static_cast<int>(workers.handles.size());
}

void join_workers(WorkerThreads& workers)
{
    for (void* handle : workers.handles) {
        // Each handle is waited on before it is closed, and the list is then cleared, so no handle
        // is closed twice.
        WaitForSingleObject(static_cast<HANDLE>(handle), INFINITE);
        CloseHandle(static_cast<HANDLE>(handle));
    }
    workers.handles.clear();
}

#else

int start_workers(WorkerThreads& workers, int count, void (*body)(void*), void* context)
{
    workers.body = body;
    workers.context = context;
    for (int i = 0; i < count; ++i) {
        try {
            // std::thread reports a refusal by throwing std::system_error, which is caught here to
            // stop further starts.
            workers.threads.emplace_back(body, context);
        } catch (const std::system_error&) {
            break;
        }
    }
    return static_cast<int>(workers.threads.size());
}

void join_workers(WorkerThreads& workers)
{
    // Blocks until every thread ends. Clearing afterwards lets the same object be started again.
    for (std::thread& t : workers.threads) t.join();
    workers.threads.clear();
}

#endif
