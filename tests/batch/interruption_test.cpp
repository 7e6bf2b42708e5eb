// What ends a batch from outside, or cuts it off from its output: a signal
// mid-record, a reader that closes its pipe, a file-size limit. Each is the
// real thing, done to the built program.

#include "run_batch.h"

#include <sys/resource.h>

#include <csignal>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using batch_test::default_signals;
using batch_test::finish;
using batch_test::list_tree;
using batch_test::start_batch;
using batch_test::Started;
using batch_test::TempDir;
using child_process::Clock;
using e2e::read_file;
using e2e::write_file;

fs::path example(const std::string& name) { return batch_test::examples_path() / (name + ".txt"); }

struct SignalCase {
    const char* name;
    int signal;
    std::string status;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class InterruptedBatch : public ::testing::TestWithParam<SignalCase> {};

// Two long records mid-pass, a short one done: the short one keeps its
// results and its line; the long ones leave no trace (the folder one made
// is gone, the earlier results in the other's are as they were); one line
// names them; the status is the one a shell gives a process the signal
// ended.
TEST_P(InterruptedBatch, RecordsNotFinishedLeaveNoTrace) {
    const SignalCase& c = GetParam();
    TempDir work;
    const fs::path& dir = work.path();
    batch_test::write_sampled_record(dir / "short.txt", 200);
    batch_test::write_sampled_record(dir / "long1.txt", 100000);
    fs::copy_file(dir / "long1.txt", dir / "long2.txt");
    fs::create_directory(dir / "long2");
    write_file(dir / "long2" / "srs.txt", "earlier results");

    const auto deadline = Clock::now() + std::chrono::seconds(120);
    const Started started =
        start_batch(dir, {"-j", "3", "--bandwidth=0.05", "short.txt", "long1.txt", "long2.txt"}, default_signals);
    ASSERT_GT(started.pid, 0);
    // A record opens its fatigue file once its samples are scanned, just
    // before its pass.
    const std::string fatigue = "time_history_fatigue_Q10_b6p4.txt";
    const auto mid_pass = [&] {
        return fs::exists(dir / "short" / "srs.txt") && !batch_test::temporary_of(dir / "long1", fatigue).empty() &&
               !batch_test::temporary_of(dir / "long2", fatigue).empty();
    };
    while (!mid_pass() && Clock::now() < deadline)
        usleep(5000);
    EXPECT_TRUE(mid_pass());
    kill(started.pid, c.signal);
    const auto run = finish(started, deadline);

    EXPECT_EQ(run.status, c.status);
    // The grid of 0.05 Hz steps is full, which short.txt's run warns of.
    EXPECT_EQ(run.err, "tarvelin-batch: short.txt: warning: the frequency grid is full at 20000 frequencies, up "
                       "to 1009.95 Hz\ntarvelin-batch: interrupted (" +
                           std::string(c.name) + "): 2 records not finished: long1.txt, long2.txt\n");
    EXPECT_EQ(run.out.rfind("short.txt: ./short: ", 0), 0u) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    EXPECT_EQ(e2e::names_of(list_tree(dir)),
              "{long1.txt, long2, long2.txt, long2/srs.txt, short, short.txt, short/run.json, short/spectrum.csv, "
              "short/srs.out, short/srs.txt, short/srs2.txt, short/time_history_fatigue_Q10_b6p4.txt}");
    EXPECT_EQ(read_file(dir / "long2" / "srs.txt"), "earlier results");
}

// A record still waiting for its turn leaves no trace either: not even the
// folder the batch's checks made for it before any record ran.
TEST(InterruptedBatch, WaitingRecordsLeaveNoFolder) {
    TempDir work;
    const fs::path& dir = work.path();
    batch_test::write_sampled_record(dir / "long.txt", 100000);
    batch_test::write_sampled_record(dir / "waiting.txt", 200);
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    const Started started = start_batch(dir, {"-j", "1", "--bandwidth=0.05", "long.txt", "waiting.txt"}, default_signals);
    ASSERT_GT(started.pid, 0);
    const auto fatigue = [&] { return batch_test::temporary_of(dir / "long", "time_history_fatigue_Q10_b6p4.txt"); };
    while (fatigue().empty() && Clock::now() < deadline)
        usleep(5000);
    EXPECT_TRUE(fs::exists(dir / "waiting"));  // made by the checks, before any record ran
    kill(started.pid, SIGTERM);
    const auto run = finish(started, deadline);
    EXPECT_EQ(run.status, "143");
    EXPECT_EQ(e2e::names_of(list_tree(dir)), "{long.txt, waiting.txt}");
}

// A record of several channels interrupted in its second channel: the
// first channel's staged files and both channels' folders go with it.
TEST(InterruptedBatch, ChannelsNotFinishedLeaveNoFolder) {
    TempDir work;
    const fs::path& dir = work.path();
    batch_test::write_sampled_record(dir / "one.txt", 100000);
    std::ifstream one(dir / "one.txt");
    std::string channels;
    for (std::string time, value; one >> time >> value;)
        channels += time + " " + value + " " + value + "\n";
    write_file(dir / "two.txt", channels);
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    const Started started = start_batch(dir, {"--bandwidth=0.05", "two.txt"}, default_signals);
    ASSERT_GT(started.pid, 0);
    const auto fatigue = [&] {
        return batch_test::temporary_of(dir / "two" / "col3", "time_history_fatigue_Q10_b6p4.txt");
    };
    while (fatigue().empty() && Clock::now() < deadline)
        usleep(5000);
    EXPECT_FALSE(batch_test::temporary_of(dir / "two" / "col2", "srs.txt").empty());
    kill(started.pid, SIGTERM);
    const auto run = finish(started, deadline);
    EXPECT_EQ(run.status, "143");
    EXPECT_EQ(e2e::names_of(list_tree(dir)), "{one.txt, two.txt}");
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedBatch,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, "130"}, SignalCase{"SIGTERM", SIGTERM, "143"},
                                           SignalCase{"SIGHUP", SIGHUP, "129"}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

struct ClosedStreamCase {
    const char* name;
    int closed;  // the stream `head -1` reads: 1 or 2
    std::vector<std::string> records;
    std::string head_line;
    std::string other_stream;
};

void PrintTo(const ClosedStreamCase& c, std::ostream* os) { *os << c.name; }

class ClosedStream : public ::testing::TestWithParam<ClosedStreamCase> {};

const std::string summary_tail = ": 9962 frequencies, peak 165.2 G at 75 Hz\n";

// One stream read by `head -1`, which closes the pipe once it has its
// line: every record still runs and writes its files, and the batch ends
// with status 1, the lost lines being a failure.
TEST_P(ClosedStream, EveryRecordStillRunsAndTheStatusIs1) {
    const ClosedStreamCase& c = GetParam();
    TempDir work;
    TempDir reference;
    for (const std::string& record : c.records)
        if (record[0] != 'm')
            for (const TempDir* d : {&work, &reference})
                fs::copy_file(example("half_sine"), d->path() / record);
    std::vector<std::string> args = {"-j", "1", "--bandwidth=0.25"};
    args.insert(args.end(), c.records.begin(), c.records.end());
    batch_test::run_batch(reference.path(), args);

    int to_head[2];
    int from_head[2];
    int other[2];
    ASSERT_EQ(pipe2(to_head, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(from_head, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(other, O_CLOEXEC), 0);
    const pid_t head = fork();
    if (head == 0) {
        if (dup2(to_head[0], STDIN_FILENO) < 0 || dup2(from_head[1], STDOUT_FILENO) < 0)
            _exit(127);
        execlp("head", "head", "-1", static_cast<char*>(nullptr));
        _exit(127);
    }
    const pid_t batch = fork();
    if (batch == 0) {
        const int out = c.closed == 1 ? to_head[1] : other[1];
        const int err = c.closed == 2 ? to_head[1] : other[1];
        batch_test::detail::exec_batch(work.path(), args, {}, out, err);
    }
    for (int fd : {to_head[0], to_head[1], from_head[1], other[1]})
        close(fd);
    std::string head_output;
    std::string other_output;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    batch_test::drain_pipes({{from_head[0], &head_output}, {other[0], &other_output}}, deadline);
    int head_status = 0;
    int batch_status = 0;
    ASSERT_TRUE(child_process::wait_or_kill(head, deadline, head_status));
    ASSERT_TRUE(child_process::wait_or_kill(batch, deadline, batch_status));

    EXPECT_EQ(e2e::detail::status_text(batch_status), "1");
    EXPECT_EQ(head_output, c.head_line);
    EXPECT_EQ(other_output, c.other_stream);
    batch_test::expect_same_files(list_tree(reference.path()), list_tree(work.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ClosedStream,
    ::testing::Values(
        ClosedStreamCase{"standard_output",
                         1,
                         {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"},
                         "a.txt: ./a" + summary_tail,
                         "tarvelin-batch: standard output could not be written: Broken pipe\n"},
        // No message can be seen; the records that failed give the status.
        ClosedStreamCase{"standard_error",
                         2,
                         {"m1.txt", "a.txt", "m2.txt", "b.txt", "m3.txt", "c.txt"},
                         "tarvelin-batch: m1.txt: cannot open: No such file or directory\n",
                         "a.txt: ./a" + summary_tail + "b.txt: ./b" + summary_tail + "c.txt: ./c" + summary_tail}),
    [](const ::testing::TestParamInfo<ClosedStreamCase>& info) { return std::string(info.param.name); });

// `ulimit -f` of 64 KiB, which a record's resampled copy passes: that record
// fails with the write's reason and keeps its earlier results, no cut file
// and no temporary is left, and the records before and after it are fine.
TEST(BatchFileSizeLimit, TheRecordOverTheLimitFailsAlone) {
    TempDir work;
    const fs::path& dir = work.path();
    fs::copy_file(example("half_sine"), dir / "small.txt");
    batch_test::write_sampled_record(dir / "big.txt", 20000);
    fs::copy_file(example("sawtooth"), dir / "late.txt");
    const std::vector<std::string> args = {"-j", "1", "--resample=20000", "small.txt", "big.txt", "late.txt"};
    ASSERT_EQ(batch_test::run_batch(dir, args).status, "0");
    ASSERT_GT(fs::file_size(dir / "big" / "big_resampled.txt"), 65536u);
    const auto before = list_tree(dir);

    const auto limited = [] {
        const rlimit limit{65536, 65536};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(127);
    };
    const auto run = finish(start_batch(dir, args, limited), Clock::now() + std::chrono::seconds(120));
    EXPECT_EQ(run.status, "1");
    EXPECT_EQ(run.err, "tarvelin-batch: big.txt: cannot write ./big/big_resampled.txt: File too large\n");
    EXPECT_EQ(run.out.rfind("small.txt: ./small: ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\nlate.txt: ./late: "), std::string::npos) << run.out;
    // The summary changes, and the record's failure record is new: they
    // tell the record failed.
    auto after = list_tree(dir);
    EXPECT_EQ(after.erase("big/failed.json"), 1u);
    EXPECT_NE(after["summary.csv"].find("/big.txt,,failed,big.txt: cannot write ./big/big_resampled.txt: File too large,"),
              std::string::npos)
        << after["summary.csv"];
    auto kept = before;
    kept.erase("summary.csv");
    after.erase("summary.csv");
    batch_test::expect_same_files(kept, after);
}

}  // namespace
