#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "engine/oscillator_bank.h"
#include "input/record_store.h"
#include "input/resample_time_history.h"

// The answers an interactive run would be given, the same for every record
// of a batch; each is checked before any record starts.
struct RecordSettings {
    double damp = 0.05;
    double b = 6.4;
    int algorithm = 2;  // the dialogue's answer: 1 = Kelly-Richman, 2 = Smallwood
    double start = 10.0;  // starting frequency (Hz)
    long spacing = 1;     // 1 = 1/12 octave, 2 = constant bandwidth
    double bandwidth = 0.0;
    bool resample = false;
    double resample_rate = 0.0;
};

// What a record needs while it runs. One worker keeps it from record to
// record, so the large parts are allocated once: the bank at the first
// record, the resampling buffers (64 MB of address space, paid for only as
// far as a record fills them) at the first record that is resampled.
struct RecordWork {
    std::unique_ptr<OscillatorBank> bank;
    std::unique_ptr<ResampleBuffers> buffers;
    RecordStore store;
};

// Where a front end can watch a running record: its sample count once the
// scan has it, and how many of them the primary pass has stepped.
struct RecordProgress {
    std::atomic<std::uint64_t> samples_total{0};
    std::atomic<std::uint64_t> samples_done{0};
};

enum class RecordFailure {
    none,
    cannot_open,        // file: the record or its resampled copy
    output_is_record,   // file: the result that reaches an input
    cannot_make_folder,
    cannot_create,
    cannot_write,
    too_many_points,    // the resampling rate
    time_error,
    step_error,         // low, high: dtmin, dtmax
    count_error,
    read_error,
    storage_error,
    damping_out_of_range,
    start_not_below,    // high: a quarter of the sample rate
    start_not_above,    // low: the lowest starting frequency taken
    out_of_memory,
};

// How a record ended, for the front end's summary or error line.
struct RecordOutcome {
    RecordFailure failure = RecordFailure::none;
    std::string file;
    std::error_code error;  // the system's reason, when there is one
    double low = 0.0;
    double high = 0.0;
    int channel_count = 0;  // on success: the grid, and where the spectrum peaks
    double peak = 0.0;
    double peak_fn = 0.0;
};

// The interactive run on one record without its questions: the same checks
// in the same order and, in `folder` (created if missing), the same result
// files byte for byte. srs.out names the record as given here. A record
// that fails leaves none of the result files it created. The engine gets
// `threads` workers; progress, when given, is kept up to date. Never
// prints, prompts or exits.
RecordOutcome run_record(const std::string& record, const std::string& folder, const RecordSettings& settings,
                         RecordWork& work, int threads, RecordProgress* progress);

// <name>_resampled.txt, name being the record's file name without its
// extension.
std::string resampled_file_name(const std::string& record);
