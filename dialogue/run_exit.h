#pragma once
#include <string>

#include "run/phase_outcome.h"

namespace tarvelin {

// The one way a run ends early: console output is flushed, then the process
// exits with the status given.
[[noreturn]] void end_run(int status);

// The fatal ends of the record checks: the key prompt, one key, status 1.
[[noreturn]] void end_run_after_key();

// " Failed to ...: name" and status 1, for files the run cannot do without.
[[noreturn]] void end_run_on_file_failure(const char* what, const char* name);

// Ends the run with the dialogue's texts and status for a phase's failure;
// returns when there was none. record: the name the user typed, which the
// messages give when the failure is about the record itself. A starting
// frequency out of bounds is asked again, never ended on.
void end_run_if_failed(const PhaseOutcome& outcome, const std::string& record);

// " Error:  output file ... is the input file" and status 1.
[[noreturn]] void end_run_overwriting_input(const std::string& output);

// The status a run that got to its end exits with: its own, unless the
// console could not be written, which would otherwise pass unseen.
int finish_run(int status);

}  // namespace tarvelin
