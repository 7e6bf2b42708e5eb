#pragma once
#include <version>

// MinGW-w64's win32 thread model ships no std::thread, std::latch or
// std::barrier; built with it, the program steps its bank on the calling
// thread alone. This is the one place that tells the two kinds apart.
#if defined(__cpp_lib_barrier) && defined(__cpp_lib_latch)
#define TARVELIN_HAS_THREADS 1
#else
#define TARVELIN_HAS_THREADS 0
#endif

// More threads than this would only wait on each other.
inline constexpr int max_worker_threads = 256;

// The threads a run may step its bank with: TARVELIN_THREADS when it holds a
// positive decimal integer and nothing else (capped at max_worker_threads),
// otherwise the processors the system reports, and at least 1.
int worker_thread_count();

// The same rule for a given value of TARVELIN_THREADS (null when unset) and
// processor count (0 when unknown).
int worker_thread_count(const char* setting, unsigned processors);
