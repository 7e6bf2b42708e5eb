#pragma once
#include "batch/options.h"

namespace tarvelin {

// Runs every record, options.jobs at a time or as many as the open-file
// limit leaves room for (records_at_once), the engine's engine_threads
// shared among the records running at once. One line per record, in the
// order given, as each is known: the summary on standard output (unless
// quiet), or the failure on standard error; on a terminal a progress line
// too. Returns the exit status: 1 when a record failed or a result could
// not be written; else 3 when a record's spectrum fails its requirement;
// else 0.
inline constexpr int requirement_failed_status = 3;
int run_batch(const BatchOptions& options, int engine_threads);

}  // namespace tarvelin
