#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/oscillator_bank.h"
#include "run/run_outcome.h"

namespace tarvelin {

struct RecordRun;

// A natural frequency of a list of one's own, with the line it came from
// so that an error can point at it.
struct ListedFrequency {
    double hz = 0.0;
    int line = 0;
};

// The frequencies of a list file, ascending, at most max_channels of them.
struct FrequencyList {
    std::string file;  // as given
    std::vector<ListedFrequency> entries;
};

// What a run's grid came out as, for the front end's warnings.
struct GridReport {
    int count = 0;
    bool stop_beyond_bound = false;  // the stop asked for lies above the grid's sr/8 bound
    double bound = 0.0;              // the last frequency the grid may reach for this record
};

// Checks each listed frequency against the bounds a starting frequency has
// for the record scanned; the failure names the first one outside them, by
// the list's file and line.
RunOutcome check_listed_frequencies(const RecordRun& run, const FrequencyList& list);

// Sets the bank's grid to the listed frequencies and their filter
// coefficients.
void prepare_listed_bank(const RecordRun& run, OscillatorBank& bank, const FrequencyList& list);

// Ends a grid built by prepare_bank at its last frequency not above stop
// (the first frequency is kept whatever the stop), and tells whether the
// stop lay beyond the grid's own end.
GridReport stop_grid(OscillatorBank& bank, std::optional<double> stop);

}  // namespace tarvelin
