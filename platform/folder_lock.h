#pragma once
#include <string>

#include "platform/sync.h"

namespace tarvelin {

// The hidden file in a result folder whose lock says which run writes there.
inline constexpr char folder_lock_name[] = ".tarvelin-lock";

// One writer per result folder, among threads and processes alike (other
// jobs of an array, a run started again while the first still goes, other
// machines on a shared file system). The lock is on a file inside the
// folder, so two names of one folder share it; it is the system's (flock on
// POSIX, an open without sharing on Windows), so a run killed outright
// never leaves it held. The file is removed by whoever holds the lock as it
// lets go, which a waiter notices and takes the lock again on the new one.
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() { release(); }

    // Creates the folder (and its parents) when missing, then waits until
    // no one else holds it. busy, when given, is called once, before the
    // wait, when another holds the lock. Returns 0, or the errno of what
    // failed. made: whether this call created the folder.
    int acquire(const std::string& folder, bool& made, void (*busy)() = nullptr);

    // Removes the lock file and lets the folder go; nothing to do when not
    // held.
    void release();

    // For a process about to end while another of its threads holds the
    // lock (an interrupted batch): the lock file removed now, if held, so
    // that the folder can go too, and the lock never released by that
    // thread, whose release waits for the process's end instead.
    void abandon();

private:
    Lock guard_;  // between release and abandon
    std::string path_;
    bool held_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace tarvelin
