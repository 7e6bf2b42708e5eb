#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "batch/options.h"
#include "results/run_json.h"

namespace tarvelin {

// What every record of a batch shares in its run.json: the program, the
// command line and the settings as the options gave them.
RunDescription describe_batch(const BatchOptions& options);

// The batch's description completed for one record once it is read: its
// absolute path, the size and digest of the bytes read and when its run
// started. Each channel adds its name and warnings.
RunDescription describe_record(const RunDescription& batch, const std::string& record, std::uint64_t size_bytes,
                               const std::string& sha256, const std::string& started_utc);

}  // namespace tarvelin
