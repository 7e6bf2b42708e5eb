// tarvelin-batch under the machine's limits: records wait for room instead
// of failing, and give the same files as a run with room to spare.
#include "run_batch.h"
#include "../e2e/thread_watch.h"

namespace {

namespace fs = std::filesystem;
using batch_test::list_tree;
using batch_test::ResourceLimit;
using batch_test::run_batch;
using batch_test::TempDir;

// Records long enough to spill to temporary storage and to overlap when
// several run at once: each holds most of its descriptors together.
std::vector<std::string> write_records(const fs::path& dir, int count) {
    static const std::string text = e2e::long_record(100000);
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "r%d.txt", i);
        names.push_back(name);
        e2e::write_file(dir / names.back(), text);
    }
    return names;
}

// Eight records at once would need more descriptors than 24.
TEST(BatchLimits, RecordsWaitForDescriptorsInsteadOfFailing) {
    TempDir serial;
    TempDir limited;
    const std::vector<std::string> records = write_records(serial.path(), 8);
    write_records(limited.path(), 8);
    std::vector<std::string> one = {"--quiet", "--bandwidth=10", "-j1", "-o", "out"};
    std::vector<std::string> eight = {"--quiet", "--bandwidth=10", "-j8", "-o", "out"};
    one.insert(one.end(), records.begin(), records.end());
    eight.insert(eight.end(), records.begin(), records.end());

    const auto want = run_batch(serial.path(), one);
    const auto got = run_batch(limited.path(), eight, {}, std::chrono::seconds(120), {{RLIMIT_NOFILE, 24}});
    EXPECT_EQ(want.status, "0") << want.err;
    EXPECT_EQ(got.status, "0");
    EXPECT_EQ(got.err, "");
    batch_test::expect_same_files(list_tree(serial.path() / "out"), list_tree(limited.path() / "out"));
}

// Under a small address-space limit, threads may start but their banks not
// fit: at every limit where the record runs on one thread, it runs with
// four asked for, the team shrunk to what fits, and gives the same files.
// The limits taken give the extra threads' stacks and banks room in several
// mixes, none of them included: without the team shrinking, the runs at
// 28, 36, 44 and 48 MB failed for want of memory. A short record: each
// allocation a thread's arena cannot take costs the C library a failed
// reservation under such a limit.
TEST(BatchLimits, TeamShrinksWhenMemoryRunsOut) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any limit here";
#endif
    const fs::path record = batch_test::examples_path() / "half_sine.txt";
    const std::vector<std::string> args = {"--quiet", "-j1", "-o", "out", record.string()};
    TempDir whole;
    ASSERT_EQ(run_batch(whole.path(), args, {{"TARVELIN_THREADS", "1"}}).status, "0");
    const auto want = list_tree(whole.path() / "out");

    int limits_tried = 0;
    for (rlim_t megabytes = 20; megabytes <= 56; megabytes += 4) {
        const std::vector<ResourceLimit> limit = {{RLIMIT_AS, megabytes << 20}};
        TempDir alone;
        TempDir team;
        if (run_batch(alone.path(), args, {{"TARVELIN_THREADS", "1"}}, std::chrono::seconds(60), limit).status != "0")
            continue;  // not even one bank fits beside the record's thread
        ++limits_tried;
        const auto run = run_batch(team.path(), args, {{"TARVELIN_THREADS", "4"}}, std::chrono::seconds(60), limit);
        EXPECT_EQ(run.status, "0") << megabytes << " MB";
        EXPECT_EQ(run.err, "") << megabytes << " MB";
        batch_test::expect_same_files(want, list_tree(team.path() / "out"));
    }
    EXPECT_GT(limits_tried, 0);
}

}  // namespace
