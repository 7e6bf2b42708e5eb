#pragma once
#include <cstddef>

namespace tarvelin {

// Descriptors one running record may hold at once. Of its files (the
// record, its resampled copy, the report, the fatigue file, both spectrum
// files, the record store's spill file, directory handles) no more than 4
// are open together today: alone, with the 3 standard streams, a record
// needs `ulimit -n 7`, resampled and spilling or not. The rest is room for
// a result set written under temporary names and renamed into place.
inline constexpr long descriptors_per_record = 8;

// Descriptors kept for the process itself beyond those open when the batch
// starts: files the C library and the system's processor queries open, a
// terminal or pipe a front end may come to hold.
inline constexpr long descriptors_for_the_process = 5;

// How many of `jobs` records may run at once when new descriptors must stay
// below `limit` and `in_use` of those are open already: at least 1, and
// `jobs` when limit is negative (no limit).
long records_within(long jobs, long limit, long in_use);

// The same with the process's own soft limit on open files and the
// descriptors open now.
long records_at_once(long jobs);

}  // namespace tarvelin
