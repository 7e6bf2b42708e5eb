// Reading one record, the interactive program's way (scan_time_history over
// the sample reader, alone and with a helper reading the file ahead) against
// tarvelin-batch's strict reader, both keeping
// every sample in a record store as a run does: the median wall time of
// each over alternating repetitions, and their ratio.
//
//     record_reading_bench RECORD [REPETITIONS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "input/scan_time_history.h"
#include "input/strict_record.h"

using namespace tarvelin;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both read from the page cache, the file having been read once before.
double time_scan(const char* record, std::uint64_t& samples, int threads = 1)
{
    RecordStore store;
    SampleReader reader;
    RecordTiming settings;
    const auto start = Clock::now();
    attach_reader(reader, open_time_history(record));
    const ScanReport report = scan_time_history(reader, settings, store, threads);
    close_reader(reader);
    const double took = seconds_since(start);
    samples = report.result == ScanResult::ok ? store.count : 0;
    close_store(store);
    return took;
}

double time_strict(const char* record, std::uint64_t& samples)
{
    std::vector<RecordStore> stores;
    const auto start = Clock::now();
    std::FILE* stream = open_time_history(record);
    const StrictRecord found = read_strict_record(stream, {}, stores);
    std::fclose(stream);
    const double took = seconds_since(start);
    samples = found.problem.kind == RecordProblemKind::none ? found.count : 0;
    for (RecordStore& store : stores) close_store(store);
    return took;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: record_reading_bench RECORD [REPETITIONS]\n");
        return 2;
    }
    const int reps = argc > 2 ? std::atoi(argv[2]) : 7;
    std::uint64_t scanned = 0, strict = 0, ahead = 0;
    time_scan(argv[1], scanned);  // warms the page cache
    std::vector<double> scan_times, strict_times, ahead_times;
    for (int rep = 0; rep < reps; ++rep) {
        // Alternating, so drift in the machine's load falls on both.
        if (rep % 2 == 0) {
            scan_times.push_back(time_scan(argv[1], scanned));
            ahead_times.push_back(time_scan(argv[1], ahead, 2));
            strict_times.push_back(time_strict(argv[1], strict));
        } else {
            strict_times.push_back(time_strict(argv[1], strict));
            ahead_times.push_back(time_scan(argv[1], ahead, 2));
            scan_times.push_back(time_scan(argv[1], scanned));
        }
    }
    if (scanned == 0 || scanned != strict || scanned != ahead) {
        std::fprintf(stderr, "the readers disagree: %llu and %llu samples\n",
                     static_cast<unsigned long long>(scanned), static_cast<unsigned long long>(strict));
        return 1;
    }
    const double a = median(scan_times), b = median(strict_times), c = median(ahead_times);
    std::printf("reading %llu samples: interactive reader %.3f s (read ahead on a second thread %.3f s), "
                "strict reader %.3f s, strict x %.3f\n",
                static_cast<unsigned long long>(scanned), a, c, b, b / a);
    return 0;
}
