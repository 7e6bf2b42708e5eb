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

}  // namespace tarvelin
