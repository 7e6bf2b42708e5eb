#include "platform/console.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/format.h"

namespace tarvelin {

namespace {

int console_error = 0;

void note_console_failure()
{
    if (console_error == 0) console_error = errno != 0 ? errno : EIO;
}

}  // namespace

void print(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string s = vformat_text(fmt, args);
    va_end(args);
    errno = 0;
    if (std::fwrite(s.data(), 1, s.size(), stdout) != s.size()) note_console_failure();
}

bool flush_console()
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) note_console_failure();
    return console_error == 0;
}

int console_write_error()
{
    return console_error;
}

void guard_standard_streams()
{
#ifndef _WIN32
    // A stream that was closed would otherwise be taken by the next file the
    // program opens, and console text would land in a result file. /dev/null
    // opened against the stream's direction holds the place and makes every
    // use of it fail, so the failure is seen and reported.
    const int modes[3] = {O_WRONLY, O_RDONLY, O_RDONLY};
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int held = open("/dev/null", modes[fd]);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
#endif
}

bool read_token(std::FILE* in, std::string& token)
{
    flush_console();
    token.clear();
    int c;
    do {
        c = std::getc(in);
    } while (c != EOF && std::isspace(c));
    while (c != EOF && !std::isspace(c)) {
        token += static_cast<char>(c);
        c = std::getc(in);
    }
    if (c != EOF) std::ungetc(c, in);
    return !token.empty();
}

}  // namespace tarvelin
