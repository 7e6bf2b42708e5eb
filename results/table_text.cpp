/*
 * Turns a name into text that a UTF-8 format can hold. is_utf8 first walks the whole text with
 * sequence_length. Only when some byte fails does table_text walk it a second time, copying each
 * valid sequence, writing each stray byte as \xNN and doubling each backslash.
 */
#include "results/table_text.h"

#include <cstdio>

namespace tarvelin {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at text[i], 0 when there is none:
// no overlong form, no surrogate, nothing beyond U+10FFFF.
std::size_t sequence_length(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // These are the bounds for the second byte. They are narrowed below for the leads whose forms
    // would be overlong, a surrogate or beyond U+10FFFF. Any later bytes only need to be
    // continuation bytes.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid, so its lead byte is escaped and
    // nothing past the end is read.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (!is_continuation(byte(i + k))) return 0;
    return length;
}

bool is_utf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequence_length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace

std::string table_text(std::string_view text)
{
    // Valid text comes back unchanged, backslashes included.
    if (is_utf8(text)) return std::string(text);
    std::string shown;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequence_length(text, i);
        if (length == 0) {
            char escape[8];
            // For example, a lone byte 0xff becomes the four characters \xff, and the walk moves
            // on by one byte, so a valid sequence right after it is still kept.
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(text[i])));
            shown += escape;
            ++i;
            continue;
        }
        if (text[i] == '\\')
            shown += "\\\\";
        else
            shown.append(text, i, length);
        i += length;
    }
    return shown;
}

}  // namespace tarvelin
