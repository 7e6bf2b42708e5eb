// Runs a program, pinned to one processor with taskset or not, and watches
// how many threads it has: the counts the system shows in /proc/<pid>/task,
// of all threads and of the pool's workers by their name, taken every
// millisecond until the program ends. Workers stay until the program exits,
// so a long record leaves each one long in view.
#pragma once

#include <dirent.h>
#include <sched.h>

#include "run_program.h"
#include "../../platform/worker_pool.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace e2e {

// A sanitizer's runtime may add threads of its own, which only the count of
// all threads would see.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool runtime_adds_threads = true;
#else
inline constexpr bool runtime_adds_threads = false;
#endif

struct WatchedRun {
    std::string status;  // as RunResult's
    int most_threads = 0;
    int most_workers = 0;
    std::string output;  // standard output
};

// taskset's path, found as a shell would; empty when absent.
inline std::string taskset_path() {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const std::size_t colon = std::min(dirs.find(':'), dirs.size());
        const fs::path candidate = fs::path(std::string(dirs.substr(0, colon))) / "taskset";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        dirs.remove_prefix(std::min(colon + 1, dirs.size()));
    }
    return {};
}

// The lowest processor this test may run on: the one taskset pins to.
inline int first_allowed_cpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                return cpu;
    return 0;
}

// The command line that runs `program` with `args` on the first allowed
// processor alone.
inline std::vector<std::string> on_one_processor(const std::string& program, std::vector<std::string> args = {}) {
    std::vector<std::string> command = {taskset_path(), "-c", std::to_string(first_allowed_cpu()), program};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

struct ThreadCount {
    int all = 0;
    int workers = 0;
};

// A /proc file of a thread or process that may end while it is read: one
// that has gone fails to open or to read (ESRCH), and counts as ended rather
// than as an error; the C++ streams would throw from the middle of a read.
inline std::string read_proc_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return got < 0 ? std::string() : text;
}

inline ThreadCount threads_of(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    // Appended in place: g++ 12 at -O2 misreads the bounds of
    // std::string(...) + "\n" (a false -Warray-bounds).
    std::string worker_comm(tarvelin::worker_thread_name);
    worker_comm += '\n';
    ThreadCount count;
    DIR* tasks = opendir(folder.c_str());
    if (tasks == nullptr)
        return count;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        ++count.all;
        count.workers += read_proc_file(folder + "/" + entry->d_name + "/comm") == worker_comm;
    }
    closedir(tasks);
    return count;
}

// Runs command (its first word a path) in dir, in a new session, with
// `input` as its standard input and standard error thrown away;
// `environment` is set over the test's own.
inline WatchedRun run_watching_threads(const fs::path& dir, const std::vector<std::string>& command,
                                       const std::string& input,
                                       const std::vector<std::pair<std::string, std::string>>& environment) {
    const fs::path input_file = dir / ".watched_input";
    const fs::path output_file = dir / ".watched_output";
    write_file(input_file, input);
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(input_file.c_str(), O_RDONLY);
        const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errors = open("/dev/null", O_WRONLY);
        if (setsid() < 0 || chdir(dir.c_str()) != 0 || in < 0 || out < 0 || errors < 0 ||
            dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(errors, STDERR_FILENO) < 0)
            _exit(127);
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    WatchedRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int wait_status = 0;
    while (waitpid(pid, &wait_status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &wait_status, 0);
            run.status = "timed out";
            return run;
        }
        const ThreadCount now = threads_of(pid);
        run.most_threads = std::max(run.most_threads, now.all);
        run.most_workers = std::max(run.most_workers, now.workers);
        usleep(1000);
    }
    run.status = detail::status_text(wait_status);
    run.output = read_file(output_file);
    fs::remove(input_file);
    fs::remove(output_file);
    return run;
}

// A record long enough that a run on it takes a good part of a second:
// samples at 100 kHz of a decaying mix of tones.
inline std::string long_record(int samples) {
    std::string text;
    text.reserve(static_cast<std::size_t>(samples) * 28);
    char line[64];
    for (int i = 0; i < samples; ++i) {
        const double t = i * 1e-5;
        const double x = std::exp(-20.0 * t) * (3.0 * std::sin(2000.0 * t) + std::sin(90000.0 * t));
        std::snprintf(line, sizeof line, "%.6e %.9e\n", t, x);
        text += line;
    }
    return text;
}

}  // namespace e2e
