#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tarvelin {

namespace {

#ifdef _WIN32
// No name in a Windows file system reaches a pipe that blocks its opener:
// what stat calls regular is opened as it is.
int open_regular(const std::string& path, bool& regular)
{
    struct _stat64 st;
    regular = _stat64(path.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
    return regular ? _open(path.c_str(), _O_RDONLY | _O_BINARY) : -1;
}
#else
// Opened without waiting (a named pipe with no writer would block an
// ordinary open for ever), then known by what was opened, so no name
// changed in between can bring a pipe back.
int open_regular(const std::string& path, bool& regular)
{
    regular = true;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    const bool known = fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        regular = !known;
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
#endif

}  // namespace

WholeFileRead read_regular_file(const std::string& path, std::string& text)
{
    bool regular = true;
    const int fd = open_regular(path, regular);
    if (fd < 0) return regular ? WholeFileRead::failed : WholeFileRead::not_regular;
#ifdef _WIN32
    std::FILE* in = _fdopen(fd, "rb");
#else
    std::FILE* in = fdopen(fd, "rb");
#endif
    if (in == nullptr) {
        close(fd);
        return WholeFileRead::failed;
    }
    std::string whole;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) whole.append(buffer, got);
    const bool read = std::ferror(in) == 0;
    std::fclose(in);
    if (!read) return WholeFileRead::failed;
    text = std::move(whole);
    return WholeFileRead::read;
}

bool read_whole_file(const std::string& path, std::string& text)
{
    return read_regular_file(path, text) == WholeFileRead::read;
}

}  // namespace tarvelin
