#pragma once
#include <string>
#include <vector>

#include "batch/options.h"
#include "results/run_json.h"
#include "run/record_phases.h"

namespace tarvelin {

// What every record of a batch shares in its run.json: the program, the
// command line and the settings as the options gave them.
RunDescription describe_batch(const BatchOptions& options);

// The batch's description completed for one record once its results are
// computed: the record's absolute path, the size and digest of the bytes
// its run read, when it started and what it warned of.
RunDescription describe_record(const RunDescription& batch, const std::string& record, RecordRun& run,
                               const std::string& started_utc, const std::vector<std::string>& warnings);

}  // namespace tarvelin
