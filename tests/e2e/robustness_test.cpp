// The program on records and surroundings that break the easy assumptions:
// a record that can be read only once (a named pipe, a shell's /dev/fd), a
// record changed while the dialogue waits, temporary storage that fails,
// names that reach the input through links, a console that cannot be
// written, and a byte order mark. Where the result must not depend on any
// of it, the run is compared byte for byte with a run on the same bytes in a
// plain regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>

#include "live_program.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

const std::string record_name = "rec.txt";

// A half-sine shock and a decaying ring at 10 kHz. `samples` past 65536 do
// not fit the program's memory buffer, so the samples spill to its
// temporary file.
std::string record_text(int samples) {
    std::string text;
    char line[64];
    for (int i = 0; i < samples; ++i) {
        const double t = i * 1e-4;
        const double a =
            t < 0.011 ? 100 * std::sin(M_PI * t / 0.011) : 3 * std::sin(2 * M_PI * 37 * t) * std::exp(-t);
        std::snprintf(line, sizeof line, "%.4f %.9g\n", t, a);
        text += line;
    }
    return text;
}

const std::string& long_record() {
    static const std::string text = record_text(70000);
    return text;
}

const std::string& short_record() {
    static const std::string text = record_text(400);
    return text;
}

// Damping ratio 0.05, b = 6.4, Smallwood, 1/12 octave from 10 Hz, after the
// record's name and the interpolation answer.
const std::string after_scan = "1\n0.05\n6.4\n2\n10\n1\n";
const std::string plain_answers = "2\n" + after_scan;
const std::string resampling_answers = "1\nres.txt\n20000\n" + after_scan;
const std::string damping_prompt = "\n Enter damping format. \n";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    if (from == to)
        return text;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// What a run on the record in a plain regular file named rec.txt shows and
// leaves behind (the record aside).
struct Reference {
    e2e::RunResult run;
    e2e::Listing files;
};

Reference reference_run(const std::string& record, const std::string& answers) {
    e2e::TempDir work;
    e2e::write_file(work.path() / record_name, record);
    Reference ref{e2e::run_program(e2e::program_path(), work.path(), record_name + "\n" + answers), {}};
    EXPECT_EQ(ref.run.status, "0") << "the reference run failed:\n" << ref.run.console;
    ref.files = e2e::list_directory(work.path());
    ref.files.erase(record_name);
    return ref;
}

// Expects the run in `dir`, given the record as `typed`, to have shown and
// written exactly what the reference run did; the record's name is read as
// rec.txt wherever the run shows it.
void expect_as_reference(const Reference& ref, const e2e::LiveResult& run, const fs::path& dir,
                         const std::string& typed = record_name) {
    EXPECT_EQ(run.status, ref.run.status);
    EXPECT_EQ(run.errors, "");
    const auto console = replaced(run.console, typed, record_name);
    EXPECT_TRUE(console == ref.run.console) << "console: " << e2e::describe_difference(ref.run.console, console);
    auto files = e2e::list_directory(dir);
    files.erase(fs::path(typed).begin()->string());  // the record, or the link on its way
    files.erase(record_name);
    ASSERT_EQ(e2e::names_of(files), e2e::names_of(ref.files));
    for (const auto& [name, bytes] : ref.files) {
        const auto got = name == "srs.out" ? replaced(files.at(name), typed, record_name) : files.at(name);
        EXPECT_TRUE(got == bytes) << name << ": " << e2e::describe_difference(bytes, got);
    }
}

// ---------------------------------------------------------------------------
// Records that cannot be read twice.

enum class Source { named_pipe, descriptor };

using OnceCase = std::tuple<Source, const std::string*>;

class ReadOnceRecord : public testing::TestWithParam<OnceCase> {};

