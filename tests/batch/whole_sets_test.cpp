// A record's results replaced whole by one run at a time: every channel of a
// record together whatever signal comes at its commit, two runs on one
// record folder one after the other, the campaign's summary and report
// given up whole when a signal comes as they are written, and a record
// folder holding something other than regular files read without waiting
// on it. The batch is stopped at exact points by its test pause
// (TARVELIN_TEST_PAUSE), so no timing is guessed.

#include "run_batch.h"

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using batch_test::finish;
using batch_test::list_tree;
using batch_test::PausePoint;
using batch_test::start_batch;
using batch_test::TempDir;
using child_process::Clock;
using e2e::read_file;
using e2e::write_file;

constexpr int channel_count = 40;

// A record of many channels, each a sine burst of its own size, with a header.
void write_channels_record(const fs::path& path) {
    std::string text = "time";
    for (int k = 1; k <= channel_count; ++k)
        text += ",c" + std::to_string(k);
    text += "\n";
    char field[32];
    for (int i = 0; i < 400; ++i) {
        std::snprintf(field, sizeof field, "%.6e", i * 1e-4);
        text += field;
        for (int k = 1; k <= channel_count; ++k) {
            std::snprintf(field, sizeof field, ",%.5f", k * std::sin(i * 0.05) * batch_test::shock_window(i, 400));
            text += field;
        }
        text += "\n";
    }
    write_file(path, text);
}

// What a complete run with these options leaves in the record's folder.
e2e::Listing complete_run(const std::vector<std::string>& options) {
    TempDir reference;
    write_channels_record(reference.path() / "shot.csv");
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", "out", "shot.csv"});
    const auto run = batch_test::run_batch(reference.path(), args);
    EXPECT_EQ(run.status, "0") << run.err;
    return list_tree(reference.path() / "out" / "shot");
}

struct CommitCase {
    const char* name;
    const char* point;
    bool replaced;     // every channel has the new results, else every one the old
    std::string said;  // after "interrupted (SIGTERM): "
};

void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.name; }

class SignalAtCommit : public ::testing::TestWithParam<CommitCase> {};

// SIGTERM with every channel's set written and none renamed, or with the
// first channel renamed and the other 39 not yet: the record's 40 folders
// end all old or all new, the line says which, and nothing temporary stays.
TEST_P(SignalAtCommit, EveryChannelOldOrEveryChannelNew) {
    const CommitCase& c = GetParam();
    const auto earlier = complete_run({"--start=10"});
    const auto later = complete_run({"--start=20"});
    ASSERT_NE(earlier, later);
    TempDir work;
    TempDir pauses;
    write_channels_record(work.path() / "shot.csv");
    ASSERT_EQ(batch_test::run_batch(work.path(), {"--quiet", "-o", "out", "--start=10", "shot.csv"}).status, "0");

    const PausePoint pause{c.point, pauses.path()};
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    const auto started = start_batch(work.path(), {"-o", "out", "--start=20", "shot.csv"}, batch_test::default_signals,
                                     {pause.setting()});
    ASSERT_GT(started.pid, 0);
    EXPECT_TRUE(pause.reached(deadline));
    kill(started.pid, SIGTERM);
    const auto run = finish(started, deadline);

    EXPECT_EQ(run.status, "143");
    EXPECT_EQ(run.err, "tarvelin-batch: interrupted (SIGTERM): " + c.said + "\n");
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), c.replaced ? channel_count : 0) << run.out;
    batch_test::expect_same_files(c.replaced ? later : earlier, list_tree(work.path() / "out" / "shot"));
}

INSTANTIATE_TEST_SUITE_P(
    Points, SignalAtCommit,
    ::testing::Values(CommitCase{"before_the_renames", "staged", false, "1 record not finished: shot.csv"},
                      CommitCase{"between_the_channels", "commit", true, "every record had finished"}),
    [](const ::testing::TestParamInfo<CommitCase>& info) { return std::string(info.param.name); });

