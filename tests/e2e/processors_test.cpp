// The default number of threads comes from the processors the program may
// run on: pinned to one with taskset, it steps its bank on the main thread
// alone. The same run with two threads named shows that the watch sees the
// helper, so a count of one is not a watch that missed it.
#include "thread_watch.h"

namespace {

struct PinCase {
    const char* name;
    bool pinned;
    const char* threads_setting;  // TARVELIN_THREADS; empty: the default
    int want_workers;  // beside the main thread
};

const PinCase pin_cases[] = {
    {"pinned_to_one_processor", true, "", 0},
    {"two_threads_named", false, "2", 1},
};

TEST(ProcessorsInUse, SetTheDefaultNumberOfThreads) {
    ASSERT_FALSE(e2e::taskset_path().empty()) << "taskset (util-linux) is needed";
    const std::string record = e2e::long_record(200000);
    for (const PinCase& c : pin_cases) {
        SCOPED_TRACE(c.name);
        e2e::TempDir work;
        e2e::write_file(work.path() / "long.txt", record);
        const std::vector<std::string> command =
            c.pinned ? e2e::on_one_processor(e2e::program_path()) : std::vector<std::string>{e2e::program_path()};
        // No interpolation; damping ratio 0.05; b 6.4; Smallwood; from 10 Hz
        // in 10 Hz bands: 2500 channels.
        const auto run = e2e::run_watching_threads(work.path(), command, "long.txt\n2\n1\n0.05\n6.4\n2\n10\n2\n10\n",
                                                   {{"TARVELIN_THREADS", c.threads_setting}});
        EXPECT_EQ(run.status, "0");
        EXPECT_EQ(run.most_workers, c.want_workers);
        if (!e2e::runtime_adds_threads) {
            EXPECT_EQ(run.most_threads, 1 + c.want_workers);
        }
        EXPECT_TRUE(std::filesystem::exists(work.path() / "srs.out"));
    }
}

}  // namespace
