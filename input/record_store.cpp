/*
 * Keeps a record's samples as interleaved time and acceleration doubles in a memory buffer,
 * writing the whole buffer to an unnamed temporary file each time it fills. The order of use is
 * clear_store, then store_sample or store_samples, then rewind_store and repeated read_store_block
 * calls. Reading returns the samples in file order first and the memory tail after them. Every
 * failure leaves an errno value in store.error.
 */
#include "input/record_store.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/temporary_file.h"

namespace tarvelin {

namespace {

// Callers zero errno before the failing call, so EIO stands in when that call set none.
bool fail(RecordStore& store)
{
    store.error = errno != 0 ? errno : EIO;
    return false;
}

// The file is opened only at the first spill, and each spill appends the whole buffer and empties
// it.
bool spill_buffer(RecordStore& store)
{
    if (store.spill == nullptr) {
        errno = 0;
        store.spill = open_unnamed_file(temporary_directory());
        if (store.spill == nullptr) return fail(store);
    }
    errno = 0;
    if (std::fwrite(store.pairs.data(), sizeof(double), store.pairs.size(), store.spill) != store.pairs.size())
        return fail(store);
    store.spilled += store.pairs.size() / 2;
    store.pairs.clear();
    return true;
}

}  // namespace

void close_store(RecordStore& store)
{
    if (store.spill != nullptr) std::fclose(store.spill);
    store.spill = nullptr;
    store.pairs.clear();
    store.spilled = store.count = 0;
    store.error = 0;
}

void clear_store(RecordStore& store)
{
    close_store(store);
    // Reserving a full buffer means push_back never reallocates until the buffer spills.
    store.pairs.reserve(2 * store_buffer_samples);
}

bool store_sample(RecordStore& store, double time, double accel)
{
    return store_samples(store, &time, &accel, 1);
}

bool store_samples(RecordStore& store, const double* times, const double* accels, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        // It spills only when exactly full: 100000 samples into an empty store take 65536, spill,
        // then take 34464.
        if (store.pairs.size() == 2 * store_buffer_samples && !spill_buffer(store)) return false;
        const std::size_t room = store_buffer_samples - store.pairs.size() / 2;
        const std::size_t take = n - i < room ? n - i : room;
        for (std::size_t k = i; k < i + take; ++k) {
            store.pairs.push_back(times[k]);
            store.pairs.push_back(accels[k]);
        }
        store.count += take;
        i += take;
    }
    return true;
}

bool rewind_store(RecordStore& store, RecordCursor& cursor)
{
    cursor.next = 0;
    // Without a spill file every sample is read from pairs, so there is nothing to rewind.
    if (store.spill == nullptr) return true;
    errno = 0;
    // Flushes what is still buffered before the file is read back.
    if (std::fflush(store.spill) != 0 || std::fseek(store.spill, 0, SEEK_SET) != 0) return fail(store);
    return true;
}

namespace {

// One stretch of samples that lies wholly in the file or wholly in memory.
int read_stretch(RecordStore& store, RecordCursor& cursor, double* times, double* accels, int max)
{
    const std::uint64_t left = store.count - cursor.next;
    int n = static_cast<int>(left < static_cast<std::uint64_t>(max) ? left : max);
    const double* pairs;
    // A stretch stops where the file ends: with spilled 65536, next 65000 and max 4096, it reads
    // 536 from the file.
    if (cursor.next < store.spilled) {
        const std::uint64_t in_file = store.spilled - cursor.next;
        if (in_file < static_cast<std::uint64_t>(n)) n = static_cast<int>(in_file);
        cursor.scratch.resize(2 * static_cast<std::size_t>(n));
        errno = 0;
        if (std::fread(cursor.scratch.data(), sizeof(double), cursor.scratch.size(), store.spill) !=
            cursor.scratch.size()) {
            if (errno == 0) errno = EIO;  // the file was cut short under us
            fail(store);
            return -1;
        }
        pairs = cursor.scratch.data();
    } else {
        // The tail's first sample is sample spilled, two doubles per sample.
        pairs = store.pairs.data() + 2 * (cursor.next - store.spilled);
    }
    for (int i = 0; i < n; ++i) {
        times[i] = pairs[2 * i];
        accels[i] = pairs[2 * i + 1];
    }
    cursor.next += static_cast<std::uint64_t>(n);
    return n;
}

}  // namespace

int read_store_block(RecordStore& store, RecordCursor& cursor, double* times, double* accels, int max)
{
    int filled = 0;
    // Stretches are joined so one block can cross from file to memory; a stretch of 0 means the
    // end.
    while (filled < max) {
        int n = read_stretch(store, cursor, times + filled, accels + filled, max - filled);
        if (n < 0) return -1;
        if (n == 0) break;
        filled += n;
    }
    return filled;
}

}  // namespace tarvelin
