#include "input/scan_time_history.h"

#include <cmath>
#include <cstdint>

#include "input/read_ahead.h"
#include "platform/worker_pool.h"

namespace tarvelin {

namespace {

// The samples are read a block at a time, checked in order, and stored
// together.
constexpr int scan_block_samples = 512;

ScanReport finding(ScanResult result)
{
    ScanReport report;
    report.result = result;
    return report;
}

ScanReport scan_samples(SampleReader& input, RecordTiming& settings, RecordStore& store)
{
    clear_store(store);
    std::uint32_t count = 0;
    double dtmin = +1e90;
    double dtmax = -1e90;
    double previous = 0.0;
    // A lone time keeps the acceleration before it, as the pass takes it.
    double accel = 0.0;
    double times[scan_block_samples];
    double accels[scan_block_samples];
    int n;
    while ((n = read_samples(input, times, accels, scan_block_samples, accel)) > 0) {
        for (int i = 0; i < n; ++i) {
            const double time = times[i];
            if (count == 0) {
                settings.t_start = time;
            } else {
                if (time < previous) {
                    // What came before it is kept, as the samples arrive.
                    if (!store_samples(store, times, accels, std::size_t(i)))
                        return finding(ScanResult::storage_error);
                    return finding(ScanResult::time_error);
                }
                double step = time - previous;
                if (step < dtmin) dtmin = step;
                if (step > dtmax) dtmax = step;
            }
            previous = time;
            ++count;
        }
        if (!store_samples(store, times, accels, std::size_t(n))) return finding(ScanResult::storage_error);
    }
    if (input.failed) {
        ScanReport report = finding(ScanResult::read_error);
        report.error = input.error;
        return report;
    }

    // The step rule is tested first; with fewer than two samples dtmin and
    // dtmax keep their starting values, which pass it.
    if (dtmin < 0.95 * dtmax) {
        ScanReport report = finding(ScanResult::step_error);
        report.dtmin = dtmin;
        report.dtmax = dtmax;
        return report;
    }
    if (!set_record_timing(settings, count, settings.t_start, previous)) return finding(ScanResult::count_error);
    return finding(ScanResult::ok);
}

}  // namespace

bool set_record_timing(RecordTiming& settings, std::uint32_t count, double first, double last)
{
    double dt = count > 1 ? (last - first) / (count - 1) : 0.0;
    double sr = 1 / dt;
    // Equal times everywhere give dt 0; extreme times can give no finite step.
    if (count < 2 || dt == 0 || !std::isfinite(dt) || !std::isfinite(sr)) return false;
    settings.t_start = first;
    settings.total_samples = count;
    settings.t_end = last;
    settings.dt = dt;
    settings.sr = sr;
    return true;
}

bool set_stated_timing(RecordTiming& settings, std::uint32_t count, double rate)
{
    const double dt = 1 / rate;
    const double last = count > 1 ? static_cast<double>(count - 1) / rate : 0.0;
    if (count < 2 || !(dt > 0) || !std::isfinite(dt) || !std::isfinite(last) || !std::isfinite(rate)) return false;
    settings.t_start = 0.0;
    settings.total_samples = count;
    settings.t_end = last;
    settings.dt = dt;
    settings.sr = rate;
    return true;
}

ScanReport scan_time_history(SampleReader& input, RecordTiming& settings, RecordStore& store, int threads)
{
    if (threads < 2 || input.ahead != nullptr || !may_read_ahead(input.stream))
        return scan_samples(input, settings, store);
    ReadAhead ahead(input.stream, reader_chunk_size);
    ScanReport report;
    run_together(
        2, [&](int team) { input.ahead = team > 1 ? &ahead : nullptr; },
        [&](int k) {
            if (k == 1) {
                ahead.read_chunks();
                return;
            }
            // However the scan ends, the helper stops with it.
            struct StopReading {
                ReadAhead& ahead;
                ~StopReading() { ahead.stop(); }
            } stop{ahead};
            report = scan_samples(input, settings, store);
        });
    input.ahead = nullptr;
    return report;
}

}  // namespace tarvelin
