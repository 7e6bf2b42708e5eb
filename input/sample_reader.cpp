#include "input/sample_reader.h"

#include <cerrno>
#include <cstring>

#include "input/number_text.h"
#include "input/plain_number.h"
#include "input/read_ahead.h"
#include "platform/file_identity.h"

namespace tarvelin {

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool read_first_bytes(SampleReader& r);

// The next chunk from the helper reading ahead, the unread bytes (two at
// most, below) put just before it.
bool take_chunk_read_ahead(SampleReader& r, std::size_t unread)
{
    bool failed = false;
    int error = 0;
    const std::size_t got = r.ahead->take(r.buffer, r.pos, unread, failed, error);
    r.pos = read_ahead_room - unread;
    r.len = read_ahead_room + got;
    if (got == 0) {
        r.at_eof = true;
        r.failed = failed;
        r.error = error;
    }
    return got > 0;
}

// Moves the unread bytes to the front and reads more behind them. At most the
// two characters that may yet turn out to end a number stay unread, so the
// buffer never needs to grow. False when nothing more could be read.
bool refill(SampleReader& r)
{
    if (r.at_start) return read_first_bytes(r);
    if (r.at_eof) return false;
    std::size_t unread = r.len - r.pos;
    if (r.ahead != nullptr) return take_chunk_read_ahead(r, unread);
    if (r.pos > 0 && unread > 0) std::memmove(r.buffer.data(), r.buffer.data() + r.pos, unread);
    r.pos = 0;
    r.len = unread;
    errno = 0;
    std::size_t got = std::fread(r.buffer.data() + r.len, 1, r.buffer.size() - r.len, r.stream);
    r.len += got;
    if (got == 0) {
        r.at_eof = true;
        r.failed = std::ferror(r.stream) != 0;
        r.error = errno;
    }
    return got > 0;
}

// Editors and spreadsheets on Windows start a text file with a UTF-8 byte
// order mark, which is no part of the record. Only the very first bytes of
// the stream can be one; elsewhere those bytes end the data like any other
// text.
bool read_first_bytes(SampleReader& r)
{
    r.at_start = false;
    bool got = refill(r);  // fread stops short only at the end or on an error
    if (r.len - r.pos >= 3 && std::memcmp(r.buffer.data() + r.pos, "\xEF\xBB\xBF", 3) == 0) r.pos += 3;
    return got;
}

// Skips whitespace; false at the end of the input.
bool skip_space(SampleReader& r)
{
    for (;;) {
        while (r.pos < r.len && is_space(r.buffer[r.pos])) ++r.pos;
        if (r.pos < r.len) return true;
        if (!refill(r)) return false;
    }
}

// A plain number, taken only when whitespace follows it inside the buffer.
std::size_t read_spaced_plain_number(const char* p, const char* end, double& value)
{
    double v;
    const std::size_t n = read_plain_number(p, end, v);
    if (n == 0 || !is_space(p[n])) return 0;
    value = v;
    return n;
}

enum class Value { number, not_number, end };

// Any number at pos, of any length and across any number of refills: each
// character is taken as it comes, and only those after the longest number so
// far (two at most, as in "1e+") wait in the buffer to be read again.
Value read_any_number(SampleReader& r, double& value)
{
    NumberScan scan;
    std::size_t taken = r.pos;
    for (;;) {
        taken += scan_number(scan, r.buffer.data() + taken, r.buffer.data() + r.len);
        r.pos = taken - scan.pending;
        if (taken < r.len || !refill(r)) break;
        taken = r.pos + scan.pending;
    }
    if (scan.matched && convert_scanned(scan, value)) return Value::number;
    // A number too large for a double is taken from the buffer all the same,
    // so the reader, not the buffer, remembers where the data ended.
    r.stopped = true;
    return Value::not_number;
}

Value read_value(SampleReader& r, double& value)
{
    if (!skip_space(r)) return Value::end;
    if (std::size_t n = read_spaced_plain_number(r.buffer.data() + r.pos, r.buffer.data() + r.len, value)) {
        r.pos += n;
        return Value::number;
    }
    return read_any_number(r, value);
}

// Room left in the buffer for a usual line to be read whole without a
// refill; with less, lines take the general path, which refills.
constexpr std::ptrdiff_t plain_line_room = 128;

// The usual line, two plain numbers each followed by whitespace, read with
// the buffer's bounds held in registers rather than in the reader. False,
// with the reader untouched, for anything else: the general path then reads
// the same bytes by the same rules.
bool read_plain_line(SampleReader& r, double& time, double& accel)
{
    const char* p = r.buffer.data() + r.pos;
    const char* const end = r.buffer.data() + r.len;
    if (r.stopped || end - p < plain_line_room) return false;
    while (p < end && is_space(*p)) ++p;
    if (p == end) return false;
    double t;
    std::size_t n = read_spaced_plain_number(p, end, t);
    if (n == 0) return false;
    p += n;
    while (p < end && is_space(*p)) ++p;
    if (p == end) return false;
    double a;
    n = read_spaced_plain_number(p, end, a);
    if (n == 0) return false;
    r.pos = static_cast<std::size_t>(p + n - r.buffer.data());
    time = t;
    accel = a;
    return true;
}

}  // namespace

std::FILE* open_time_history(const std::string& name)
{
    std::FILE* stream = std::fopen(name.c_str(), "rb");
    if (stream_is_directory(stream)) {
        std::fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    return stream;
}

void attach_reader(SampleReader& reader, std::FILE* stream)
{
    reader.stream = stream;
    if (reader.buffer.size() < reader_chunk_size) reader.buffer.resize(reader_chunk_size);
    reader.pos = reader.len = 0;
    reader.at_eof = reader.failed = false;
    reader.error = 0;
    reader.at_start = true;
    reader.stopped = false;
}

void close_reader(SampleReader& reader)
{
    if (reader.stream) std::fclose(reader.stream);
    reader.stream = nullptr;
}

int read_sample(SampleReader& reader, double& time, double& accel)
{
    if (reader.stopped) return sample_none;
    double t;
    Value first = read_value(reader, t);
    if (first == Value::end) return sample_end;
    if (first == Value::not_number) return sample_none;
    time = t;
    double a;
    if (read_value(reader, a) != Value::number) return sample_time_only;
    accel = a;
    return sample_complete;
}

int read_samples(SampleReader& reader, double* times, double* accels, int max, double& accel)
{
    int n = 0;
    while (n < max) {
        if (!read_plain_line(reader, times[n], accels[n])) {
            if (!holds_sample(read_sample(reader, times[n], accel))) break;
            accels[n] = accel;
        }
        accel = accels[n];
        ++n;
    }
    return n;
}

}  // namespace tarvelin
