#pragma once
#include <string>

#include "engine/step_settings.h"

namespace tarvelin {

// The names a run's report and files give the record.
struct ReportNames {
    std::string input_name;
    std::string resampled_name;
    std::string input_unit;  // the record's acceleration unit when not G, which the report names
};

// One run's parameters: what the oscillators step with, the record's timing
// and the names its files give it. The front end fills the choices, the
// scan (or the resampler) the timing; every other module only reads them.
struct RunSettings : StepSettings, ReportNames {};

}  // namespace tarvelin
