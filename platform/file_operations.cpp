#include "platform/file_operations.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvelin {

namespace {

#ifdef _WIN32
int open_untruncated_descriptor(const std::string& path)
{
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TEXT, _S_IREAD | _S_IWRITE);
}
int empty_descriptor(int fd)
{
    return _chsize(fd, 0);
}
#else
int open_untruncated_descriptor(const std::string& path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
}
// Only a regular file has contents to drop; a device such as /dev/null
// takes "w" as it is.
int empty_descriptor(int fd)
{
    struct stat st;
    if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) return 0;
    return ftruncate(fd, 0);
}
#endif

}  // namespace

std::FILE* open_untruncated(const std::string& path)
{
    const int fd = open_untruncated_descriptor(path);
    if (fd < 0) return nullptr;
    std::FILE* stream = fdopen(fd, "w");
    if (stream == nullptr) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

bool empty_file(std::FILE* stream)
{
    return empty_descriptor(fileno(stream)) == 0;
}

#ifdef _WIN32
bool flush_to_disk(const std::string& path)
{
    const int fd = _open(path.c_str(), _O_RDWR);
    if (fd < 0) return false;
    const bool flushed = _commit(fd) == 0;
    _close(fd);
    return flushed;
}
bool replace_file(const std::string& from, const std::string& to)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    errno = EACCES;
    return false;
}
void flush_folder(const std::string&) {}
#else
bool flush_to_disk(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = fsync(fd) == 0;
    const int error = errno;
    close(fd);
    errno = error;
    return flushed;
}
bool replace_file(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}
// The renames are in the folder's own entries: they last only once it is
// flushed too. A system that cannot flush a folder has nothing to flush.
void flush_folder(const std::string& dir)
{
    const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}
#endif

#ifdef _WIN32
bool second_name(const std::string& path, const std::string& also)
{
    return CreateHardLinkA(also.c_str(), path.c_str(), nullptr) != 0;
}
#else
// A link under a result name gets a second name itself, not its target's.
bool second_name(const std::string& path, const std::string& also)
{
    return link(path.c_str(), also.c_str()) == 0;
}
#endif

}  // namespace tarvelin
