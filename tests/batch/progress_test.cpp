// The progress line, with standard error on a pseudo-terminal. Through a
// pipe there is none: every other batch test expects standard error to hold
// exactly the failure lines.

#include "run_batch.h"

#include <pty.h>

#include <algorithm>
#include <csignal>

namespace {

namespace fs = std::filesystem;

struct TerminalRun {
    std::string status;
    std::string terminal;  // every byte the terminal was given
};

// Runs tarvelin-batch with a pseudo-terminal as its standard error (and
// controlling terminal), standard output thrown away. A terminal of
// `columns` columns when given, of unknown width otherwise; `signal`, when
// given, is sent once the progress line shows a running record.
TerminalRun run_on_terminal(const fs::path& dir, const std::vector<std::string>& args, unsigned short columns = 0,
                            int signal = 0) {
    int master = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    const pid_t pid = forkpty(&master, nullptr, nullptr, columns > 0 ? &size : nullptr);
    if (pid < 0)
        return {"forkpty failed", ""};
    if (pid == 0) {
        if (signal != 0)
            std::signal(signal, SIG_DFL);  // whatever the test runner ignores
        const int null_fd = open("/dev/null", O_RDWR);
        if (chdir(dir.c_str()) != 0 || dup2(null_fd, STDIN_FILENO) < 0 || dup2(null_fd, STDOUT_FILENO) < 0)
            _exit(126);
        batch_test::detail::exec_program(args);
    }
    TerminalRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The terminal reports its end (EIO) once the program and its output are gone.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd watch{master, POLLIN, 0};
        if (poll(&watch, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        run.terminal.append(buffer, static_cast<std::size_t>(got));
        if (signal != 0 && run.terminal.find("records done, ") != std::string::npos) {
            kill(pid, signal);
            signal = 0;
        }
    }
    // The terminal can report its end a moment before the program can be
    // waited for.
    int wait_status = 0;
    if (child_process::wait_or_kill(pid, deadline, wait_status))
        run.status = e2e::detail::status_text(wait_status);
    else
        run.status = "timed out";
    close(master);
    return run;
}

TEST(BatchProgress, DrawnOverItselfAndClearedAtTheEnd) {
    batch_test::TempDir work;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        fs::copy_file(batch_test::examples_path() / "half_sine.txt", work.path() / name);
    const auto run = run_on_terminal(work.path(), {"-j", "1", "a.txt", "b.txt", "c.txt"});
    EXPECT_EQ(run.status, "0");
    // Each drawing and each clearing starts at the line's start, and the
    // last clearing blanks the line and returns, so nothing is left on screen.
    ASSERT_GE(run.terminal.size(), 2u);
    EXPECT_EQ(run.terminal.front(), '\r');
    EXPECT_EQ(run.terminal.back(), '\r');
    std::size_t drawings = 0;
    std::string last;
    for (std::size_t at = 1, next; at < run.terminal.size(); at = next + 1) {
        next = std::min(run.terminal.find('\r', at), run.terminal.size());
        last = run.terminal.substr(at, next - at);
        if (last.find_first_not_of(' ') == std::string::npos)
            continue;
        ++drawings;
        EXPECT_EQ(last.rfind("tarvelin-batch: ", 0), 0u) << last;
        EXPECT_NE(last.find("/3 records done"), std::string::npos) << last;
    }
    EXPECT_GE(drawings, 1u);
    EXPECT_FALSE(last.empty()) << "the line was not blanked at the end";
    EXPECT_EQ(last.find_first_not_of(' '), std::string::npos) << "left on screen: " << last;
    EXPECT_EQ(fs::exists(work.path() / "c" / "srs.out"), true);
}

// On a terminal 40 columns wide the line takes 39 at most, so the cursor
// never wraps, and a signal clears it before the line that says what was
// left unfinished.
TEST(BatchProgress, CutToTheTerminalAndClearedOnASignal) {
    batch_test::TempDir work;
    batch_test::write_sampled_record(work.path() / "long.txt", 100000);
    const auto run = run_on_terminal(work.path(), {"--bandwidth=0.05", "long.txt"}, 40, SIGINT);
    EXPECT_EQ(run.status, "130");
    const std::string last_line = "tarvelin-batch: interrupted (SIGINT): 1 record not finished: long.txt\r\n";
    ASSERT_GT(run.terminal.size(), last_line.size());
    ASSERT_EQ(run.terminal.substr(run.terminal.size() - last_line.size()), last_line) << run.terminal;
    const std::string lines = run.terminal.substr(0, run.terminal.size() - last_line.size());
    ASSERT_EQ(lines.back(), '\r');
    const std::size_t cleared_from = lines.rfind('\r', lines.size() - 2) + 1;
    const std::string cleared = lines.substr(cleared_from, lines.size() - 1 - cleared_from);
    EXPECT_FALSE(cleared.empty());
    EXPECT_EQ(cleared.find_first_not_of(' '), std::string::npos) << "left on screen: " << cleared;
    std::size_t longest = 0;
    for (std::size_t at = 1, next; at < lines.size(); at = next + 1) {
        next = lines.find('\r', at);
        const std::string drawn = lines.substr(at, next - at);
        EXPECT_LE(drawn.size(), 39u) << drawn;
        if (drawn.find_first_not_of(' ') != std::string::npos) {
            EXPECT_EQ(drawn.rfind("tarvelin-batch: 0/1 records done", 0), 0u) << drawn;
        }
        longest = std::max(longest, drawn.size());
    }
    EXPECT_EQ(longest, 39u) << "the line was never long enough to be cut";
    EXPECT_FALSE(fs::exists(work.path() / "long"));
}

}  // namespace
