// tarvelin-batch run as a user would, its files held against the interactive
// program's own run on the same record with the equivalent answers.

#include "run_batch.h"

#include <algorithm>
#include <sstream>

#include "batch/options.h"
#include "platform/processors.h"

using namespace tarvelin;

namespace {

namespace fs = std::filesystem;
using batch_test::list_tree;
using batch_test::run_batch;
using batch_test::TempDir;
using e2e::read_file;
using e2e::write_file;

const std::string usage = "Usage: tarvelin-batch [OPTIONS] RECORD...\n";

fs::path example(const std::string& name) { return batch_test::examples_path() / (name + ".txt"); }

// An example's answers file without its first line, the file name.
std::string answers_after_name(const std::string& name) {
    const std::string answers = read_file(batch_test::examples_path() / (name + ".answers"));
    return answers.substr(answers.find('\n') + 1);
}

// The interactive run in a folder of its own, the record named by its
// absolute path, so that srs.out names it as the batch's run does.
e2e::Listing interactive_files(const fs::path& record, const std::string& answers_after_name) {
    TempDir work;
    const auto run = e2e::run_program(e2e::program_path(), work.path(),
                                      record.string() + "\n" + answers_after_name);
    EXPECT_EQ(run.status, "0") << run.console;
    return e2e::list_directory(work.path());
}

struct SameFilesCase {
    const char* name;
    const char* record;  // an example's name
    std::vector<std::string> options;
    std::string answers;  // after the file name; empty: the example's answers file
};

void PrintTo(const SameFilesCase& c, std::ostream* os) { *os << c.name; }

class SameFilesAsInteractive : public ::testing::TestWithParam<SameFilesCase> {};

TEST_P(SameFilesAsInteractive, EveryFileByteForByte) {
    const SameFilesCase& c = GetParam();
    const fs::path record = example(c.record);
    const std::string answers = c.answers.empty() ? answers_after_name(c.record) : c.answers;
    const auto want = interactive_files(record, answers);

    TempDir work;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-o", "out", record.string()});
    const auto run = run_batch(work.path(), args);
    EXPECT_EQ(run.status, "0");
    // Nothing but the warnings of gaps that resampling an uneven record bridges.
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);)
        EXPECT_EQ(line.rfind("tarvelin-batch: " + record.string() + ": warning: ", 0), 0u) << line;
    const std::string folder = "out/" + std::string(c.record);
    EXPECT_EQ(run.out.rfind(record.string() + ": " + folder + ": ", 0), 0u) << run.out;
    batch_test::expect_same_files(want, batch_test::classic_files(e2e::list_directory(work.path() / folder)));
}

INSTANTIATE_TEST_SUITE_P(
    Options, SameFilesAsInteractive,
    ::testing::Values(
        // The examples with their own answers files.
        SameFilesCase{"half_sine_defaults", "half_sine", {}, ""},
        SameFilesCase{"sawtooth_q_kelly_richman_bandwidth", "sawtooth",
                      {"--q=10", "--b=4", "--algorithm=kelly-richman", "--bandwidth=20"}, ""},
        SameFilesCase{"pyroshock_q_from_100_hz", "pyroshock", {"--q", "10", "--start", "100"}, ""},
        SameFilesCase{"uneven_resampled", "uneven",
                      {"--resample=10000", "--allow-downsampling", "--b=5", "--algorithm=kelly-richman"}, ""},
        // Both algorithms, both grids, both damping forms, resampling up.
        SameFilesCase{"ratio_kelly_richman_bandwidth", "half_sine",
                      {"--damping=0.02", "--algorithm=kelly-richman", "--bandwidth=50", "--start=20"},
                      "2\n1\n0.02\n6.4\n1\n20\n2\n50\n"},
        SameFilesCase{"q_smallwood_octave_upsampled", "half_sine",
                      {"--q=25", "--b=3.5", "--octave", "--resample=40000", "--start=15"},
                      "1\nhalf_sine_resampled.txt\n40000\n2\n25\n3.5\n2\n15\n1\n"},
        SameFilesCase{"no_damping_b_zero", "sawtooth", {"--damping=0", "--b=0", "--algorithm=smallwood"},
                      "2\n1\n0\n0\n2\n10\n1\n"}),
    [](const ::testing::TestParamInfo<SameFilesCase>& info) { return std::string(info.param.name); });

