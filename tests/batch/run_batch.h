// Runs tarvelin-batch as a script would: arguments on the command line, no
// standard input, standard output and standard error captured apart, in a
// given working directory and a new session without a terminal.
#pragma once

#include "../e2e/run_program.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace batch_test {

namespace fs = std::filesystem;
using e2e::TempDir;

struct BatchResult {
    std::string status;  // as e2e::RunResult has it: "0", "signal N", "timed out"
    std::string out;
    std::string err;
};

inline std::string batch_program() { return TARVELIN_BATCH_BINARY; }
inline fs::path examples_path() { return TARVELIN_EXAMPLES; }

// A limit the child sets on itself, soft and hard, before it becomes
// tarvelin-batch, as `ulimit` in a shell would.
struct ResourceLimit {
    int resource;  // RLIMIT_NOFILE, RLIMIT_AS, ...
    rlim_t value;
};

namespace detail {

// Replaces the process with tarvelin-batch and these arguments.
[[noreturn]] inline void exec_program(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    const std::string program = batch_program();
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

[[noreturn]] inline void exec_batch(const fs::path& dir, const std::vector<std::string>& args,
                                    const std::vector<std::pair<std::string, std::string>>& env,
                                    int out_fd, int err_fd, const std::vector<ResourceLimit>& limits = {}) {
    const int null_fd = open("/dev/null", O_RDONLY);
    if (setsid() < 0 || chdir(dir.c_str()) != 0 || null_fd < 0 || dup2(null_fd, STDIN_FILENO) < 0 ||
        dup2(out_fd, STDOUT_FILENO) < 0 || dup2(err_fd, STDERR_FILENO) < 0)
        _exit(127);
    // Left open, /dev/null would take a descriptor from the program's limit.
    if (null_fd > STDERR_FILENO)
        close(null_fd);
    for (const ResourceLimit& limit : limits) {
        const rlimit value = {limit.value, limit.value};
        if (setrlimit(limit.resource, &value) != 0)
            _exit(127);
    }
    for (const auto& [name, value] : env)
        setenv(name.c_str(), value.c_str(), 1);
    exec_program(args);
}

}  // namespace detail

// Reads each pipe into its sink until every writer has closed it or the
// deadline passes, then closes it. False when the deadline came first.
inline bool drain_pipes(const std::vector<std::pair<int, std::string*>>& pipes,
                        std::chrono::steady_clock::time_point deadline) {
    std::vector<pollfd> watch;
    for (const auto& [fd, sink] : pipes)
        watch.push_back({fd, POLLIN, 0});
    std::size_t open_pipes = watch.size();
    while (open_pipes > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(watch.data(), watch.size(), 50) <= 0)
            continue;
        for (std::size_t i = 0; i < watch.size(); ++i) {
            if (watch[i].fd < 0 || watch[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t got = read(watch[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                pipes[i].second->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(watch[i].fd);
                watch[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (const pollfd& p : watch)
        if (p.fd >= 0)
            close(p.fd);
    return open_pipes == 0;
}

inline BatchResult run_batch(const fs::path& dir, const std::vector<std::string>& args,
                             const std::vector<std::pair<std::string, std::string>>& env = {},
                             std::chrono::seconds limit = std::chrono::seconds(120),
                             const std::vector<ResourceLimit>& limits = {}) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        return {"pipe failed", "", ""};
    const pid_t pid = fork();
    if (pid == 0)
        detail::exec_batch(dir, args, env, out_pipe[1], err_pipe[1], limits);
    close(out_pipe[1]);
    close(err_pipe[1]);

    BatchResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool timed_out = !drain_pipes({{out_pipe[0], &result.out}, {err_pipe[0], &result.err}}, deadline);
    int wait_status = 0;
    if (timed_out)
        child_process::kill_group(pid);
    else
        timed_out = !child_process::wait_or_kill(pid, deadline, wait_status);
    result.status = timed_out ? "timed out" : e2e::detail::status_text(wait_status);
    return result;
}

// The staged temporary of a result file in a folder, whatever its random
// part (.srs.out.0123456789abcdef.tarvelin-partial); empty when there is
// none.
inline fs::path temporary_of(const fs::path& folder, const std::string& name) {
    const std::string head = "." + name + ".";
    const std::string tail = ".tarvelin-partial";
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        const std::string found = entry.path().filename().string();
        if (found.size() > head.size() + tail.size() && found.rfind(head, 0) == 0 &&
            found.compare(found.size() - tail.size(), tail.size(), tail) == 0)
            return entry.path();
    }
    return {};
}

// A batch started and not yet waited for, its output in two pipes.
struct Started {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

// The signals the tests send get their default action whatever the test
// runner ignores, as a program started from a shell would.
inline void default_signals() {
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        std::signal(number, SIG_DFL);
}

inline Started start_batch(const fs::path& dir, const std::vector<std::string>& args, void (*in_child)(),
                           const std::vector<std::pair<std::string, std::string>>& env = {}) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        in_child();
        detail::exec_batch(dir, args, env, out_pipe[1], err_pipe[1]);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    return {pid, out_pipe[0], err_pipe[0]};
}

inline BatchResult finish(const Started& started, child_process::Clock::time_point deadline) {
    BatchResult result;
    drain_pipes({{started.out, &result.out}, {started.err, &result.err}}, deadline);
    int status = 0;
    result.status = child_process::wait_or_kill(started.pid, deadline, status) ? e2e::detail::status_text(status)
                                                                                : "timed out";
    return result;
}

// A test's stop in a running batch (TARVELIN_TEST_PAUSE): the batch, once
// at `point`, waits there until released or signalled.
struct PausePoint {
    std::string point;
    fs::path folder;  // where the batch says it is there and is told to go on
    std::pair<std::string, std::string> setting() const { return {"TARVELIN_TEST_PAUSE", point + ":" + folder.string()}; }
    // True once the batch is there, false if the deadline came first.
    bool reached(child_process::Clock::time_point deadline) const {
        while (!fs::exists(folder / (point + ".reached")) && child_process::Clock::now() < deadline)
            usleep(1000);
        return fs::exists(folder / (point + ".reached"));
    }
    void release() const { e2e::write_file(folder / (point + ".go"), ""); }
};

// A run.json (or failed.json) without what differs from run to run by
// design, the command line and the time, so that the trees of two runs
// compare whole.
inline std::string without_run_details(const std::string& json) {
    std::string kept;
    bool in_command_line = false;
    std::size_t from = 0;
    while (from < json.size()) {
        std::size_t end = json.find('\n', from);
        end = end == std::string::npos ? json.size() : end + 1;
        const std::string line = json.substr(from, end - from);
        from = end;
        if (line.find("\"command_line\": [") != std::string::npos) in_command_line = line.find(']') == std::string::npos;
        else if (in_command_line) in_command_line = line.find(']') == std::string::npos;
        else if (line.find("\"started_utc\":") == std::string::npos && line.find("\"failed_utc\":") == std::string::npos)
            kept += line;
    }
    return kept;
}

// Records named by absolute paths, as run.json and summary.csv name them,
// in two tests' temporary folders compare the same.
inline std::string with_temporary_folders_masked(std::string text) {
    const std::string prefix = "tarvelin_e2e_";
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1))
        if (at + prefix.size() + 6 <= text.size())
            text.replace(at + prefix.size(), 6, "XXXXXX");
    return text;
}

// Every file under a folder, by its path relative to the folder, so that a
// whole output tree compares in one expectation (run.json and failed.json
// without their run details).
inline e2e::Listing list_tree(const fs::path& root) {
    e2e::Listing entries;
    if (!fs::exists(root))
        return entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        if (entry.is_symlink())
            entries[name] = "<symbolic link>";
        else if (entry.is_regular_file() &&
                 (entry.path().filename() == "run.json" || entry.path().filename() == "failed.json"))
            entries[name] = with_temporary_folders_masked(without_run_details(e2e::read_file(entry.path())));
        else if (entry.is_regular_file() && entry.path().filename() == "summary.csv")
            entries[name] = with_temporary_folders_masked(e2e::read_file(entry.path()));
        else if (entry.is_regular_file())
            entries[name] = e2e::read_file(entry.path());
        else if (entry.is_directory())
            entries[name] = "<folder>";
        else
            entries[name] = "<not a regular file>";
    }
    return entries;
}

// Expects two listings to hold the same names with the same bytes, and
// says which file differs where.
inline void expect_same_files(const e2e::Listing& want, const e2e::Listing& got) {
    ASSERT_EQ(e2e::names_of(got), e2e::names_of(want));
    for (const auto& [name, bytes] : want)
        EXPECT_TRUE(got.at(name) == bytes)
            << name << ": " << e2e::describe_difference(bytes, got.at(name));
}

// The files the interactive program writes too: a listing, flat or a whole
// tree, without the tables only the batch adds beside them.
inline e2e::Listing classic_files(e2e::Listing files) {
    std::erase_if(files, [](const auto& entry) {
        const fs::path name = fs::path(entry.first).filename();
        return name == "spectrum.csv" || name == "run.json" || name == "summary.csv";
    });
    return files;
}

// A listing without what describes a run rather than its results (each
// run.json, which names the record's bytes and channel, and the campaign's
// summary.csv), for runs that differ only in how their records are written.
inline e2e::Listing results_only(e2e::Listing files) {
    std::erase_if(files, [](const auto& entry) {
        const fs::path name = fs::path(entry.first).filename();
        return name == "run.json" || name == "summary.csv";
    });
    return files;
}

// A clean shock's envelope for a test record of `samples` samples, as an
// acquisition triggered on it gives one: quiet over its first and last
// 20 %, so that its quality checks raise nothing (a warning the test is
// not about).
inline double shock_window(int i, int samples) {
    const double start = 0.2 * samples;
    const double event = 0.6 * samples;
    const double s = i >= start && i < start + event ? std::sin(M_PI * (i - start) / event) : 0.0;
    return s * s;
}

// A record of `samples` samples 0.1 ms apart, a slow sine burst: with a fine
// constant bandwidth grid, 10^5 samples keep a record running for seconds.
inline void write_sampled_record(const fs::path& path, int samples) {
    std::string text;
    char line[64];
    for (int i = 0; i < samples; ++i)
        text.append(line, static_cast<std::size_t>(std::snprintf(line, sizeof line, "%.6e %.5f\n", i * 1e-4,
                                                                   std::sin(i * 0.01) * shock_window(i, samples))));
    e2e::write_file(path, text);
}

}  // namespace batch_test
