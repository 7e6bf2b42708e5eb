#pragma once
#include <vector>

#ifndef _WIN32
#include <thread>
#endif

// Threads for the records of a batch. The Windows build's compiler has no
// std::thread, so there they are started through the system instead.
struct WorkerThreads {
    void (*body)(void*) = nullptr;
    void* context = nullptr;
#ifdef _WIN32
    std::vector<void*> handles;
#else
    std::vector<std::thread> threads;
#endif
};

// Starts up to count threads, each calling body(context) once; returns how
// many started. A thread the system refuses is not an error: the others
// share the work.
int start_workers(WorkerThreads& workers, int count, void (*body)(void*), void* context);

// Waits for every started thread to end.
void join_workers(WorkerThreads& workers);
