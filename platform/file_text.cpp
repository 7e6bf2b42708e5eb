/*
 * Formats the arguments with vformat_text into a string and writes its bytes in one fwrite to the
 * stream.
 */
#include "platform/file_text.h"

#include <cstdarg>
#include <string>

#include "platform/format.h"

namespace tarvelin {

void print_to(std::FILE* stream, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string s = vformat_text(fmt, args);
    va_end(args);
    std::fwrite(s.data(), 1, s.size(), stream);
}

}  // namespace tarvelin
