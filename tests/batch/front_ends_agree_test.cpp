// The same failing record, with the same settings, through both front ends:
// both must stop at the same check, and both must leave every file that was
// there before exactly as it was. The dialogue keeps what it created up to
// the failure, as it always has; the batch keeps none of it.

#include "run_batch.h"

namespace {

namespace fs = std::filesystem;
using batch_test::list_tree;
using batch_test::run_batch;
using batch_test::TempDir;
using e2e::write_file;

const char* const half_sine_answers = "2\n1\n0.05\n6.4\n2\n10\n1\n";

struct AgreeCase {
    const char* name;
    const char* record_name;
    std::string record;         // the record's text; empty: make it a folder
    std::string answers;        // the dialogue's, after the file name
    std::vector<std::string> options;
    bool record_among_results;  // the record sits where the results go
    std::string dialogue_says;  // found in the dialogue's console
    std::string batch_says;     // found in the batch's error line
    void (*prepare)(const fs::path& results);  // the results folder, before the run
};

void PrintTo(const AgreeCase& c, std::ostream* os) { *os << c.name; }

void nothing(const fs::path&) {}

void place_record(const AgreeCase& c, const fs::path& path) {
    if (c.record.empty())
        fs::create_directory(path);
    else
        write_file(path, c.record);
}

// A result file from an earlier run is replaced by a run's own, which the
// batch then removes after a failure: only files of other names are the
// user's alone.
bool named_like_a_result(const std::string& name) {
    const std::string file = fs::path(name).filename().string();
    return file == "srs.out" || file == "srs.txt" || file == "srs2.txt";
}

// Every entry present before, with the same bytes, in the listing after:
// the record, anything else the user had there, and a folder where a result
// would go (which no run of either front end may take).
void expect_kept(const e2e::Listing& before, const e2e::Listing& after, const fs::path& record,
                 const char* front_end) {
    for (const auto& [name, bytes] : before) {
        if (named_like_a_result(name) && bytes != "<folder>" && name != record.string()) continue;
        EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << front_end << " changed " << name;
    }
}

class FrontEndsAgree : public ::testing::TestWithParam<AgreeCase> {};

TEST_P(FrontEndsAgree, SameCheckFailsAndEarlierFilesStay) {
    const AgreeCase& c = GetParam();

    TempDir interactive;
    place_record(c, interactive.path() / c.record_name);
    c.prepare(interactive.path());
    const auto before_dialogue = list_tree(interactive.path());
    const auto dialogue = e2e::run_program(e2e::program_path(), interactive.path(),
                                           std::string(c.record_name) + "\n" + c.answers);
    EXPECT_EQ(dialogue.status, "1") << dialogue.console;
    EXPECT_NE(dialogue.console.find(c.dialogue_says), std::string::npos) << dialogue.console;
    expect_kept(before_dialogue, list_tree(interactive.path()), c.record_name, "the dialogue");

    TempDir batch;
    const fs::path results = batch.path() / "out" / fs::path(c.record_name).stem();
    fs::create_directories(results);
    const fs::path record = c.record_among_results ? results / c.record_name : batch.path() / c.record_name;
    place_record(c, record);
    c.prepare(results);
    const auto before_batch = list_tree(batch.path());
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-o", "out", record.lexically_relative(batch.path()).string()});
    const auto run = run_batch(batch.path(), args);
    EXPECT_EQ(run.status, "1");
    EXPECT_NE(run.err.find(c.batch_says), std::string::npos) << run.err;
    const auto after_batch = list_tree(batch.path());
    expect_kept(before_batch, after_batch, record.lexically_relative(batch.path()), "the batch");
    // The campaign's summary and the record's failure record, which name the
    // failure, are no trace of its results.
    const std::string failure_record = (results / "failed.json").lexically_relative(batch.path()).string();
    EXPECT_TRUE(after_batch.count(failure_record)) << failure_record;
    for (const auto& [name, bytes] : after_batch)
        EXPECT_TRUE(before_batch.count(name) || name == "out/summary.csv" || name == failure_record)
            << "the batch left " << name << " behind";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FrontEndsAgree,
    ::testing::Values(
        AgreeCase{"record_does_not_open", "r.txt", "", half_sine_answers, {}, false,
                  "Failed to open file: r.txt", "cannot open", nothing},
        AgreeCase{"time_goes_back", "r.txt", "0 0\n0.001 1\n0.0005 2\n0.002 0\n", half_sine_answers, {}, false,
                  "Time error.  Time values must ascend.", "r.txt:3: time 0.0005 does not follow 0.001", nothing},
        AgreeCase{"uneven_steps", "r.txt", "0 0\n0.001 1\n0.003 2\n0.004 0\n", half_sine_answers, {}, false,
                  "The time step must be constant.", "r.txt:3: step 0.002 s differs from 0.001 s", nothing},
        AgreeCase{"one_sample", "r.txt", "0 1\n", half_sine_answers, {}, false, "dt error",
                  "r.txt:1: only one sample", nothing},
        AgreeCase{"too_many_resampled_points", "r.txt", "0 0\n1 1\n", "1\nr_resampled.txt\n3e9\n",
                  {"--resample=3e9"}, false, "output sampling rate gives too many points", "too many points",
                  nothing},
        AgreeCase{"spectrum_file_is_the_record", "srs.txt", "0 0\n0.001 1\n0.002 0\n", half_sine_answers, {},
                  true, "output file srs.txt is the input file", "srs.txt is the input file", nothing},
        AgreeCase{"fatigue_file_is_the_record", "time_history_fatigue_Q10_b6p4.txt",
                  "0 0\n0.0001 1\n0.0002 0\n0.0003 0\n", "2\n1\n0.05\n6.4\n2\n10\n1\n", {}, true,
                  "output file time_history_fatigue_Q10_b6p4.txt is the input file", "is the input file", nothing},
        AgreeCase{"result_name_taken_by_a_folder", "r.txt", "0 0\n0.0001 1\n0.0002 0\n0.0003 0\n",
                  half_sine_answers, {}, false, "Failed to create file: srs2.txt", "cannot create",
                  [](const fs::path& results) { fs::create_directory(results / "srs2.txt"); }}),
    [](const ::testing::TestParamInfo<AgreeCase>& info) { return std::string(info.param.name); });

}  // namespace
