#pragma once
#include <cstdint>

#include "engine/step_settings.h"
#include "input/record_store.h"
#include "input/sample_reader.h"

namespace tarvelin {

enum class ScanResult {
    ok,
    time_error,     // a time below the one before
    step_error,     // steps differ by more than 5 %
    count_error,    // fewer than two samples, or no usable time step
    read_error,     // the record could not be read to its end
    storage_error,  // the samples could not be kept (store.error says why)
};

// What the scan found, for the front end's messages.
struct ScanReport {
    ScanResult result = ScanResult::ok;
    double dtmin = 0.0;  // smallest and largest step, for the step error
    double dtmax = 0.0;
    int error = 0;  // errno of a read error
};

// Reads the whole record once, checks it, keeps every sample it counted in
// the store for the passes, and sets t_start, t_end, total_samples, dt and
// sr. Reading stops at a time that goes back. With threads above 1 a
// regular file is read ahead on a helper thread; the samples are the same.
ScanReport scan_time_history(SampleReader& input, RecordTiming& settings, RecordStore& store, int threads = 1);

// Sets t_start, t_end, total_samples, dt and sr from a record's sample count
// and its first and last times, the mean step being the span over the steps.
// False when they give no usable step (fewer than two samples, one time
// everywhere, or no finite step), settings then left as they were. Every
// reader of a record times it here, so the same samples give the same bits.
bool set_record_timing(RecordTiming& settings, std::uint32_t count, double first, double last);

// The same for a record whose rate is stated: sample k at k / rate s, dt
// 1 / rate and sr the rate itself. False when they give no usable step.
bool set_stated_timing(RecordTiming& settings, std::uint32_t count, double rate);

}  // namespace tarvelin
