/*
 * Reads a file's bytes in binary mode, with no newline translation, into one string, and reports
 * whether both the open and the read succeeded.
 */
#include "results/whole_file.h"

#include <fstream>
#include <sstream>

namespace tarvelin {

bool read_whole_file(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream whole;
    whole << in.rdbuf();
    text = whole.str();
    return static_cast<bool>(in) || in.eof();
}

}  // namespace tarvelin
