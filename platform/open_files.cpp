/*
 * Reports the process's limit on open files and how many descriptors are already taken, so a
 * caller can tell how many more files it may open.
 */
#include "platform/open_files.h"

#include <algorithm>

#ifdef _WIN32
#include <stdio.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#endif

namespace tarvelin {

#ifdef _WIN32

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
    // The soft limit is capped at 2^30 so the value always fits the long that is returned.
    return static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1L << 30));
}

long descriptors_in_use(long below)
{
    long open = 0;
    for (int fd = 0; fd < below; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++open;
    return open;
}

#endif

}  // namespace tarvelin