TEST_P(ReadOnceRecord, GivesTheRegularFilesRun) {
    const auto [source, answers] = GetParam();
    const Reference ref = reference_run(long_record(), *answers);
    e2e::TempDir work;
    std::optional<e2e::RecordWriter> writer;
    e2e::Launch launch;
    std::string typed = record_name;
    if (source == Source::named_pipe) {
        ASSERT_EQ(mkfifo((work.path() / record_name).c_str(), 0600), 0);
        writer.emplace(work.path() / record_name, long_record());
    } else {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        writer.emplace(ends[1], long_record());
        launch.inherited_fd = ends[0];
        typed = "/dev/fd/" + std::to_string(ends[0]);
    }

    e2e::LiveProgram program(work.path(), launch);
    if (launch.inherited_fd >= 0)
        close(launch.inherited_fd);  // the program's copy is then the only reader
    program.type(typed + "\n" + *answers);

    expect_as_reference(ref, program.finish(), work.path(), typed);
}

INSTANTIATE_TEST_SUITE_P(Robustness, ReadOnceRecord,
                         testing::Combine(testing::Values(Source::named_pipe, Source::descriptor),
                                          testing::Values(&plain_answers, &resampling_answers)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == Source::named_pipe ? "NamedPipe"
                                                                                              : "DevFd") +
                                    (std::get<1>(info.param) == &plain_answers ? "" : "Resampled");
                         });

// ---------------------------------------------------------------------------
// A record changed after the scan, while the dialogue asks its questions.

struct Change {
    const char* label;
    void (*apply)(const fs::path& record);
};

const Change changes[] = {
    {"Emptied", [](const fs::path& record) { e2e::write_file(record, ""); }},
    {"Rewritten", [](const fs::path& record) { e2e::write_file(record, "0 5\n0.5 -5\n1 5\n1.5 -5\n"); }},
    {"AppendedBackwards", [](const fs::path& record) { std::ofstream(record, std::ios::app) << "0 50\n0.5 -50\n"; }},
};

class ChangedRecord : public testing::TestWithParam<Change> {};

TEST_P(ChangedRecord, LeavesTheResultAsScanned) {
    const Reference ref = reference_run(long_record(), plain_answers);
    e2e::TempDir work;
    e2e::write_file(work.path() / record_name, long_record());

    e2e::LiveProgram program(work.path());
    program.type(record_name + "\n2\n");
    ASSERT_TRUE(program.wait_for_console(damping_prompt));
    GetParam().apply(work.path() / record_name);
    program.type(after_scan);

    expect_as_reference(ref, program.finish(), work.path());
}

INSTANTIATE_TEST_SUITE_P(Robustness, ChangedRecord, testing::ValuesIn(changes),
                         [](const auto& info) { return std::string(info.param.label); });

// A name made to reach the record while the dialogue waits passes the checks
// by name, which ran before; the result file's creation must still refuse it
// before emptying it.
TEST(LinkMadeDuringTheRun, ToTheRecordIsRefusedAtCreation) {
    for (const bool hard : {true, false}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        e2e::TempDir work;
        e2e::write_file(work.path() / record_name, short_record());

        e2e::LiveProgram program(work.path());
        program.type(record_name + "\n2\n");
        ASSERT_TRUE(program.wait_for_console(damping_prompt));
        if (hard)
            fs::create_hard_link(work.path() / record_name, work.path() / "srs.txt");
        else
            fs::create_symlink(record_name, work.path() / "srs.txt");
        program.type(after_scan);
        const auto run = program.finish();

        EXPECT_EQ(run.status, "1");
        EXPECT_TRUE(run.console.ends_with("\n Error:  output file srs.txt is the input file \n")) << run.console;
        EXPECT_TRUE(e2e::read_file(work.path() / record_name) == short_record());
    }
}

// ---------------------------------------------------------------------------
// Temporary storage for a record longer than the memory buffer.

enum class Storage { missing_directory, read_only_directory, size_limit };

struct StorageCase {
    const char* label;
    Storage storage;
    int samples;
    const char* console_end;  // nullptr: the failure's message with the reason below
    int reason;
};