// A rename that fails with the first channel already renamed (its next
// temporary taken away at that moment): the renamed channel is put back,
// so the record fails with every channel's earlier results and no
// temporary left.
TEST(FailedCommit, PutsTheRenamedChannelsBack) {
    const auto earlier = complete_run({"--start=10"});
    TempDir work;
    TempDir pauses;
    write_channels_record(work.path() / "shot.csv");
    ASSERT_EQ(batch_test::run_batch(work.path(), {"--quiet", "-o", "out", "--start=10", "shot.csv"}).status, "0");

    const PausePoint pause{"commit", pauses.path()};
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    const auto started = start_batch(work.path(), {"-o", "out", "--start=20", "shot.csv"}, batch_test::default_signals,
                                     {pause.setting()});
    ASSERT_GT(started.pid, 0);
    EXPECT_TRUE(pause.reached(deadline));
    const fs::path taken = batch_test::temporary_of(work.path() / "out" / "shot" / "c2", "srs.out");
    EXPECT_FALSE(taken.empty());
    if (!taken.empty())
        fs::remove(taken);
    pause.release();
    const auto run = finish(started, deadline);

    EXPECT_EQ(run.status, "1");
    EXPECT_EQ(run.err, "tarvelin-batch: shot.csv: channel 'c2': cannot create out/shot/c2/srs.out: No such file or directory\n")
        << run.err;
    // The earlier results whole, and the failure of the latest run beside them.
    auto left = list_tree(work.path() / "out" / "shot");
    EXPECT_EQ(left.erase("failed.json"), 1u);
    batch_test::expect_same_files(earlier, left);
}

// Two runs on one record folder at once (a re-run while the first still
// goes): the second finds the folder held mid-commit and waits, and only
// then writes; both succeed, and the folder holds the second's results
// whole, none of the first's mixed in.
TEST(OneWriter, SecondRunWaitsForTheFolder) {
    const auto second_results = complete_run({"--start=30"});
    TempDir work;
    TempDir first_pauses;
    TempDir second_pauses;
    write_channels_record(work.path() / "shot.csv");
    const auto deadline = Clock::now() + std::chrono::seconds(120);

    const PausePoint committing{"commit", first_pauses.path()};
    const auto first = start_batch(work.path(), {"--quiet", "-o", "out", "--start=20", "shot.csv"},
                                   batch_test::default_signals, {committing.setting()});
    ASSERT_GT(first.pid, 0);
    EXPECT_TRUE(committing.reached(deadline));
    const PausePoint waiting{"folder-busy", second_pauses.path()};
    const auto second = start_batch(work.path(), {"--quiet", "-o", "out", "--start=30", "shot.csv"},
                                    batch_test::default_signals, {waiting.setting()});
    ASSERT_GT(second.pid, 0);
    EXPECT_TRUE(waiting.reached(deadline));
    waiting.release();
    committing.release();
    const auto first_run = finish(first, deadline);
    const auto second_run = finish(second, deadline);

    EXPECT_EQ(first_run.status, "0") << first_run.err;
    EXPECT_EQ(second_run.status, "0") << second_run.err;
    batch_test::expect_same_files(second_results, list_tree(work.path() / "out" / "shot"));
}

