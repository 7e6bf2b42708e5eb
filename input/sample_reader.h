#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace tarvelin {

class ReadAhead;

// Results of read_sample, as formatted input reports them.
inline constexpr int sample_complete = 2;   // time and acceleration
inline constexpr int sample_time_only = 1;  // a time, then the end or a non-number
inline constexpr int sample_none = 0;       // the next token is not a number
inline constexpr int sample_end = -1;       // nothing left but whitespace

// The reader's read size. Larger chunks save no time once past the stream's
// own overheads, and each page of a buffer costs a fault when first touched.
inline constexpr std::size_t reader_chunk_size = 1 << 17;

// A time history stream read in large chunks. Memory is fixed whatever the
// record's length, and whatever the length of any one number in it.
struct SampleReader {
    std::FILE* stream = nullptr;
    std::vector<char> buffer;
    std::size_t pos = 0;
    std::size_t len = 0;
    bool at_eof = false;
    bool failed = false;  // a read error, not the end of the file
    int error = 0;        // its errno
    bool at_start = false;  // nothing read yet: a byte order mark may come
    bool stopped = false;   // met text that is not a number: the data ended there
    ReadAhead* ahead = nullptr;  // while set, chunks come from it, never from stream
};

// Opens a time history for reading ("rb"). A directory opens on some
// systems but holds no record, so it is refused like a missing file (errno
// EISDIR).
std::FILE* open_time_history(const std::string& name);

void attach_reader(SampleReader& reader, std::FILE* stream);
void close_reader(SampleReader& reader);

// Reads the next sample, time then acceleration, and returns one of the
// results above. Every reader of a time history takes 1 or 2 as a sample and
// stops at the first 0 or end. With result 1 the acceleration keeps the value
// it had.
int read_sample(SampleReader& reader, double& time, double& accel);

// Reads samples as read_sample does, one after another, into times and
// accels until max are read or read_sample would give no sample, and returns
// how many were read (0 once the record has ended). A lone time takes the
// acceleration before it: accel holds it coming in (the last read before
// this call) and the last one read going out.
int read_samples(SampleReader& reader, double* times, double* accels, int max, double& accel);

// The rule every reader shares: a time, with or without its acceleration,
// makes a sample; anything else ends the record.
inline bool holds_sample(int result)
{
    return result == sample_complete || result == sample_time_only;
}

}  // namespace tarvelin
