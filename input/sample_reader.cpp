#include "input/sample_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "input/number_text.h"
#include "input/plain_number.h"
#include "platform/worker_pool.h"

namespace tarvelin {

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool read_first_bytes(SampleReader& r);

// Moves the unread bytes to the front and reads more behind them. At most the
// two characters that may yet turn out to end a number stay unread, so the
// buffer never needs to grow. False when nothing more could be read.
bool refill(SampleReader& r)
{
    if (r.at_start) return read_first_bytes(r);
    if (r.at_eof) return false;
    std::size_t unread = r.len - r.pos;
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
    if (r.len >= 3 && std::memcmp(r.buffer.data(), "\xEF\xBB\xBF", 3) == 0) r.pos = 3;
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

// Texts shorter than this are parsed on one thread: waking a second costs
// more than it saves.
constexpr std::size_t parallel_bytes = std::size_t{1} << 15;

// The plain numbers of [p, end), appended to out, where end is whitespace
// or lies before the buffer's end (so that no number is cut there). Returns
// where it stopped: end, or the first token the plain path does not take.
const char* take_plain_numbers(const char* p, const char* end, const char* buffer_end, std::vector<double>& out)
{
    for (;;) {
        while (p < end && is_space(*p)) ++p;
        if (p == end) return p;
        double v;
        const std::size_t n = read_spaced_plain_number(p, buffer_end, v);
        if (n == 0) return p;
        out.push_back(v);
        p += n;
    }
}

// Where the second half starts: at seam bytes in, or the middle, moved on
// to whitespace; end when the text is not worth halving.
const char* seam_of(const char* begin, const char* end, const ReadAhead& ahead)
{
    const std::size_t size = static_cast<std::size_t>(end - begin);
    std::size_t at = ahead.seam;
    if (at == 0) at = ahead.threads > 1 && size >= parallel_bytes ? size / 2 : size;
    const char* seam = begin + std::min(at, size);
    while (seam < end && !is_space(*seam)) ++seam;
    return seam;
}

// Parses the unread text up to its last whitespace into ahead.values and
// moves the reader past what it took. False when it took no value: the
// next token is then read_sample's, from where the reader stands.
bool read_ahead(SampleReader& r, ReadAhead& ahead)
{
    ahead.values.clear();
    ahead.next = 0;
    if (r.stopped) return false;
    if (r.pos == r.len && !refill(r)) return false;
    const char* begin = r.buffer.data() + r.pos;
    const char* buffer_end = r.buffer.data() + r.len;
    const char* end = buffer_end;
    while (end > begin && !is_space(end[-1])) --end;
    if (end == begin) return false;
    --end;  // the last whitespace: every number before it ends by it

    const char* seam = seam_of(begin, end, ahead);
    const char* stops[2] = {end, end};
    ahead.second_half.clear();
    const auto parse_half = [&](int k) {
        stops[k] = k == 0 ? take_plain_numbers(begin, seam, buffer_end, ahead.values)
                          : take_plain_numbers(seam, end, buffer_end, ahead.second_half);
    };
    if (seam == end || ahead.threads < 2) {
        parse_half(0);
        if (seam != end) parse_half(1);
    } else {
        int team = 1;
        run_together(
            2, [&](int n) { team = n; },
            [&](int k) {
                if (k == 0) parse_half(0);
                if (k == 1 || team == 1) parse_half(1);
            });
    }
    // The second half counts only when the first was taken whole.
    const char* stop = stops[0];
    if (seam != end && stop == seam) {
        ahead.values.insert(ahead.values.end(), ahead.second_half.begin(), ahead.second_half.end());
        stop = stops[1];
    }
    r.pos = static_cast<std::size_t>(stop - r.buffer.data());
    ahead.one_by_one = stop != end;
    return !ahead.values.empty();
}

// The next value, as read_value gives it.
Value next_value(SampleReader& r, ReadAhead& ahead, double& value)
{
    if (ahead.next == ahead.values.size() && (ahead.one_by_one || !read_ahead(r, ahead))) {
        ahead.one_by_one = false;
        return read_value(r, value);
    }
    value = ahead.values[ahead.next++];
    return Value::number;
}

}  // namespace

std::FILE* open_time_history(const std::string& name)
{
    std::FILE* stream = std::fopen(name.c_str(), "rb");
    struct stat st;
    if (stream && fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode)) {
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
    reader.ahead.values.clear();
    reader.ahead.next = 0;
    reader.ahead.one_by_one = false;
}

void close_reader(SampleReader& reader)
{
    if (reader.stream) std::fclose(reader.stream);
    reader.stream = nullptr;
}

int read_sample_ahead(SampleReader& reader, double& time, double& accel)
{
    ReadAhead& ahead = reader.ahead;
    if (reader.stopped) return sample_none;
    double t;
    Value first = next_value(reader, ahead, t);
    if (first == Value::end) return sample_end;
    if (first == Value::not_number) return sample_none;
    time = t;
    double a;
    if (next_value(reader, ahead, a) != Value::number) return sample_time_only;
    accel = a;
    return sample_complete;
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

}  // namespace tarvelin
