#pragma once
#include <cstdio>
#include <cstring>

#include "platform/e4_text.h"

namespace tarvelin {

// One row of a result table, built in place and written with one call:
// literal text and "%W.4e" numbers, the same bytes print_to would write.
class RowText {
public:
    RowText& text(const char* literal)
    {
        const std::size_t n = std::strlen(literal);
        std::memcpy(buffer_ + length_, literal, n);
        length_ += n;
        return *this;
    }

    RowText& e4(double value, int width)
    {
        length_ += write_e4(buffer_ + length_, value, width);
        return *this;
    }

    void write_to(std::FILE* stream)
    {
        std::fwrite(buffer_, 1, length_, stream);
        length_ = 0;
    }

private:
    // Five numbers and their separators, with room to spare.
    char buffer_[8 * e4_text_capacity];
    std::size_t length_ = 0;
};

}  // namespace tarvelin
