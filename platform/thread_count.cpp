#include "platform/thread_count.h"

#include <algorithm>
#include <cstdlib>

#include "platform/processors.h"

namespace tarvelin {

namespace {

// The value of a setting made of decimal digits alone, saturated at
// max_worker_threads; 0 for anything else, the empty text included.
int threads_named_by(const char* setting)
{
    if (setting == nullptr || *setting == '\0') return 0;
    int value = 0;
    for (const char* p = setting; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        value = std::min(value * 10 + (*p - '0'), max_worker_threads + 1);
    }
    return std::min(value, max_worker_threads);
}

}  // namespace

int worker_thread_count(const char* setting, unsigned processors)
{
    const int named = threads_named_by(setting);
    if (named > 0) return named;
    return static_cast<int>(std::clamp(processors, 1u, static_cast<unsigned>(max_worker_threads)));
}

int worker_thread_count()
{
    return worker_thread_count(std::getenv("TARVELIN_THREADS"), usable_processors());
}

}  // namespace tarvelin
