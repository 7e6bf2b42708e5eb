#pragma once

namespace tarvelin {

// More threads than this would only wait on each other.
inline constexpr int max_worker_threads = 256;

// The threads a run may step its bank with: TARVELIN_THREADS when it holds a
// positive decimal integer and nothing else (capped at max_worker_threads),
// otherwise the processors this process may use (usable_processors), and at
// least 1.
int worker_thread_count();

// The same rule for a given value of TARVELIN_THREADS (null when unset) and
// processor count (0 when unknown).
int worker_thread_count(const char* setting, unsigned processors);

}  // namespace tarvelin
