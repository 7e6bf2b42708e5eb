// One writer per result folder: a second holder waits for the first, and
// finds the lock again when the first removed its file, or the whole
// folder, as it let go.
#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace tarvelin {
namespace {

namespace fs = std::filesystem;

std::atomic<int> busy_calls{0};
void note_busy() { ++busy_calls; }

fs::path fresh_folder()
{
    std::string pattern = (fs::temp_directory_path() / "tarvelin_lock_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

TEST(FolderLock, SecondHolderWaitsAndEachLeavesNothing)
{
    for (const bool remove_folder : {false, true}) {
        const fs::path root = fresh_folder();
        ASSERT_FALSE(root.empty());
        const fs::path folder = root / "record";
        busy_calls = 0;
        FolderLock first;
        bool made = false;
        ASSERT_EQ(first.acquire(folder.string(), made), 0);
        EXPECT_TRUE(made);
        EXPECT_TRUE(fs::exists(folder / folder_lock_name));

        std::atomic<bool> second_held{false};
        bool second_made = false;
        FolderLock second;
        std::thread waiter([&] {
            if (second.acquire(folder.string(), second_made, note_busy) == 0) second_held = true;
        });
        while (busy_calls == 0) std::this_thread::yield();
        EXPECT_FALSE(second_held);
        // A failed record that made its folder removes it as it lets go:
        // here before the lock goes, so the waiter surely finds it gone.
        if (remove_folder) {
            fs::remove(folder / folder_lock_name);
            fs::remove(folder);
        }
        first.release();
        waiter.join();
        EXPECT_TRUE(second_held);
        EXPECT_EQ(second_made, remove_folder);
        EXPECT_TRUE(fs::exists(folder / folder_lock_name)) << "the lock is on a file others find";
        EXPECT_EQ(busy_calls, 1);

        // The third comes after: no wait, no word.
        second.release();
        FolderLock third;
        ASSERT_EQ(third.acquire(folder.string(), made, note_busy), 0);
        EXPECT_EQ(busy_calls, 1);
        third.release();
        EXPECT_TRUE(fs::is_empty(folder));
        fs::remove_all(root);
    }
}

}  // namespace
}  // namespace tarvelin
