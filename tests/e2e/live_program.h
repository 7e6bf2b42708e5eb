// Runs the built program with its streams under the test's control, for what
// run_program cannot show: answers given while the run waits, so the test can
// act between two questions; standard output on a device or closed; standard
// error; a descriptor passed down; a changed environment or a lower privilege.
// As with run_program, the program runs in a new session, without a
// controlling terminal, so the final key wait is skipped.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "run_program.h"

extern char** environ;

namespace e2e {

// Where the program's standard output goes.
enum class ConsoleSink { captured, full_device, closed };

struct Launch {
    ConsoleSink console = ConsoleSink::captured;
    int inherited_fd = -1;  // one of the test's descriptors, open in the program at the same number
    std::vector<std::pair<std::string, std::string>> environment;  // set for the program
    long file_size_limit = -1;  // bytes; writes past it fail (SIGXFSZ ignored) instead of killing
    bool unprivileged = false;  // as root, run as nobody, so permissions apply
};

struct LiveResult {
    std::string status;  // as RunResult's
    std::string console;
    std::string errors;  // standard error
};

// Writes all the bytes; false once the reader has gone. SIGPIPE is held back
// meanwhile, so a program that ended early fails the write instead of
// killing the test.
inline bool write_all(int fd, std::string_view bytes) {
    sigset_t pipe_signal, old;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    bool ok = true;
    while (ok && !bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n > 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (!(n < 0 && errno == EINTR))
            ok = false;
    }
    if (!ok && errno == EPIPE) {
        const timespec no_wait{};
        sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

namespace detail {

struct ChildSetup {
    int stdin_fd;
    int stdout_fd;  // -1: closed
    int stderr_fd;
    int inherited_fd;
    long file_size_limit;
    bool unprivileged;
};

// Only async-signal-safe calls here: the test may run threads (record
// writers) when it forks.
[[noreturn]] inline void exec_live_child(const char* binary, const fs::path& dir, const ChildSetup& c,
                                         char* const* env) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    if (setsid() < 0 || chdir(dir.c_str()) != 0 || dup2(c.stdin_fd, STDIN_FILENO) < 0 ||
        dup2(c.stderr_fd, STDERR_FILENO) < 0)
        _exit(127);
    if (c.stdout_fd < 0)
        close(STDOUT_FILENO);
    else if (dup2(c.stdout_fd, STDOUT_FILENO) < 0)
        _exit(127);
    if (c.inherited_fd >= 0 && fcntl(c.inherited_fd, F_SETFD, 0) != 0)
        _exit(127);
    if (c.file_size_limit >= 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(c.file_size_limit), static_cast<rlim_t>(c.file_size_limit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(127);
    }
    if (c.unprivileged && geteuid() == 0) {
        const gid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(127);
    }
    execle(binary, binary, static_cast<char*>(nullptr), env);
    _exit(127);
}

// The test's environment with the launch's settings put over it.
inline std::vector<std::string> environment_for(const Launch& launch) {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : launch.environment)
            replaced = replaced || entry.starts_with(name + "=");
        if (!replaced)
            entries.push_back(entry);
    }
    for (const auto& [name, value] : launch.environment)
        entries.push_back(name + "=" + value);
    return entries;
}

}  // namespace detail

class LiveProgram {
public:
    LiveProgram(const fs::path& dir, const Launch& launch = {}) {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            std::abort();
        const int full = launch.console == ConsoleSink::full_device ? open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;
        const int stdout_fd = launch.console == ConsoleSink::captured      ? out[1]
                              : launch.console == ConsoleSink::full_device ? full
                                                                           : -1;
        const detail::ChildSetup setup{in[0],   stdout_fd, err[1], launch.inherited_fd, launch.file_size_limit,
                                       launch.unprivileged};
        std::vector<std::string> env = detail::environment_for(launch);
        std::vector<char*> env_pointers;
        for (std::string& entry : env)
            env_pointers.push_back(entry.data());
        env_pointers.push_back(nullptr);
        const std::string binary = launch.unprivileged && geteuid() == 0 ? reachable_copy() : program_path();

        pid_ = fork();
        if (pid_ == 0)
            detail::exec_live_child(binary.c_str(), dir, setup, env_pointers.data());
        for (int fd : {in[0], out[1], err[1], full})
            if (fd >= 0)
                close(fd);
        answers_ = in[1];
        console_fd_ = out[0];
        errors_fd_ = err[0];
        if (pid_ < 0)
            std::abort();
    }

