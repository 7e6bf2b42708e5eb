// TARVELIN_THREADS: a positive decimal number and nothing else, or the
// machine's processor count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/thread_count.h"

using namespace tarvelin;

namespace {

struct CountCase {
    const char* setting;  // null: unset
    unsigned processors;
    int threads;
};

TEST(WorkerThreadCount, SettingOrProcessors)
{
    const CountCase cases[] = {
        {nullptr, 2, 2},
        {nullptr, 0, 1},  // the system does not know: one thread
        {nullptr, 4096, max_worker_threads},
        {"3", 2, 3},
        {"1", 8, 1},
        {"007", 2, 7},
        {"256", 2, 256},
        {"257", 2, max_worker_threads},
        {"99999999999999999999999", 2, max_worker_threads},
        // Anything but a positive decimal number is not a setting.
        {"", 2, 2},
        {"0", 2, 2},
        {"-1", 4, 4},
        {"+3", 2, 2},
        {" 3", 2, 2},
        {"3 ", 2, 2},
        {"3x", 2, 2},
        {"0x10", 2, 2},
        {"2.5", 2, 2},
        {"four", 2, 2},
    };
    for (const CountCase& c : cases)
        EXPECT_EQ(worker_thread_count(c.setting, c.processors), c.threads)
            << (c.setting ? '"' + std::string(c.setting) + '"' : std::string("unset")) << ", " << c.processors
            << " processors";
}

TEST(WorkerThreadCount, ReadsTheEnvironment)
{
    const char* before = std::getenv("TARVELIN_THREADS");
    const std::string saved = before ? before : "";
    setenv("TARVELIN_THREADS", "5", 1);
    EXPECT_EQ(worker_thread_count(), 5);
    setenv("TARVELIN_THREADS", "none", 1);
    EXPECT_GE(worker_thread_count(), 1);
    unsetenv("TARVELIN_THREADS");
    EXPECT_GE(worker_thread_count(), 1);
    if (before) setenv("TARVELIN_THREADS", saved.c_str(), 1);
}

}  // namespace
