#pragma once
#include "results/run_settings.h"
#include "engine/oscillator_bank.h"
#include "results/output_file.h"

namespace tarvelin {

// The spectrum files every run writes beside its fatigue file.
inline constexpr const char* report_file_name = "srs.out";    // the text report
inline constexpr const char* peak_file_name = "srs.txt";      // peak absolute response
inline constexpr const char* signed_file_name = "srs2.txt";   // peak positive and negative
inline constexpr const char* spectrum_file_names[] = {report_file_name, peak_file_name, signed_file_name};

// Head of the report: title, input name, damping, dt and sr.
void write_report_header(OutputFile& report, const RunSettings& settings);

// Channel m's peak absolute response: the larger of its positive peak and
// its negative peak's magnitude.
double peak_absolute(const OscillatorBank& bank, int m);

// Creates the peak and signed files, writes the report's summary and every
// row of the four result files, and closes them. Returns the first file that
// could not be created or written.
FileError write_result_files(const RunSettings& settings, const OscillatorBank& bank, OutputFile& report,
                             OutputFile& fatigue, OutputPlace& place);

}  // namespace tarvelin