    ~LiveProgram() {
        if (pid_ > 0)
            child_process::kill_group(pid_);
        for (int fd : {answers_, console_fd_, errors_fd_})
            if (fd >= 0)
                close(fd);
    }

    LiveProgram(const LiveProgram&) = delete;
    LiveProgram& operator=(const LiveProgram&) = delete;

    // Answers, as typed; a program that has ended takes none.
    void type(const std::string& answers) { write_all(answers_, answers); }

    // Reads the console until it holds `text`; false if the run closes its
    // output or the limit passes first.
    bool wait_for_console(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (result_.console.find(text) == std::string::npos)
            if (!read_some(deadline) || console_fd_ < 0)
                return false;
        return true;
    }

    // Ends the answers, reads both streams to their end and waits for the
    // exit; a run still going at the limit is killed and "timed out".
    LiveResult finish(std::chrono::seconds limit = std::chrono::seconds(60)) {
        close(answers_);
        answers_ = -1;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool timed_out = false;
        while (!timed_out && (console_fd_ >= 0 || errors_fd_ >= 0))
            timed_out = !read_some(deadline);
        int wait_status = 0;
        if (timed_out)
            child_process::kill_group(pid_);
        else
            timed_out = !child_process::wait_or_kill(pid_, deadline, wait_status);
        result_.status = timed_out ? "timed out" : detail::status_text(wait_status);
        pid_ = -1;
        return result_;
    }

private:
    // The program where nobody can run it: a build under a private folder
    // (a checkout in /root) is out of its reach.
    std::string reachable_copy() {
        copy_dir_ = std::make_unique<TempDir>();
        const fs::path copy = copy_dir_->path() / fs::path(program_path()).filename();
        fs::copy_file(program_path(), copy);
        const fs::perms everyone_runs = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(copy_dir_->path(), everyone_runs);
        fs::permissions(copy, everyone_runs);
        return copy.string();
    }

    // One read from whichever stream has something; false at the deadline.
    bool read_some(std::chrono::steady_clock::time_point deadline) {
        pollfd watch[2] = {{console_fd_, POLLIN, 0}, {errors_fd_, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const int ready = poll(watch, 2, static_cast<int>(left.count()));
        if (ready == 0)
            return false;
        if (ready < 0)
            return true;
        drain(watch[0], console_fd_, result_.console);
        drain(watch[1], errors_fd_, result_.errors);
        return true;
    }

    static void drain(const pollfd& watched, int& fd, std::string& text) {
        if (fd < 0 || watched.revents == 0)
            return;
        char buffer[65536];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (!(got < 0 && errno == EINTR)) {
            close(fd);
            fd = -1;
        }
    }

    pid_t pid_ = -1;
    int answers_ = -1;
    int console_fd_ = -1;
    int errors_fd_ = -1;
    LiveResult result_;
    std::unique_ptr<TempDir> copy_dir_;  // the reachable copy's, when one was made
};

// Writes a record into a pipe or a named pipe from a thread of its own, as
// another process would, so the program reads while it is written. The
// first bytes go one at a time, as a slow producer delivers them. Declare it
// before the LiveProgram that reads it: the program, ended first, lets a
// blocked write fail.
class RecordWriter {
public:
    // Writes into the pipe end `fd`, which it closes when done.
    RecordWriter(int fd, std::string bytes) : thread_([this, fd, b = std::move(bytes)] { write_and_close(fd, b); }) {}

    // Writes into a named pipe once a reader has opened it.
    RecordWriter(const fs::path& fifo, std::string bytes)
        : thread_([this, fifo, b = std::move(bytes)] {
              const int fd = open_when_read(fifo);
              if (fd >= 0)
                  write_and_close(fd, b);
          }) {}

    ~RecordWriter() {
        stop_ = true;
        thread_.join();
    }

    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

private:
    // Opening for writing would block until a reader comes, forever if the
    // program never opens the pipe; a non-blocking open is retried instead.
    int open_when_read(const fs::path& fifo) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                return fd;
            }
            if (errno != ENXIO)
                return -1;
            usleep(2000);
        }
        return -1;
    }

    static void write_and_close(int fd, std::string_view bytes) {
        bool ok = true;
        for (int i = 0; ok && i < 3 && !bytes.empty(); ++i) {
            ok = write_all(fd, bytes.substr(0, 1));
            bytes.remove_prefix(1);
            usleep(10000);
        }
        if (ok)
            write_all(fd, bytes);
        close(fd);
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace e2e
