// Clashes across the batch's records, found before any record runs: a record
// that another record's results would replace, a folder that is a record, and
// two folders that are one. Each is a usage error that names both sides and
// leaves the working folder exactly as it was, folders the check made to
// compare included.

#include "run_batch.h"

#include <set>

#include "batch/options.h"
#include "run/record_run.h"

namespace {

namespace fs = std::filesystem;
using batch_test::list_tree;
using batch_test::run_batch;
using batch_test::TempDir;
using e2e::read_file;
using e2e::write_file;

const std::string usage = "Usage: tarvelin-batch [OPTIONS] RECORD...\n";

void copy_record(const fs::path& dir, const std::string& name) {
    if (fs::path(name).has_parent_path())
        fs::create_directories(dir / fs::path(name).parent_path());
    fs::copy_file(batch_test::examples_path() / "half_sine.txt", dir / name);
}

// A record of two channels, ax and ay: its results go to A/ax/ and A/ay/.
void write_two_channels(const fs::path& path) {
    std::string text = "time,ax,ay\n";
    for (int i = 0; i < 200; ++i)
        text += std::to_string(i * 1e-4) + "," + std::to_string(std::sin(i * 0.1)) + "," +
                std::to_string(std::cos(i * 0.1)) + "\n";
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    write_file(path, text);
}

struct ClashCase {
    const char* name;
    std::vector<std::string> records;  // copies of a record, made before the run
    std::vector<std::string> args;
    std::string message;  // after "tarvelin-batch: "
    void (*prepare)(const fs::path& dir);  // anything else the folder holds; may be null
};

void PrintTo(const ClashCase& c, std::ostream* os) { *os << c.name; }

class CampaignClash : public ::testing::TestWithParam<ClashCase> {};

TEST_P(CampaignClash, UsageErrorNamingBothAndNothingWritten) {
    const ClashCase& c = GetParam();
    TempDir work;
    for (const std::string& record : c.records)
        copy_record(work.path(), record);
    if (c.prepare)
        c.prepare(work.path());
    const auto before = list_tree(work.path());
    const auto run = run_batch(work.path(), c.args);
    EXPECT_EQ(run.status, "2");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tarvelin-batch: " + c.message + "\n" + usage);
    batch_test::expect_same_files(before, list_tree(work.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CampaignClash,
    ::testing::Values(
        // A copy of a record, given as a record, where the first one's
        // signed spectrum goes: either order, run at once or not.
        ClashCase{"record_is_anothers_signed_spectrum",
                  {"a.txt", "a/srs2.txt"},
                  {"-j2", "a.txt", "a/srs2.txt"},
                  "'a.txt' would overwrite the record 'a/srs2.txt' with its result './a/srs2.txt'",
                  nullptr},
        ClashCase{"record_is_anothers_signed_spectrum_given_first",
                  {"a.txt", "a/srs2.txt"},
                  {"-j1", "a/srs2.txt", "a.txt"},
                  "'a.txt' would overwrite the record 'a/srs2.txt' with its result './a/srs2.txt'",
                  nullptr},
        // A record that is not there yet is where the other's result would
        // be created, and would be read or not depending on timing.
        ClashCase{"record_not_there_yet",
                  {"a.txt"},
                  {"a.txt", "a/srs2.txt"},
                  "'a.txt' would overwrite the record 'a/srs2.txt' with its result './a/srs2.txt'",
                  nullptr},
        // The fatigue file's name follows Q and b; the folder under -o
        // already exists.
        ClashCase{"record_is_anothers_fatigue_file",
                  {"a.txt", "out/a/time_history_fatigue_Q20_b5.txt"},
                  {"-o", "out", "--q=20", "--b=5", "a.txt", "out/a/time_history_fatigue_Q20_b5.txt"},
                  "'a.txt' would overwrite the record 'out/a/time_history_fatigue_Q20_b5.txt' with its result "
                  "'out/a/time_history_fatigue_Q20_b5.txt'",
                  nullptr},
        // Where a failure of the other would be left.
        ClashCase{"record_is_anothers_failure_record",
                  {"a.txt", "a/failed.json"},
                  {"a.txt", "a/failed.json"},
                  "'a.txt' would overwrite the record 'a/failed.json' with its result './a/failed.json'",
                  nullptr},
        ClashCase{"record_is_anothers_resampled_copy",
                  {"a.txt", "a/a_resampled.txt"},
                  {"--resample=10000", "a.txt", "a/a_resampled.txt"},
                  "'a.txt' would overwrite the record 'a/a_resampled.txt' with its result './a/a_resampled.txt'",
                  nullptr},
        // The record reached by another name: through a link to its folder.
        ClashCase{"record_reached_through_a_link",
                  {"data/a.txt", "keep/srs.txt"},
                  {"-o", "results", "data/a.txt", "keep/srs.txt"},
                  "'data/a.txt' would overwrite the record 'keep/srs.txt' with its result 'results/a/srs.txt'",
                  [](const fs::path& d) {
                      fs::create_directory(d / "results");
                      fs::create_directory_symlink("../keep", d / "results" / "a");
                  }},
        // Run again over "*.txt */*.txt": the first run's results are now
        // records, and the folders the check makes for them (./srs, ./srs2,
        // ...) go again.
        ClashCase{"second_run_picks_up_results",
                  {"a.txt"},
                  {"a.txt", "a/srs.txt", "a/srs2.txt", "a/time_history_fatigue_Q10_b6p4.txt"},
                  "'a.txt' would overwrite the record 'a/srs.txt' with its result './a/srs.txt'",
                  [](const fs::path& d) {
                      const auto first = run_batch(d, {"--quiet", "a.txt"});
                      ASSERT_EQ(first.status, "0") << first.err;
                  }},
        // A link makes out/b the folder out/a. A file system that does not
        // tell case apart (Shot1 and shot1) gives the same two names for one
        // folder; none can be mounted here, and the check is the same: the
        // folders compared by identity once they exist.
        ClashCase{"linked_folder_existing",
                  {"a.txt", "b.txt"},
                  {"-o", "out", "a.txt", "b.txt"},
                  "'a.txt' and 'b.txt' would both write to one folder, 'out/a' and 'out/b'",
                  [](const fs::path& d) {
                      fs::create_directories(d / "out" / "a");
                      fs::create_directory_symlink("a", d / "out" / "b");
                  }},
        // The link's target does not exist yet: the check makes it, whichever
        // record comes first, then removes it.
        ClashCase{"linked_folder_dangling",
                  {"a.txt", "b.txt"},
                  {"-o", "out", "b.txt", "a.txt"},
                  "'b.txt' and 'a.txt' would both write to one folder, 'out/b' and 'out/a'",
                  [](const fs::path& d) {
                      fs::create_directory(d / "out");
                      fs::create_directory_symlink("a", d / "out" / "b");
                  }},
        // x.y.txt's folder is out/x.y, a record whose own stem is x: the
        // stems differ, the places do not.
        ClashCase{"folder_is_another_record",
                  {"x.y.txt", "out/x.y"},
                  {"-o", "out", "x.y.txt", "out/x.y"},
                  "'x.y.txt' would make its folder 'out/x.y' where the record 'out/x.y' is",
                  nullptr},
        // A record of channels writes into a folder per channel: a record
        // there, a record where a channel's folder would be, the folder
        // lock beside them, and a file given to an option are all met.
        ClashCase{"record_in_a_channels_folder",
                  {"out/A/ax/srs.txt"},
                  {"-j1", "-o", "out", "A.csv", "out/A/ax/srs.txt"},
                  "'A.csv' would overwrite the record 'out/A/ax/srs.txt' with its result 'out/A/ax/srs.txt'",
                  [](const fs::path& d) { write_two_channels(d / "A.csv"); }},
        ClashCase{"record_of_channels_in_a_channels_folder",
                  {},
                  {"-j1", "-o", "out", "out/A/ay/srs2.txt", "A.csv"},
                  "'A.csv' would overwrite the record 'out/A/ay/srs2.txt' with its result 'out/A/ay/srs2.txt'",
                  [](const fs::path& d) {
                      write_two_channels(d / "A.csv");
                      write_two_channels(d / "out/A/ay/srs2.txt");
                  }},
        ClashCase{"record_where_a_channels_folder_goes",
                  {"out/A/ay"},
                  {"-o", "out", "A.csv", "out/A/ay"},
                  "'A.csv' would make its folder 'out/A/ay' where the record 'out/A/ay' is",
                  [](const fs::path& d) { write_two_channels(d / "A.csv"); }},
        ClashCase{"record_where_the_folder_lock_goes",
                  {"out/A/.tarvelin-lock"},
                  {"-o", "out", "A.csv", "out/A/.tarvelin-lock"},
                  "'A.csv' would overwrite the record 'out/A/.tarvelin-lock' with its result 'out/A/.tarvelin-lock'",
                  [](const fs::path& d) { write_two_channels(d / "A.csv"); }},
        ClashCase{"frequency_list_in_a_channels_folder",
                  {},
                  {"-o", "out", "--frequencies=out/A/ay/srs.txt", "A.csv"},
                  "'A.csv' would overwrite 'out/A/ay/srs.txt' with its result 'out/A/ay/srs.txt'",
                  [](const fs::path& d) {
                      write_two_channels(d / "A.csv");
                      fs::create_directories(d / "out/A/ay");
                      write_file(d / "out/A/ay/srs.txt", "20\n40\n80\n");
                  }},
        ClashCase{"record_without_extension_is_its_folder",
                  {"data"},
                  {"-o", ".", "data"},
                  "'data': its folder './data' would be the record itself",
                  nullptr},
        ClashCase{"record_without_extension_under_output_folder",
                  {"runs/data", "b.txt"},
                  {"-o", "runs", "b.txt", "runs/data"},
                  "'runs/data': its folder 'runs/data' would be the record itself",
                  nullptr}),
    [](const ::testing::TestParamInfo<ClashCase>& info) { return std::string(info.param.name); });

// Neighbours that are not results: a file in another record's folder under
// a name no run of this batch writes (the fatigue file of other Q and b, a
// resampled copy when nothing is resampled) is an ordinary record. And a
// folder the check made stays for the record that fills it.
TEST(CampaignNoClash, RecordsBesideOtherResultsRun) {
    TempDir work;
    for (const char* record : {"a.txt", "a/time_history_fatigue_Q10_b6p4.txt", "a/a_resampled.txt", "a/notes.txt"})
        copy_record(work.path(), record);
    const std::string record = read_file(work.path() / "a.txt");
    const auto run = run_batch(work.path(), {"--quiet", "--q=20", "a.txt", "a/time_history_fatigue_Q10_b6p4.txt",
                                             "a/a_resampled.txt", "a/notes.txt"});
    EXPECT_EQ(run.status, "0") << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(e2e::names_of(e2e::list_directory(work.path())),
              "{a, a.txt, a_resampled, notes, summary.csv, time_history_fatigue_Q10_b6p4}");
    EXPECT_EQ(e2e::names_of(e2e::list_directory(work.path() / "a")),
              "{a_resampled.txt, notes.txt, run.json, spectrum.csv, srs.out, srs.txt, srs2.txt, "
              "time_history_fatigue_Q10_b6p4.txt, time_history_fatigue_Q20_b6p4.txt}");
    for (const char* neighbour : {"time_history_fatigue_Q10_b6p4.txt", "a_resampled.txt", "notes.txt"})
        EXPECT_EQ(read_file(work.path() / "a" / neighbour), record) << neighbour;
}

// A channel the run does not write (--channels picks the other) is no
// clash: the record in its folder runs.
TEST(CampaignNoClash, ChannelLeftOutIsNoClash) {
    TempDir work;
    write_two_channels(work.path() / "A.csv");
    write_two_channels(work.path() / "out/A/ax/srs.txt");
    const auto run = run_batch(work.path(), {"--quiet", "-j1", "-o", "out", "--channels=ay", "A.csv", "out/A/ax/srs.txt"});
    EXPECT_EQ(run.status, "0") << run.err;
    EXPECT_TRUE(fs::exists(work.path() / "out" / "A" / "ay" / "srs.txt"));
    EXPECT_TRUE(fs::exists(work.path() / "out" / "srs" / "ay" / "srs.txt"));
}

// The places the checks are given are the places the run writes: every file
// and folder of a finished run is listed, and nothing else, whatever the
// channels and settings.
TEST(ResultPlaces, AreEveryFileAndFolderTheRunWrites) {
    struct Case {
        std::vector<std::string> options;
        bool channels;
    };
    const Case cases[] = {{{}, false}, {{}, true}, {{"--resample", "--q=20", "--b=5"}, true}, {{"--channels=ay"}, true},
                          {{"--resample", "--spectra=acceleration,pvss"}, false}};
    for (const Case& c : cases) {
        TempDir work;
        if (c.channels)
            write_two_channels(work.path() / "A.csv");
        else
            copy_record(work.path(), "A.csv");
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--quiet", "-o", "out", "A.csv"});
        const tarvelin::Command command = tarvelin::parse_command_line(args, 1);
        ASSERT_EQ(command.kind, tarvelin::CommandKind::run) << command.error;
        const fs::path cwd = fs::current_path();
        fs::current_path(work.path());
        const tarvelin::ResultPlaces places =
            tarvelin::result_places(command.options.records[0], command.options.folders[0], command.options.record);
        fs::current_path(cwd);
        ASSERT_EQ(run_batch(work.path(), args).status, "0");

        std::set<std::string> listed;
        for (const std::string& folder : places.folders)
            listed.insert(fs::path(folder).lexically_normal().string());
        for (const std::string& file : places.files)
            // The lock is there only while the record runs, the failure
            // record only when it failed.
            if (fs::path(file).filename() != ".tarvelin-lock" && fs::path(file).filename() != "failed.json")
                listed.insert(fs::path(file).lexically_normal().string());
        std::set<std::string> written;
        for (const auto& entry : fs::recursive_directory_iterator(work.path() / "out"))
            if (entry.path().filename() != "summary.csv")
                written.insert(entry.path().lexically_relative(work.path()).string());
        EXPECT_EQ(written, listed) << args[0];
    }
}

// A record that fails to open is its own failure, not a clash, even with no
// extension: its folder's name is the record's, but there is no record there.
TEST(CampaignNoClash, MissingRecordWithoutExtensionFailsToOpen) {
    TempDir work;
    const auto run = run_batch(work.path(), {"-o", ".", "data"});
    EXPECT_EQ(run.status, "1");
    EXPECT_EQ(run.err, "tarvelin-batch: data: cannot open: No such file or directory\n");
    EXPECT_EQ(e2e::names_of(list_tree(work.path())), "{data, data/failed.json, summary.csv}");
}

// Names with control characters, in every kind of line the batch prints:
// quoted and escaped, so no line is forged and no escape sequence reaches
// the terminal; a name without any is shown as before, backslash and all.
TEST(CampaignNames, ControlCharactersAreEscapedInEveryLine) {
    TempDir work;
    copy_record(work.path(), "\x1b[31mred.txt");
    copy_record(work.path(), "back\\slash.txt");
    copy_record(work.path(), "it's\x7f.txt");
    fs::create_directories(work.path() / "o\tut" / "full");
    fs::create_directory(work.path() / "o\tut" / "full" / "srs2.txt");
    copy_record(work.path(), "full.txt");
    const auto run = run_batch(work.path(), {"-j1", "-o", "o\tut", "\x1b[31mred.txt", "back\\slash.txt",
                                             "miss\ning.txt", "it's\x7f.txt", "full.txt"});
    EXPECT_EQ(run.status, "1");
    const std::string peak = ": 97 frequencies, peak 165.2 G at 75.51 Hz\n";
    EXPECT_EQ(run.out, "'\\x1b[31mred.txt': 'o\\tut/\\x1b[31mred'" + peak +
                           "back\\slash.txt: 'o\\tut/back\\\\slash'" + peak +
                           "'it\\'s\\x7f.txt': 'o\\tut/it\\'s\\x7f'" + peak);
    EXPECT_EQ(run.err, "tarvelin-batch: 'miss\\ning.txt': cannot open: No such file or directory\n"
                       "tarvelin-batch: full.txt: cannot create 'o\\tut/full/srs2.txt': Is a directory\n");
}

// The usage errors the command line and the clashes give, with such names.
TEST(CampaignNames, ControlCharactersAreEscapedInUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--frobnicate\x1b[2J", "r.txt"}, "unknown option '--frobnicate\\x1b[2J'"},
        {{"--damping=0.1\n", "r.txt"}, "--damping: '0.1\\n' is not a number"},
        {{"-j", "\r4", "r.txt"}, "-j: '\\r4' is not a whole number"},
        {{"--quiet=\x01", "r.txt"}, "--quiet: takes no value (given '\\x01')"},
        {{"a\nb.txt", "sub/a\nb.txt"}, "'a\\nb.txt' and 'sub/a\\nb.txt' would both write to './a\\nb'"},
        {{"r\x1b.txt", "r\x1b/srs.txt"},
         "'r\\x1b.txt' would overwrite the record 'r\\x1b/srs.txt' with its result './r\\x1b/srs.txt'"},
    };
    for (const Case& c : cases) {
        TempDir work;
        copy_record(work.path(), "r\x1b.txt");
        copy_record(work.path(), "r\x1b/srs.txt");
        const auto before = list_tree(work.path());
        const auto run = run_batch(work.path(), c.args);
        EXPECT_EQ(run.status, "2") << c.message;
        EXPECT_EQ(run.err, "tarvelin-batch: " + c.message + "\n" + usage);
        batch_test::expect_same_files(before, list_tree(work.path()));
    }
}

}  // namespace