struct SummaryCase {
    const char* name;
    std::vector<std::string> args;
    const char* point;
    bool summary_replaced;  // the summary renamed before the signal came
    std::string said;       // after "interrupted (SIGTERM): "
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class SignalAtSummary : public ::testing::TestWithParam<SummaryCase> {};

// SIGTERM as the summary or the report is written, after a batch or with
// --summarize alone: status 143, the file being made given up (the earlier
// one whole, no temporary left), the line naming it.
TEST_P(SignalAtSummary, EndsWith143AndKeepsTheEarlierFile) {
    const SummaryCase& c = GetParam();
    TempDir work;
    TempDir pauses;
    fs::copy_file(batch_test::examples_path() / "half_sine.txt", work.path() / "a.txt");
    ASSERT_EQ(batch_test::run_batch(work.path(), {"--quiet", "--report", "a.txt"}).status, "0");
    write_file(work.path() / "summary.csv", "earlier summary\n");
    write_file(work.path() / "report.html", "earlier report\n");

    const PausePoint pause{c.point, pauses.path()};
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    const auto started = start_batch(work.path(), c.args, batch_test::default_signals, {pause.setting()});
    ASSERT_GT(started.pid, 0);
    EXPECT_TRUE(pause.reached(deadline));
    kill(started.pid, SIGTERM);
    const auto run = finish(started, deadline);

    EXPECT_EQ(run.status, "143");
    EXPECT_EQ(run.err, "tarvelin-batch: interrupted (SIGTERM): " + c.said + "\n");
    if (c.summary_replaced)
        EXPECT_EQ(read_file(work.path() / "summary.csv").rfind("record,channel,status,", 0), 0u);
    else
        EXPECT_EQ(read_file(work.path() / "summary.csv"), "earlier summary\n");
    EXPECT_EQ(read_file(work.path() / "report.html"), "earlier report\n");
    EXPECT_EQ(e2e::names_of(e2e::list_directory(work.path())), "{a, a.txt, report.html, summary.csv}");
}

INSTANTIATE_TEST_SUITE_P(
    Points, SignalAtSummary,
    ::testing::Values(SummaryCase{"batch_summary", {"--quiet", "--report", "a.txt"}, "summary", false,
                                  "every record had finished; ./summary.csv left as it was"},
                      SummaryCase{"batch_report", {"--quiet", "--report", "a.txt"}, "report", true,
                                  "every record had finished; ./report.html left as it was"},
                      SummaryCase{"summarize_summary", {"--summarize", "--report"}, "summary", false,
                                  "./summary.csv left as it was"},
                      SummaryCase{"summarize_report", {"--summarize", "--report"}, "report", true,
                                  "./report.html left as it was"}),
    [](const ::testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.name); });

// Named pipes where a record folder's run.json and spectrum.csv would be,
// which would block any reader for ever: the summary and report read
// around them, each named in a warning, after a batch and with --summarize
// alone.
TEST(RecordFolderContents, PipesAreSkippedWithAWarning) {
    TempDir work;
    for (const char* record : {"a.txt", "b.txt"})
        fs::copy_file(batch_test::examples_path() / "half_sine.txt", work.path() / record);
    ASSERT_EQ(batch_test::run_batch(work.path(), {"--quiet", "a.txt", "b.txt"}).status, "0");
    fs::remove(work.path() / "b" / "spectrum.csv");
    ASSERT_EQ(mkfifo((work.path() / "b" / "spectrum.csv").c_str(), 0644), 0);
    fs::create_directory(work.path() / "c");
    ASSERT_EQ(mkfifo((work.path() / "c" / "run.json").c_str(), 0644), 0);
    const std::string warnings = "tarvelin-batch: warning: ./b/spectrum.csv skipped: not a regular file\n"
                                 "tarvelin-batch: warning: ./c/run.json skipped: not a regular file\n";

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--summarize", "--report"}, std::vector<std::string>{"--quiet", "--report", "a.txt"}}) {
        const auto run = batch_test::run_batch(work.path(), args, {}, std::chrono::seconds(60));
        EXPECT_EQ(run.status, "0") << args[0];
        EXPECT_EQ(run.err, warnings) << args[0];
        const std::string summary = read_file(work.path() / "summary.csv");
        EXPECT_NE(summary.find("/a.txt,,ok,"), std::string::npos) << summary;
        EXPECT_NE(summary.find("/b.txt,,ok,"), std::string::npos) << summary;
        EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 3) << summary;
        EXPECT_NE(read_file(work.path() / "report.html").find("spectrum.csv is not a regular file"), std::string::npos);
    }
}

}  // namespace
