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
    const std::string text = e2e::long_record(100000);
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

}  // namespace
