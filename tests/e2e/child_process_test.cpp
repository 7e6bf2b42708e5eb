// The harness's own wait-or-kill, on stand-in children rather than the
// program, so that an overrun can be forced.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "../common/child_process.h"

namespace {

using child_process::Clock;
using namespace std::chrono_literals;

// Whether the pipe's last writer is gone within a few seconds; a killed
// process closes its ends at once, even before anything reaps it.
bool writers_gone(int read_fd) {
    pollfd watch{read_fd, POLLIN, 0};
    char byte;
    return poll(&watch, 1, 5000) == 1 && read(read_fd, &byte, 1) == 0;
}

struct StandIn {
    pid_t pid = -1;
    int read_fd = -1;
};

// A sleeping child holding the pipe's write end. In a new session it starts
// a sleeping child of its own, holding the pipe too; without one it stands
// for a child killed before it could make its session.
StandIn start_sleeper(bool new_session) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (new_session && (setsid() < 0 || fork() < 0))
            _exit(126);
        sleep(600);
        _exit(0);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

TEST(ChildProcess, OverrunKillsTheWholeGroupAndReapsTheChild) {
    for (bool new_session : {true, false}) {
        const StandIn child = start_sleeper(new_session);
        ASSERT_GT(child.pid, 0);
        int status = 0;
        EXPECT_FALSE(child_process::wait_or_kill(child.pid, Clock::now() + 200ms, status)) << new_session;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << new_session;
        EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), -1) << "not reaped";
        const bool gone = writers_gone(child.read_fd);
        EXPECT_TRUE(gone) << (new_session ? "the child's own child survived" : "the child survived");
        if (!gone && new_session)
            kill(-child.pid, SIGKILL);
        close(child.read_fd);
    }
}

TEST(ChildProcess, ChildEndingInTimeGivesItsStatus) {
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        _exit(3);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    EXPECT_TRUE(child_process::wait_or_kill(pid, Clock::now() + 60s, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
}

}  // namespace
