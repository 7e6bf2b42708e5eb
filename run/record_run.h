#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/record_outcome.h"
#include "engine/oscillator_bank.h"
#include "input/record_store.h"
#include "input/resample_time_history.h"
#include "platform/folder_lock.h"
#include "results/run_json.h"
#include "run/record_phases.h"
#include "run/record_choices.h"

namespace tarvelin {

// What a record needs while it runs. One worker keeps it from record to
// record, so the large parts are allocated once: the bank at the first
// record. Resampling holds a fixed window of samples, whatever the record's
// length.
struct RecordBuffers {
    std::unique_ptr<OscillatorBank> bank;
    RecordStore resampled;                    // a resampled channel's samples, read back from its copy
    std::vector<RecordStore> channel_stores;  // one per channel of the record running
};

// Where a front end can watch a running record: its sample count once the
// scan has it, and how many of them the primary pass has stepped.
struct RecordProgress {
    std::atomic<std::uint64_t> samples_total{0};
    std::atomic<std::uint64_t> samples_done{0};
    // The record's hold on its folder while it runs, for an interruption
    // to let go of as the process ends.
    FolderLock folder_lock;
};

// Where a record's results go, known before it runs, from the one source
// its run uses too: its folders (the record's, then each channel's when it
// has several) and every file its run writes, replaces or removes in them.
// The channels come from the record's first lines, read ahead only when it
// is a regular file: a pipe cannot be read twice, and a record whose
// channels cannot be known gives its own folder alone.
// Every file a record's run writes in each of its result folders, by
// name: the classic files, the tables, the fatigue file and, when
// resampling, the resampled copy.
std::vector<std::string> result_file_names(const RecordChoices& settings, const std::string& record);

struct ResultPlaces {
    std::vector<std::string> folders;
    std::vector<std::string> files;
};
ResultPlaces result_places(const std::string& record, const std::string& folder, const RecordChoices& settings);

// A channel's folder name: its header name with letters, digits, '-', '_'
// and '.' kept and anything else made '_', or col<K> for column K when it
// has no name.
std::string channel_folder_name(const RecordChannel& channel);

// What a front end lends a record's run: the words of a failure, which the
// failed.json a failed record leaves carries (none without), and points a
// test can stop the run at, where timing alone could never find them.
struct RecordHooks {
    std::string (*failure_message)(const std::string& record, const RecordOutcome& outcome) = nullptr;
    // Every channel's set written, before the renames (temporaries: the
    // list the staged files are on, when there is one).
    void (*staged)(TemporaryFiles* temporaries) = nullptr;
    void (*mid_commit)() = nullptr;   // the first channel's set renamed, the others not yet
    void (*folder_busy)() = nullptr;  // the folder found held by another run, before the wait
};

// The interactive run on one record without its questions, the record read
// strictly (see input/strict_record.h) and once whatever its channels, and
// for a record the interactive program accepts, the same result files byte
// for byte in `folder` (created if missing); with several value columns,
// each channel's in folder/<channel name>. srs.out names the record as given here. The files
// are written under temporary names and renamed into place only once all
// are written: a record that fails leaves the earlier results as they were
// and none of its temporaries, which are also listed in `temporaries` when
// given. folder_made: the folder was made for this record before it ran, so
// a failure removes it as one the run made. Once the record is read, and
// before anything in its folder is touched, the run takes the folder's lock
// (see platform/folder_lock.h; progress's, when given), waiting for any
// other run writing there, and holds it until its results are in place or
// gone. The engine gets `threads` workers; progress, when given, is kept
// up to date. With a description, spectrum.csv and run.json (the
// description completed for this record) join the set. Never prints,
// prompts or exits.
RecordOutcome run_record(const std::string& record, const std::string& folder, const RecordChoices& settings,
                         RecordBuffers& work, int threads, RecordProgress* progress,
                         TemporaryFiles* temporaries = nullptr, bool folder_made = false,
                         const RunDescription* description = nullptr, const RecordHooks& hooks = {});

}  // namespace tarvelin
