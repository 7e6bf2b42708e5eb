// A record's results are replaced whole or not at all: written under
// temporary names beside the earlier set and renamed over it only once every
// file is complete.

#include "run_batch.h"

namespace {

namespace fs = std::filesystem;
using batch_test::list_tree;
using batch_test::run_batch;
using batch_test::TempDir;
using e2e::read_file;
using e2e::write_file;

fs::path example(const std::string& name) { return batch_test::examples_path() / (name + ".txt"); }

// Names under a folder that are some run's temporaries.
std::vector<std::string> temporaries_in(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& [name, bytes] : list_tree(root))
        if (name.find(".tarvelin-partial") != std::string::npos) found.push_back(name);
    return found;
}

struct RerunCase {
    const char* name;
    std::vector<std::string> failing_options;
    void (*change_record)(const fs::path& record);  // before the failing run; may be null
};

void PrintTo(const RerunCase& c, std::ostream* os) { *os << c.name; }

class FailedRerun : public ::testing::TestWithParam<RerunCase> {};

// The earlier set survives a re-run that fails at any step, byte for byte,
// beside the failure record that makes it no longer current: a summary
// rebuilt from the folder shows the failure, until a run succeeds again.
TEST_P(FailedRerun, KeepsTheEarlierSetWhole) {
    const RerunCase& c = GetParam();
    TempDir work;
    fs::copy_file(example("half_sine"), work.path() / "r.txt");
    ASSERT_EQ(run_batch(work.path(), {"-o", "out", "--resample=20000", "r.txt"}).status, "0");
    ASSERT_EQ(e2e::names_of(list_tree(work.path() / "out" / "r")),
              "{r_resampled.txt, run.json, spectrum.csv, srs.out, srs.txt, srs2.txt, "
              "time_history_fatigue_Q10_b6p4.txt}");
    if (c.change_record) c.change_record(work.path() / "r.txt");
    // The campaign's summary is rewritten, with the record failed; its set stays.
    const auto before = list_tree(work.path() / "out" / "r");

    std::vector<std::string> args = {"-o", "out"};
    args.insert(args.end(), c.failing_options.begin(), c.failing_options.end());
    args.push_back("r.txt");
    const auto rerun = run_batch(work.path(), args);
    EXPECT_EQ(rerun.status, "1") << rerun.err;
    auto after = list_tree(work.path() / "out" / "r");
    EXPECT_EQ(after.erase("failed.json"), 1u);
    batch_test::expect_same_files(before, after);

    const std::string message = rerun.err.substr(std::string("tarvelin-batch: ").size());
    const std::string summary = read_file(work.path() / "out" / "summary.csv");
    ASSERT_EQ(run_batch(work.path(), {"--summarize", "-o", "out"}).status, "0");
    EXPECT_EQ(read_file(work.path() / "out" / "summary.csv"), summary);
    EXPECT_NE(summary.find("/r.txt,,failed,"), std::string::npos) << summary;
    EXPECT_NE(summary.find(message.substr(0, message.size() - 1)), std::string::npos) << summary;
    EXPECT_EQ(summary.find(",ok,"), std::string::npos) << summary;

    if (c.change_record) fs::copy_file(example("half_sine"), work.path() / "r.txt", fs::copy_options::overwrite_existing);
    fs::remove_all(work.path() / "out" / "r" / "time_history_fatigue_Q10_b4.txt");
    ASSERT_EQ(run_batch(work.path(), {"-o", "out", "r.txt"}).status, "0");
    EXPECT_FALSE(fs::exists(work.path() / "out" / "r" / "failed.json"));
    ASSERT_EQ(run_batch(work.path(), {"--summarize", "-o", "out"}).status, "0");
    EXPECT_NE(read_file(work.path() / "out" / "summary.csv").find("/r.txt,,ok,"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailedRerun,
    ::testing::Values(
        RerunCase{"start_too_high", {"--resample=20000", "--start=6000"}, nullptr},
        RerunCase{"record_gone_uneven", {"--b=4"},
                  [](const fs::path& r) { write_file(r, "0 0\n0.001 1\n0.003 2\n"); }},
        RerunCase{"resampling_gives_too_many_points", {"--resample=3e12"}, nullptr},
        RerunCase{"result_name_taken_by_a_folder", {"--resample=20000", "--b=4"},
                  [](const fs::path& r) {
                      fs::create_directory(r.parent_path() / "out" / "r" / "time_history_fatigue_Q10_b4.txt");
                  }}),
    [](const ::testing::TestParamInfo<RerunCase>& info) { return std::string(info.param.name); });

// What a run killed outright leaves is a hidden temporary, never a cut file
// under a result name; the next run in that folder removes it.
TEST(ResultSets, StaleTemporariesGoWithTheNextRun) {
    TempDir work;
    fs::copy_file(example("half_sine"), work.path() / "r.txt");
    fs::create_directories(work.path() / "out" / "r");
    write_file(work.path() / "out" / "r" / ".srs.out.tarvelin-partial", "cut short");
    write_file(work.path() / "out" / "r" / "notes.txt", "the user's");
    ASSERT_EQ(run_batch(work.path(), {"-o", "out", "r.txt"}).status, "0");
    EXPECT_TRUE(temporaries_in(work.path()).empty());
    EXPECT_EQ(read_file(work.path() / "out" / "r" / "notes.txt"), "the user's");
}

// A result name that is a link is replaced by the result itself, not written
// through: the file it pointed to is not the run's.
TEST(ResultSets, ALinkUnderAResultNameIsReplacedNotWrittenThrough) {
    TempDir work;
    fs::copy_file(example("half_sine"), work.path() / "r.txt");
    fs::create_directories(work.path() / "out" / "r");
    write_file(work.path() / "elsewhere.txt", "kept");
    fs::create_symlink(work.path() / "elsewhere.txt", work.path() / "out" / "r" / "srs2.txt");
    ASSERT_EQ(run_batch(work.path(), {"-o", "out", "r.txt"}).status, "0");
    EXPECT_FALSE(fs::is_symlink(work.path() / "out" / "r" / "srs2.txt"));
    EXPECT_EQ(read_file(work.path() / "elsewhere.txt"), "kept");
    EXPECT_TRUE(temporaries_in(work.path()).empty());
}

}  // namespace
