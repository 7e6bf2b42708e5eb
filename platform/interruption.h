#pragma once
#include <string>

namespace tarvelin {

// A closed pipe or a file-size limit would otherwise end the process at
// once, with records half written; ignored, each is an ordinary failed
// write (EPIPE, EFBIG) that the console or the record reports. Where the
// system has no such signals there is nothing to do.
void ignore_write_signals();

// From now on SIGINT, SIGTERM and SIGHUP (where the system has them) only
// note their number, for the batch to remove its temporaries before it
// ends. A signal the process was started ignoring (nohup, a background
// job) stays ignored.
void catch_interruptions();

// The first interrupting signal caught so far; 0 while none has been.
int interruption();

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
std::string signal_name(int number);

// Flushes standard output and error and ends the process at once with the
// status a shell reports for the signal, 128 + its number, without waiting
// for threads that are mid-record.
[[noreturn]] void end_interrupted(int number);

}  // namespace tarvelin
