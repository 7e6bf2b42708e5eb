#pragma once
#include "engine/oscillator_bank.h"
#include "results/output_file.h"

namespace tarvelin {

// The spectrum as a table with a header, for programs rather than people:
// one row per natural frequency, every value in its shortest exact form.
inline constexpr const char* spectrum_table_name = "spectrum.csv";
inline constexpr const char* spectrum_table_header = "fn_hz,pos_g,neg_g,abs_g,t_pos_s,t_neg_s,fatigue";

// Creates spectrum.csv in the place (staged with the record's other
// files), writes every channel's row and closes it.
FileError write_spectrum_table(OutputPlace& place, const OscillatorBank& bank);

}  // namespace tarvelin
