#pragma once
#include <string>

#include "results/run_settings.h"
#include "results/output_file.h"
#include "results/row_text.h"

namespace tarvelin {

// The name's Q or b part: the value truncated toward zero, written as an
// integer ("inf" or "-inf" for an infinite value).
std::string whole_part_text(double value);

// time_history_fatigue_Q<Q part>_b<b part>[p4].txt, with Q = 1/(2 damp).
std::string fatigue_file_name(double damp, double b);

// Q as the fatigue file's name and the console show it: 1/(2 damp), formed
// from the damping ratio even when the user gave Q.
double amplification(double damp);

// Creates the fatigue spectrum file (empty until the rows).
FileError open_fatigue_file(const RunSettings& settings, OutputFile& file, OutputPlace& place);

// One row of the fatigue file, built in row.
void write_fatigue_row(OutputFile& file, RowText& row, double fn, double fatigue_sum);

}  // namespace tarvelin
