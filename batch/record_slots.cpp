#include "batch/record_slots.h"

#include <algorithm>

#ifdef _WIN32
#include <stdio.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#endif

namespace tarvelin {

namespace {

// Past a few thousand descriptors in use, a record more or less no longer
// matters, so the count stops there.
constexpr long most_counted = 4096;

#ifdef _WIN32

// The C library's streams are what runs out there, not the system's handles.
long open_file_limit()
{
    return _getmaxstdio();
}

long descriptors_in_use(long)
{
    return 3;
}

#else

long open_file_limit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
    return static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1L << 30));
}

// Descriptors inherited from whatever started the program (a make
// jobserver's pipe, a shell's stray redirection) take numbers below the
// limit as the records' files would.
long descriptors_in_use(long limit)
{
    const long last = std::min(limit, most_counted);
    long open = 0;
    for (int fd = 0; fd < last; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++open;
    return open;
}

#endif

}  // namespace

long records_within(long jobs, long limit, long in_use)
{
    if (limit < 0) return jobs;
    const long free = limit - in_use - descriptors_for_the_process;
    return std::clamp(free / descriptors_per_record, 1L, std::max(jobs, 1L));
}

long records_at_once(long jobs)
{
    const long limit = open_file_limit();
    // Counting takes a call per possible descriptor: with room for the
    // records whatever the count could be, it is not needed.
    if (limit < 0 || limit - most_counted - descriptors_for_the_process >= jobs * descriptors_per_record) return jobs;
    return records_within(jobs, limit, descriptors_in_use(limit));
}

}  // namespace tarvelin
