/*
 * Chooses a directory for scratch files and opens a file there that disappears when closed. On
 * Windows this uses the delete-on-close flag. Elsewhere it uses O_TMPFILE, falling back to mkstemp
 * and an immediate unlink.
 */
#include "platform/temporary_file.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tarvelin {

std::string temporary_directory()
{
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    if (dir != nullptr && *dir != '\0') return dir;
    std::error_code ec;
    std::filesystem::path p = std::filesystem::temp_directory_path(ec);
    return ec ? std::string(".") : p.string();
}

#ifdef _WIN32
// Deleted by the system when closed, even if the program is killed.
std::FILE* open_unnamed_file(const std::string& dir)
{
    char name[MAX_PATH];
    // With 0 as its number, GetTempFileNameA creates an empty file under a unique name, which
    // CreateFileA then reopens for deletion on close. This API sets no errno, so EACCES is set
    // here.
    if (GetTempFileNameA(dir.c_str(), "trv", 0, name) == 0) {
        errno = EACCES;
        return nullptr;
    }
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // The name created above must not be left behind when the reopen fails.
        DeleteFileA(name);
        errno = EACCES;
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    return _fdopen(fd, "w+b");
}
#else
// No name ever appears in the directory where O_TMPFILE works; elsewhere
// the file is unlinked at once.
std::FILE* open_unnamed_file(const std::string& dir)
{
    int fd = -1;
#ifdef O_TMPFILE
    // Where the kernel or file system lacks O_TMPFILE, the call fails and control falls through to
    // mkstemp.
    fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        std::string pattern = dir + "/tarvelin-record-XXXXXX";
        fd = mkstemp(pattern.data());
        if (fd < 0) return nullptr;
        unlink(pattern.c_str());
    }
    std::FILE* f = fdopen(fd, "w+b");
    if (f == nullptr) {
        // errno is saved across close so the caller still sees why fdopen failed.
        int error = errno;
        close(fd);
        errno = error;
    }
    return f;
}
#endif

}  // namespace tarvelin
