#include "platform/folder_lock.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvelin {

namespace {

namespace fs = std::filesystem;

// Creates the folder when missing. Returns 0 or the errno of the failure.
int make_folder(const std::string& folder, bool& made)
{
    std::error_code ec;
    if (fs::create_directories(folder, ec)) made = true;
    if (!ec) return 0;
    return ec.category() == std::generic_category() || ec.category() == std::system_category() ? ec.value() : EIO;
}

}  // namespace

#ifdef _WIN32

// Opened without sharing, the file is the lock: a second open fails until
// the first handle closes, which removes the file too (delete on close),
// even when the process is killed. Waiting is trying again a moment later.
int FolderLock::acquire(const std::string& folder, bool& made, void (*busy)())
{
    release();
    made = false;
    const std::string path = (fs::path(folder) / folder_lock_name).string();
    bool told = false;
    for (;;) {
        const int error = make_folder(folder, made);
        if (error != 0) return error;
        HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            Hold hold(guard_);
            path_ = path;
            handle_ = handle;
            held_ = true;
            return 0;
        }
        const DWORD why = GetLastError();
        if (why == ERROR_PATH_NOT_FOUND) continue;  // the folder removed by the holder before
        // Held by another, or removed by its holder and not yet gone.
        if (why != ERROR_SHARING_VIOLATION && why != ERROR_ACCESS_DENIED) return EACCES;
        if (busy && !told) busy();
        told = true;
        Sleep(10);
    }
}

void FolderLock::release()
{
    Hold hold(guard_);
    if (!held_) return;
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    held_ = false;
}

// The handle closed removes the file; this run's temporaries are closed by
// then, so nothing more of it reaches the folder.
void FolderLock::abandon()
{
    guard_.lock();
    if (held_) CloseHandle(static_cast<HANDLE>(handle_));
    held_ = false;
}

#else

namespace {

bool same_file_still(int fd, const std::string& path)
{
    struct stat held {};
    struct stat named {};
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

// flock rather than fcntl's locks: those belong to the process, so two
// records of one run would not exclude each other and closing any
// descriptor of the file would drop them; flock's belong to the open file
// and go with the process however it ends.
int FolderLock::acquire(const std::string& folder, bool& made, void (*busy)())
{
    release();
    made = false;
    const std::string path = (fs::path(folder) / folder_lock_name).string();
    bool told = false;
    for (;;) {
        int error = make_folder(folder, made);
        if (error != 0) return error;
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0 && errno == ENOENT) continue;  // the folder removed by the holder before
        if (fd < 0) return errno;
        int locked = flock(fd, LOCK_EX | LOCK_NB);
        if (locked != 0 && errno == EWOULDBLOCK) {
            if (busy && !told) busy();
            told = true;
            do locked = flock(fd, LOCK_EX);
            while (locked != 0 && errno == EINTR);
        }
        if (locked != 0) {
            error = errno;
            close(fd);
            return error;
        }
        // The holder before removed the file as it let go: this lock is on
        // a file no one else will find. The folder may have gone with it.
        if (same_file_still(fd, path)) {
            Hold hold(guard_);
            path_ = path;
            fd_ = fd;
            held_ = true;
            return 0;
        }
        close(fd);
    }
}

void FolderLock::release()
{
    Hold hold(guard_);
    if (!held_) return;
    unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
    held_ = false;
}

// Held until the process ends, the file gone: a waiter that wakes then finds
// it gone and takes the lock on a new one.
void FolderLock::abandon()
{
    guard_.lock();
    if (held_) unlink(path_.c_str());
}

#endif

}  // namespace tarvelin