// The summary line carries the grid's size and the spectrum's peak: the
// half-sine's 1.65-fold peak near 75 Hz.
TEST(BatchSummary, NamesFolderGridAndPeak) {
    TempDir work;
    fs::create_directory(work.path() / "records");
    fs::copy_file(example("half_sine"), work.path() / "records" / "half_sine.txt");
    const auto run = run_batch(work.path(), {"records/half_sine.txt"});
    EXPECT_EQ(run.status, "0");
    EXPECT_EQ(run.out, "records/half_sine.txt: ./half_sine: 97 frequencies, peak 165.2 G at 75.51 Hz\n");
    // The report names the record as it was given.
    EXPECT_NE(read_file(work.path() / "half_sine" / "srs.out").find("Input file =records/half_sine.txt \n"),
              std::string::npos);
}

// Summary lines lost to a full device are a failure the status shows; the
// record's files are still written.
TEST(BatchSummary, LostSummaryLinesEndWithStatus1) {
    TempDir work;
    fs::copy_file(example("half_sine"), work.path() / "half_sine.txt");
    int err_pipe[2];
    ASSERT_EQ(pipe(err_pipe), 0);
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const pid_t pid = fork();
    if (pid == 0)
        batch_test::detail::exec_batch(work.path(), {"half_sine.txt"}, {}, full, err_pipe[1]);
    close(full);
    close(err_pipe[1]);
    std::string err;
    char buffer[4096];
    for (ssize_t got; (got = read(err_pipe[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, static_cast<std::size_t>(got));
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(e2e::detail::status_text(status), "1");
    EXPECT_EQ(err, "tarvelin-batch: standard output could not be written: No space left on device\n");
    EXPECT_TRUE(fs::exists(work.path() / "half_sine" / "srs.txt"));
}

// Good records, one with uneven steps and one missing: the good ones get
// their files, each bad one a line on standard error and no folder, and
// the status says a record failed.
TEST(BatchMixed, FailedRecordsAreReportedAndTheOthersGoOn) {
    TempDir work;
    fs::create_directory(work.path() / "records");
    for (const char* name : {"half_sine", "sawtooth", "uneven"})
        fs::copy_file(example(name), work.path() / "records" / (std::string(name) + ".txt"));
    const auto run = run_batch(work.path(), {"-j", "2", "records/half_sine.txt", "records/uneven.txt",
                                             "missing.txt", "records/sawtooth.txt"});
    EXPECT_EQ(run.status, "1");
    EXPECT_EQ(run.err,
              "tarvelin-batch: records/uneven.txt:3: step 0.000149619 s differs from 6.86537e-005 s by more "
              "than 5 % (--resample evens the steps)\n"
              "tarvelin-batch: missing.txt: cannot open: No such file or directory\n");
    const std::string first = "records/half_sine.txt: ./half_sine: 97 frequencies, peak ";
    const std::string second = "records/sawtooth.txt: ./sawtooth: 97 frequencies, peak ";
    const std::size_t line_break = run.out.find(" Hz\n") + 4;
    EXPECT_EQ(run.out.rfind(first, 0), 0u) << run.out;
    EXPECT_EQ(run.out.find(second), line_break) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
    EXPECT_EQ(e2e::names_of(e2e::list_directory(work.path())),
              "{half_sine, missing, records, sawtooth, summary.csv, uneven}");
    EXPECT_EQ(e2e::names_of(e2e::list_directory(work.path() / "missing")), "{failed.json}");
    EXPECT_EQ(e2e::names_of(e2e::list_directory(work.path() / "sawtooth")),
              "{run.json, spectrum.csv, srs.out, srs.txt, srs2.txt, time_history_fatigue_Q10_b6p4.txt}");
}

// Records at once and threads per record change nothing in any file.
TEST(BatchJobs, FilesDoNotDependOnJobsOrThreads) {
    const std::vector<std::string> records = {example("half_sine").string(), example("sawtooth").string(),
                                              example("pyroshock").string()};
    TempDir one;
    TempDir many;
    std::vector<std::string> serial = {"--quiet", "-j1"};
    std::vector<std::string> parallel = {"--quiet", "--jobs=3"};
    serial.insert(serial.end(), records.begin(), records.end());
    parallel.insert(parallel.end(), records.begin(), records.end());
    const auto first = run_batch(one.path(), serial, {{"TARVELIN_THREADS", "1"}});
    const auto second = run_batch(many.path(), parallel, {{"TARVELIN_THREADS", "4"}});
    EXPECT_EQ(first.status, "0");
    EXPECT_EQ(second.status, "0");
    EXPECT_EQ(first.out + second.out, "");
    batch_test::expect_same_files(list_tree(one.path()), list_tree(many.path()));
}

// The relative spectra are stepped beside the acceleration, on the same
// threads: every classic file the acceleration alone writes stays as it was.
TEST(BatchSpectra, RelativeSpectraLeaveEveryFileAsItWas) {
    const std::vector<std::string> records = {example("half_sine").string(), example("pyroshock").string()};
    TempDir alone;
    TempDir all;
    std::vector<std::string> acceleration = {"--quiet", "-j1"};
    std::vector<std::string> four = {"--quiet", "-j1", "--spectra=acceleration,pvss,reldisp,relvel"};
    acceleration.insert(acceleration.end(), records.begin(), records.end());
    four.insert(four.end(), records.begin(), records.end());
    const auto first = run_batch(alone.path(), acceleration, {{"TARVELIN_THREADS", "1"}});
    const auto second = run_batch(all.path(), four, {{"TARVELIN_THREADS", "3"}});
    EXPECT_EQ(first.status, "0");
    EXPECT_EQ(second.status, "0");
    EXPECT_EQ(first.out + second.out, "");
    batch_test::expect_same_files(batch_test::classic_files(list_tree(alone.path())),
                                  batch_test::classic_files(list_tree(all.path())));
}

// A record that fails, whatever the step it fails at, leaves none of the
// result files it began, only its failure record; what was there before
// stays.
struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    std::string reason;                       // after "tarvelin-batch: <record>", from its ':'
                                              // and the line it names, if any
    std::string left_in_out;                  // names under out/ afterwards
    void (*prepare)(const fs::path& dir);     // the working folder's contents
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

void write_record(const fs::path& dir, const std::string& text) { write_file(dir / "r.txt", text); }

void copy_example(const fs::path& dir, const char* name) {
    fs::copy_file(example(name), dir / "r.txt");
}

class FailingRecord : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailingRecord, OneLineAndNoResultLeft) {
    const FailureCase& c = GetParam();
    TempDir work;
    fs::create_directory(work.path() / "out");
    c.prepare(work.path());
    const auto before = list_tree(work.path());
    std::vector<std::string> args = {"-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = run_batch(work.path(), args);
    EXPECT_EQ(run.status, "1");
    EXPECT_EQ(run.out, "");
    // Then, where DIR itself cannot be made, the summary's own error.
    EXPECT_EQ(run.err.rfind("tarvelin-batch: " + c.args.back() + c.reason + "\n", 0), 0u) << run.err;
    EXPECT_EQ(e2e::names_of(list_tree(work.path() / "out")), c.left_in_out);
    // The record and anything else there before are untouched.
    const auto after = list_tree(work.path());
    for (const auto& [name, bytes] : before) {
        if (name.rfind("out", 0) != 0) {
            EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, FailingRecord,
    ::testing::Values(
        FailureCase{"time_goes_back", {"r.txt"}, ":3: time 0.0005 does not follow 0.001 (times must ascend)", "{r, r/failed.json, summary.csv}",
                    [](const fs::path& d) { write_record(d, "0 0\n0.001 1\n0.0005 2\n0.002 0\n"); }},
        FailureCase{"one_sample", {"r.txt"}, ":1: only one sample; a record needs two", "{r, r/failed.json, summary.csv}",
                    [](const fs::path& d) { write_record(d, "0 1\n"); }},
        FailureCase{"not_a_file", {"r.txt"}, ": cannot open: Is a directory", "{r, r/failed.json, summary.csv}",
                    [](const fs::path& d) { fs::create_directory(d / "r.txt"); }},
        FailureCase{"start_not_below_quarter_rate", {"--start=5000", "r.txt"},
                    ": the starting frequency must be < 5000 Hz, a quarter of the sample rate", "{r, r/failed.json, summary.csv}",
                    [](const fs::path& d) { copy_example(d, "half_sine"); }},
        FailureCase{"too_many_resampled_points", {"--resample=3e9", "r.txt"},
                    ": the resampling rate gives too many points", "{r, r/failed.json, summary.csv}",
                    [](const fs::path& d) { write_record(d, "0 0\n1 1\n"); }},
        // Fails after its resampled copy was made: that goes too.
        FailureCase{"start_too_high_after_resampling", {"--resample=40000", "--start=12000", "r.txt"},
                    ": the starting frequency must be < 10000 Hz, a quarter of the sample rate", "{r, r/failed.json, summary.csv}",
                    [](const fs::path& d) { copy_example(d, "uneven"); }},
        // The record sits where its own srs.txt would go.
        FailureCase{"output_is_the_record", {"out/srs/srs.txt"}, ": output file out/srs/srs.txt is the input file",
                    "{srs, srs/failed.json, srs/srs.txt, summary.csv}",
                    [](const fs::path& d) {
                        fs::create_directory(d / "out" / "srs");
                        fs::copy_file(example("half_sine"), d / "out" / "srs" / "srs.txt");
                    }},
        // A folder that exists stays, emptied of what the run wrote.
        // A folder of the user's named like a result is not the run's to remove.
        FailureCase{"result_name_taken_by_a_folder", {"r.txt"},
                    ": cannot create out/r/srs2.txt: Is a directory", "{r, r/failed.json, r/srs2.txt, summary.csv}",
                    [](const fs::path& d) {
                        copy_example(d, "half_sine");
                        fs::create_directories(d / "out" / "r" / "srs2.txt");
                    }},
        FailureCase{"folder_cannot_be_made", {"-o", "out/file/below", "r.txt"},
                    ": cannot create folder out/file/below/r: Not a directory", "{file}",
                    [](const fs::path& d) {
                        copy_example(d, "half_sine");
                        write_file(d / "out" / "file", "");
                    }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A record too long for memory alone spills to TMPDIR; where that cannot
// be, the record fails with the system's reason and the next one still runs.
TEST(BatchStorage, TemporaryStorageFailureFailsOnlyThatRecord) {
    TempDir work;
    std::string long_record;
    for (int i = 0; i < 70000; ++i)
        long_record += std::to_string(i) + "e-4 " + std::to_string(i % 7) + "\n";
    write_file(work.path() / "long.txt", long_record);
    fs::copy_file(example("half_sine"), work.path() / "short.txt");
    const auto run = run_batch(work.path(), {"--quiet", "long.txt", "short.txt"},
                               {{"TMPDIR", (work.path() / "missing").string()}});
    EXPECT_EQ(run.status, "1");
    EXPECT_EQ(run.err, "tarvelin-batch: long.txt: the record could not be kept in temporary storage: "
                       "No such file or directory\n");
    EXPECT_EQ(e2e::names_of(e2e::list_directory(work.path() / "long")), "{failed.json}");
    EXPECT_TRUE(fs::exists(work.path() / "short" / "srs.txt"));
}

// A usage error: one line naming the option and its value, the usage line,
// status 2, and nothing written anywhere.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, MessageUsageAndNothingWritten) {
    const UsageCase& c = GetParam();
    TempDir work;
    write_file(work.path() / "r.txt", read_file(example("half_sine")));
    fs::create_directory(work.path() / "sub");
    write_file(work.path() / "sub" / "r.txt", read_file(example("half_sine")));
    const auto before = list_tree(work.path());
    std::vector<std::string> args = {"-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = run_batch(work.path(), args);
    EXPECT_EQ(run.status, "2");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tarvelin-batch: " + c.message + "\n" + usage);
    EXPECT_EQ(e2e::names_of(list_tree(work.path())), e2e::names_of(before));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsageError,
    ::testing::Values(
        UsageCase{"ratio_not_a_number", {"--damping=0.05x", "r.txt"}, "--damping: '0.05x' is not a number"},
        UsageCase{"ratio_of_one", {"--damping", "1", "r.txt"}, "--damping: '1' is out of range (0 <= RATIO < 1)"},
        UsageCase{"ratio_negative", {"--damping=-0.01", "r.txt"},
                  "--damping: '-0.01' is out of range (0 <= RATIO < 1)"},
        UsageCase{"unknown_spectrum", {"--spectra=pvss,srs", "r.txt"},
                  "--spectra: 'srs' is not a spectrum (acceleration, pvss, reldisp, relvel, fds or ers)"},
        UsageCase{"q_of_a_half", {"--q=0.5", "r.txt"}, "--q: '0.5' is out of range (Q > 0.5)"},
        UsageCase{"q_infinite", {"--q=inf", "r.txt"}, "--q: 'inf' is not a number"},
        UsageCase{"ratio_and_q", {"--damping=0.1", "--q", "10", "r.txt"},
                  "--q=10: cannot be given with --damping=0.1"},
        UsageCase{"bandwidth_and_octave", {"--bandwidth=20", "--octave", "r.txt"},
                  "--octave: cannot be given with --bandwidth=20"},
        UsageCase{"bandwidth_zero", {"--bandwidth=0", "r.txt"}, "--bandwidth: '0' is out of range (HZ > 0)"},
        UsageCase{"start_zero", {"--start=0", "r.txt"}, "--start: '0' is out of range (HZ > 0)"},
        UsageCase{"start_hexadecimal", {"--start=0x10", "r.txt"}, "--start: '0x10' is not a number"},
        UsageCase{"b_overflows", {"--b=1e999", "r.txt"}, "--b: '1e999' is not a number"},
        UsageCase{"rate_negative", {"--resample=-5", "r.txt"}, "--resample: '-5' is out of range (RATE > 0)"},
        UsageCase{"unknown_algorithm", {"--algorithm=fast", "r.txt"},
                  "--algorithm: 'fast' is not smallwood or kelly-richman"},
        UsageCase{"no_jobs", {"-j", "0", "r.txt"}, "-j: '0' is out of range (N >= 1)"},
        UsageCase{"jobs_not_whole", {"--jobs=2.5", "r.txt"}, "--jobs: '2.5' is not a whole number"},
        UsageCase{"unknown_long_option", {"--frobnicate=3", "r.txt"}, "unknown option '--frobnicate=3'"},
        UsageCase{"unknown_short_option", {"-x", "r.txt"}, "unknown option '-x'"},
        UsageCase{"ambiguous_prefix", {"--o", "r.txt"},
                  "option '--o' is ambiguous; possibilities: '--octave' '--output-dir'"},
        UsageCase{"flag_with_a_value", {"--quiet=yes", "r.txt"}, "--quiet: takes no value (given 'yes')"},
        UsageCase{"value_missing", {"r.txt", "--damping"}, "--damping: needs a value"},
        UsageCase{"empty_folder_name", {"r.txt", "--output-dir="}, "--output-dir: '' is not a folder name"},
        UsageCase{"no_record", {"--quiet"}, "no RECORD given"},
        UsageCase{"same_name_elsewhere", {"r.txt", "sub/r.txt"}, "'r.txt' and 'sub/r.txt' would both write to 'out/r'"},
        UsageCase{"same_record_twice", {"r.txt", "--quiet", "r.txt"},
                  "'r.txt' and 'r.txt' would both write to 'out/r'"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST(BatchInformation, HelpListsEveryOptionWithItsDefault) {
    TempDir work;
    const auto run = run_batch(work.path(), {"--damping=0.1", "--help", "r.txt"});
    EXPECT_EQ(run.status, "0");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind(usage, 0), 0u);
    for (const char* option : {"--damping=RATIO", "--q=Q", "--b=B", "--algorithm=NAME", "--start=HZ", "--octave",
                               "--bandwidth=HZ", "--resample=RATE", "--spectra=LIST", "-o, --output-dir=DIR", "-j, --jobs=N",
                               "--quiet", "-h, --help", "--version", "(default 0.05)", "(default 6.4)",
                               "(default smallwood)", "(default 10)", "(default .)", "(default acceleration)"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    EXPECT_TRUE(list_tree(work.path()).empty());
}

// Whatever went wrong before it, --help prints the help, with the jobs
// default the program itself would use: the processors it may run on.
TEST(BatchInformation, HelpWinsOverEarlierErrors) {
    TempDir work;
    const auto run = run_batch(work.path(), {"--frobnicate", "--damping=2", "--help"});
    EXPECT_EQ(run.status, "0");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, help_text(static_cast<long>(usable_processors())));
    EXPECT_TRUE(list_tree(work.path()).empty());
}

TEST(BatchInformation, HelpAfterDoubleDashIsARecord) {
    TempDir work;
    const auto run = run_batch(work.path(), {"--", "--help"});
    EXPECT_EQ(run.status, "1");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tarvelin-batch: --help: cannot open: No such file or directory\n");
}

TEST(BatchInformation, VersionComesFromTheProject) {
    TempDir work;
    const auto run = run_batch(work.path(), {"--version"});
    EXPECT_EQ(run.status, "0");
    EXPECT_EQ(run.out, std::string("tarvelin-batch ") + TARVELIN_VERSION + "\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
