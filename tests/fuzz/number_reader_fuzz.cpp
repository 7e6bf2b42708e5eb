// The time history's number reader on arbitrary bytes, against the slow
// model: the longest number at the start of the bytes and its value, from
// the whole text and taken in pieces, then every sample of the bytes read as
// a stream, one at a time and a block at a time.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "input/number_text.h"
#include "input/sample_reader.h"
#include "number_model.h"

using namespace tarvelin;

namespace {

// The reader fills a buffer of this size at a time. Whitespace in front of
// the bytes moves a buffer boundary into them, so numbers cut by a refill
// are read too.
constexpr std::size_t reader_chunk = reader_chunk_size;

void check_match_at_start(const char* p, std::size_t size)
{
    std::string_view bytes(p, size);
    std::size_t expected = model::longest_number(bytes);
    FUZZ_CHECK(match_number(p, p + size) == expected);
    if (expected == 0) return;
    double want = 0.0, got = 0.0;
    bool finite = model::value_of(bytes.substr(0, expected), want);
    FUZZ_CHECK(convert_number(p, expected, got) == finite);
    if (finite) FUZZ_CHECK(model::same_double(got, want));
}

// The same number taken a piece at a time, as the reader meets a long one
// across refills; the piece size comes from the last byte.
void check_scan_in_pieces(const char* p, std::size_t size)
{
    std::string_view bytes(p, size);
    std::size_t expected = model::longest_number(bytes);
    std::size_t piece = size > 0 ? 1 + static_cast<unsigned char>(p[size - 1]) % 8 : 1;
    NumberScan scan;
    std::size_t taken = 0;
    while (taken < size) {
        std::size_t end = std::min(size, taken + piece);
        taken += scan_number(scan, p + taken, p + end);
        if (taken < end) break;
    }
    FUZZ_CHECK(scan.pending <= 2);
    FUZZ_CHECK(taken - scan.pending == expected);
    FUZZ_CHECK(scan.matched == (expected > 0));
    if (expected == 0) return;
    double want = 0.0, got = 0.0;
    bool finite = model::value_of(bytes.substr(0, expected), want);
    FUZZ_CHECK(convert_scanned(scan, got) == finite);
    if (finite) FUZZ_CHECK(model::same_double(got, want));
}

// The stream the reader sees: the bytes, after some whitespace when the
// first byte asks for a refill inside them (one input in 32: skipping a
// buffer of blanks is slow).
std::vector<char> stream_text(const char* p, std::size_t size)
{
    std::vector<char> text;
    if (size > 0 && (p[0] & 31) == 1) {
        std::size_t cut = static_cast<unsigned char>(p[size / 2]) % (size + 1);
        text.assign(reader_chunk - cut, ' ');
    }
    text.insert(text.end(), p, p + size);
    return text;
}

// One reader for every input, as a run keeps one for its record: its buffer
// is made once. Attached to a stream over text; rest is where the model
// starts reading the same text.
SampleReader& reader_over(std::vector<char>& text, std::string_view& rest)
{
    static SampleReader reader;
    std::FILE* stream = text.empty() ? std::tmpfile() : fmemopen(text.data(), text.size(), "rb");
    FUZZ_CHECK(stream != nullptr);
    attach_reader(reader, stream);
    rest = std::string_view(text.data(), text.size());
    model::skip_byte_order_mark(rest);
    return reader;
}

void check_samples(const char* p, std::size_t size)
{
    std::vector<char> text = stream_text(p, size);
    std::string_view rest;
    SampleReader& reader = reader_over(text, rest);
    double time = -1.0, accel = -2.0, model_time = -1.0, model_accel = -2.0;
    for (int ends_seen = 0; ends_seen < 2;) {
        int want = model::read_sample(rest, model_time, model_accel);
        int got = read_sample(reader, time, accel);
        FUZZ_CHECK(got == want);
        FUZZ_CHECK(model::same_double(time, model_time));
        FUZZ_CHECK(model::same_double(accel, model_accel));
        // A stop is read twice: the token that stopped it stays unread.
        if (got == sample_none || got == sample_end) ++ends_seen;
    }
    FUZZ_CHECK(!reader.failed);
    close_reader(reader);
}

// The same stream read a block of samples at a time, as the scan reads it;
// the block's size comes from the first byte.
void check_sample_blocks(const char* p, std::size_t size)
{
    std::vector<char> text = stream_text(p, size);
    std::string_view rest;
    SampleReader& reader = reader_over(text, rest);
    const int max = size > 0 ? 1 + static_cast<unsigned char>(p[0]) % 16 : 1;
    double times[16], accels[16];
    double accel = -2.0, model_time = -1.0, model_accel = -2.0;
    for (int n; (n = read_samples(reader, times, accels, max, accel)) > 0;) {
        for (int i = 0; i < n; ++i) {
            FUZZ_CHECK(holds_sample(model::read_sample(rest, model_time, model_accel)));
            FUZZ_CHECK(model::same_double(times[i], model_time));
            FUZZ_CHECK(model::same_double(accels[i], model_accel));
        }
        FUZZ_CHECK(model::same_double(accel, model_accel));
    }
    FUZZ_CHECK(!holds_sample(model::read_sample(rest, model_time, model_accel)));
    FUZZ_CHECK(!reader.failed);
    close_reader(reader);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* p = reinterpret_cast<const char*>(data);
    check_match_at_start(p, size);
    check_scan_in_pieces(p, size);
    check_samples(p, size);
    check_sample_blocks(p, size);
    return 0;
}
