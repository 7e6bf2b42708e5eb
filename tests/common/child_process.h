// The end of a program a test started: waited for up to a deadline, and
// killed if it overruns. Every such program is started in a new session, so
// it leads a process group of its own, and killing that group also ends
// anything it started, which would otherwise outlive the test holding its
// pipes or terminal open.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace child_process {

using Clock = std::chrono::steady_clock;

// Kills the child's process group and reaps the child. A child killed before
// it could start its session has no group yet; it is killed alone.
inline void kill_group(pid_t pid, int* status = nullptr) {
    if (kill(-pid, SIGKILL) != 0)
        kill(pid, SIGKILL);
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

// Waits for the child until the deadline: true with its status if it ended,
// false if it had to be killed.
inline bool wait_or_kill(pid_t pid, Clock::time_point deadline, int& status) {
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return true;
        if (Clock::now() >= deadline)
            break;
        usleep(2000);
    }
    kill_group(pid, &status);
    return false;
}

}  // namespace child_process
