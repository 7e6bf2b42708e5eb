// The default number of records at once and of threads per record come from
// the processors tarvelin-batch may run on: pinned to one with taskset, it
// runs one record at a time on one thread beside the main thread, which only
// reports. The same run with two threads named shows that the watch sees an
// engine helper when there is one.
#include "run_batch.h"
#include "../e2e/thread_watch.h"

namespace {

struct PinCase {
    const char* name;
    bool pinned;
    const char* threads_setting;  // TARVELIN_THREADS; empty: the default
    std::vector<std::string> jobs;  // none: the default
    int want_workers;  // beside the main thread, which reports
};

const PinCase pin_cases[] = {
    {"pinned_to_one_processor", true, "", {}, 1},
    {"two_threads_named", false, "2", {"-j", "1"}, 2},
};

TEST(ProcessorsInUse, SetTheDefaultRecordsAndThreads) {
    ASSERT_FALSE(e2e::taskset_path().empty()) << "taskset (util-linux) is needed";
    const std::string record = e2e::long_record(200000);
    for (const PinCase& c : pin_cases) {
        SCOPED_TRACE(c.name);
        e2e::TempDir work;
        e2e::write_file(work.path() / "a.txt", record);
        e2e::write_file(work.path() / "b.txt", record);
        std::vector<std::string> args = c.jobs;
        for (const char* arg : {"--bandwidth=10", "a.txt", "b.txt"})
            args.push_back(arg);
        const std::vector<std::string> command =
            c.pinned ? e2e::on_one_processor(batch_test::batch_program(), args) : [&] {
                std::vector<std::string> words = {batch_test::batch_program()};
                words.insert(words.end(), args.begin(), args.end());
                return words;
            }();
        const auto run = e2e::run_watching_threads(work.path(), command, "", {{"TARVELIN_THREADS", c.threads_setting}});
        EXPECT_EQ(run.status, "0");
        EXPECT_EQ(run.most_workers, c.want_workers);
        if (!e2e::runtime_adds_threads) {
            EXPECT_EQ(run.most_threads, 1 + c.want_workers);
        }
        EXPECT_TRUE(std::filesystem::exists(work.path() / "a" / "srs.out"));
        EXPECT_TRUE(std::filesystem::exists(work.path() / "b" / "srs.out"));
    }
}

TEST(ProcessorsInUse, PinnedHelpGivesOneRecordAtOnce) {
    ASSERT_FALSE(e2e::taskset_path().empty()) << "taskset (util-linux) is needed";
    e2e::TempDir work;
    const auto run = e2e::run_watching_threads(work.path(), e2e::on_one_processor(batch_test::batch_program(), {"--help"}),
                                               "", {});
    ASSERT_EQ(run.status, "0");
    EXPECT_NE(run.output.find("records processed at once (default 1,"), std::string::npos) << run.output;
}

}  // namespace