const StorageCase storage_cases[] = {
    {"FitsTheBufferWithoutStorage", Storage::missing_directory, 65536, "\n Press any key to exit.\n", 0},
    {"MissingDirectory", Storage::missing_directory, 65537, nullptr, ENOENT},
    {"ReadOnlyDirectory", Storage::read_only_directory, 70000, nullptr, EACCES},
    // The file is made, but its first write fails.
    {"FileSizeLimit", Storage::size_limit, 70000, nullptr, EFBIG},
};

class TemporaryStorage : public testing::TestWithParam<StorageCase> {};

TEST_P(TemporaryStorage, FailureEndsTheRunOncePastTheBuffer) {
    const StorageCase& c = GetParam();
    e2e::TempDir work;
    const std::string record = record_text(c.samples);
    e2e::write_file(work.path() / record_name, record);
    e2e::Launch launch;
    launch.environment = {{"TMPDIR", (work.path() / "tmp").string()}};
    if (c.storage == Storage::read_only_directory) {
        fs::create_directory(work.path() / "tmp");
        fs::permissions(work.path() / "tmp", fs::perms::owner_read | fs::perms::owner_exec |
                                                 fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(work.path(), fs::perms::all);  // for the run as nobody
        launch.unprivileged = true;
    } else if (c.storage == Storage::size_limit) {
        launch.environment.clear();
        launch.file_size_limit = 65536;
    }

    e2e::LiveProgram program(work.path(), launch);
    program.type(record_name + "\n" + plain_answers);
    const auto run = program.finish();

    const std::string end =
        c.console_end ? c.console_end
                      : "\n Error:  the record could not be kept in temporary storage: " +
                            std::string(std::strerror(c.reason)) + " \n";
    EXPECT_EQ(run.status, c.console_end ? "0" : "1");
    EXPECT_TRUE(run.console.ends_with(end)) << run.console;
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(e2e::read_file(work.path() / record_name) == record);
}

INSTANTIATE_TEST_SUITE_P(Robustness, TemporaryStorage, testing::ValuesIn(storage_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Names that reach the record or a result file through links.

// A folder holds run/, the working directory, and whatever the case adds.
struct LinkCase {
    const char* label;
    const char* link;    // in the folder
    const char* target;  // where the link points
    const char* resampled_name;  // as typed; one starting with / goes on from the folder's absolute path
    const char* must_stay_missing;  // in run/
};

const LinkCase link_cases[] = {
    // An absolute path through a link to the working directory itself, to a
    // result file not written yet.
    {"AbsolutePathThroughLinkedDirectory", "link", "run", "/link/srs.txt", "srs.txt"},
    // srs2.txt would be written through the dangling link into res.txt.
    {"DanglingLinkToTheResampledFile", "run/srs2.txt", "res.txt", "res.txt", "res.txt"},
};

class LinkedName : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkedName, IsRefusedAsTheInputFile) {
    const LinkCase& c = GetParam();
    e2e::TempDir top;
    const fs::path run_dir = top.path() / "run";
    fs::create_directory(run_dir);
    e2e::write_file(run_dir / record_name, short_record());
    fs::create_symlink(c.target, top.path() / c.link);
    const e2e::Listing before = e2e::list_directory(run_dir);
    const std::string name = (c.resampled_name[0] == '/' ? top.path().string() : "") + c.resampled_name;

    const auto run = e2e::run_program(e2e::program_path(), run_dir,
                                      record_name + "\n1\n" + name + "\n20000\n" + after_scan);

    EXPECT_EQ(run.status, "1");
    EXPECT_TRUE(run.console.ends_with("\n Error:  output file " + name + " is the input file \n")) << run.console;
    auto after = e2e::list_directory(run_dir);
    after.erase("srs.out");
    EXPECT_TRUE(after == before) << e2e::names_of(after);
    EXPECT_FALSE(fs::exists(fs::symlink_status(run_dir / c.must_stay_missing)));
}

INSTANTIATE_TEST_SUITE_P(Robustness, LinkedName, testing::ValuesIn(link_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// link/../srs.txt is srs.txt beside the directory the link reaches, not the
// srs.txt this run writes, however alike the names look.
TEST(LinkedInput, DotDotAfterALinkIsWhereTheSystemGoes) {
    const Reference ref = reference_run(short_record(), plain_answers);
    e2e::TempDir top;
    fs::create_directories(top.path() / "elsewhere" / "sub");
    fs::create_directory(top.path() / "run");
    e2e::write_file(top.path() / "elsewhere" / "srs.txt", short_record());
    fs::create_directory_symlink(top.path() / "elsewhere" / "sub", top.path() / "run" / "link");
    const std::string typed = "link/../srs.txt";

    e2e::LiveProgram program(top.path() / "run");
    program.type(typed + "\n" + plain_answers);
    expect_as_reference(ref, program.finish(), top.path() / "run", typed);
    EXPECT_TRUE(e2e::read_file(top.path() / "elsewhere" / "srs.txt") == short_record());
}

// ---------------------------------------------------------------------------
// A console that cannot be written: the files are made all the same, and the
// failure shows on standard error and in the status.

struct ConsoleCase {
    const char* label;
    e2e::ConsoleSink sink;
    int reason;
};

const ConsoleCase console_cases[] = {
    {"Full", e2e::ConsoleSink::full_device, ENOSPC},
    {"Closed", e2e::ConsoleSink::closed, EBADF},
};

class UnwritableConsole : public testing::TestWithParam<ConsoleCase> {};

TEST_P(UnwritableConsole, ReportsOnStandardErrorWithStatus1) {
    const ConsoleCase& c = GetParam();
    const Reference ref = reference_run(short_record(), plain_answers);
    e2e::TempDir work;
    e2e::write_file(work.path() / record_name, short_record());

    e2e::Launch launch;
    launch.console = c.sink;
    e2e::LiveProgram program(work.path(), launch);
    program.type(record_name + "\n" + plain_answers);
    const auto run = program.finish();

    EXPECT_EQ(run.status, "1");
    EXPECT_EQ(run.errors,
              "tarvelin: console output could not be written: " + std::string(std::strerror(c.reason)) + "\n");
    auto files = e2e::list_directory(work.path());
    files.erase(record_name);
    EXPECT_TRUE(files == ref.files) << e2e::names_of(files);
}

INSTANTIATE_TEST_SUITE_P(Robustness, UnwritableConsole, testing::ValuesIn(console_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// A UTF-8 byte order mark before the first number, as editors on Windows
// write it, is no part of the record: in the scan, in the resampler, and
// from a pipe that delivers it a byte at a time.

struct MarkCase {
    const char* label;
    const std::string* answers;
    bool named_pipe;
};

const MarkCase mark_cases[] = {
    {"Scanned", &plain_answers, false},
    {"Resampled", &resampling_answers, false},
    {"NamedPipe", &plain_answers, true},
};

class ByteOrderMark : public testing::TestWithParam<MarkCase> {};

TEST_P(ByteOrderMark, IsSkipped) {
    const MarkCase& c = GetParam();
    const Reference ref = reference_run(short_record(), *c.answers);
    const std::string marked = "\xEF\xBB\xBF" + short_record();
    e2e::TempDir work;
    std::optional<e2e::RecordWriter> writer;
    if (c.named_pipe) {
        ASSERT_EQ(mkfifo((work.path() / record_name).c_str(), 0600), 0);
        writer.emplace(work.path() / record_name, marked);
    } else {
        e2e::write_file(work.path() / record_name, marked);
    }

    e2e::LiveProgram program(work.path());
    program.type(record_name + "\n" + *c.answers);

    expect_as_reference(ref, program.finish(), work.path());
}

INSTANTIATE_TEST_SUITE_P(Robustness, ByteOrderMark, testing::ValuesIn(mark_cases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
