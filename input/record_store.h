#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

namespace tarvelin {

// The samples of one record exactly as the scan read and checked them, kept
// in binary so that the passes use those samples and no others: the file may
// be a pipe that cannot be read twice, or change while the dialogue waits.
// The newest samples stay in a fixed memory buffer; older ones spill to an
// unnamed temporary file (in TMPDIR, else the system's temporary directory),
// so memory stays fixed whatever the record's length.
struct RecordStore {
    std::vector<double> pairs;  // time, acceleration, time, ...: the unspilled tail
    std::FILE* spill = nullptr;
    std::uint64_t spilled = 0;  // samples in the spill file
    std::uint64_t count = 0;    // samples in all
    int error = 0;              // errno of the temporary file's failure, 0 if none
};

// Samples held in memory before the buffer spills.
inline constexpr std::size_t store_buffer_samples = 1 << 16;

// Empties the store for a new record (and drops its temporary file).
void clear_store(RecordStore& store);
void close_store(RecordStore& store);

// Appends one sample; false when the temporary file cannot be created or
// written, with the reason in store.error.
bool store_sample(RecordStore& store, double time, double accel);

// Appends n samples, as n calls of store_sample would.
bool store_samples(RecordStore& store, const double* times, const double* accels, std::size_t n);

// Reads the stored samples back in order, a block at a time.
struct RecordCursor {
    std::uint64_t next = 0;
    std::vector<double> scratch;
};

// Starts reading from the first sample; false if the temporary file cannot
// be rewound.
bool rewind_store(RecordStore& store, RecordCursor& cursor);

// Fills times and accels with up to max samples; returns how many (0 at the
// end), or -1 when the temporary file cannot be read back, with the reason
// in store.error.
int read_store_block(RecordStore& store, RecordCursor& cursor, double* times, double* accels, int max);

}  // namespace tarvelin
