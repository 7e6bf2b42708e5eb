#pragma once
#include "common/spectra.h"
#include "engine/oscillator_bank.h"
#include "results/output_file.h"
#include "results/requirement_check.h"

namespace tarvelin {

// The spectrum as a table with a header, for programs rather than people:
// one row per natural frequency, every value in its shortest exact form.
inline constexpr const char* spectrum_table_name = "spectrum.csv";
inline constexpr const char* spectrum_table_header = "fn_hz,pos_g,neg_g,abs_g,t_pos_s,t_neg_s,fatigue";

// Creates spectrum.csv in the place (staged with the record's other
// files), writes every channel's row and closes it. Each relative spectrum
// chosen adds its four columns after the acceleration's, in the order pvss,
// reldisp, relvel: <name>_pos_<unit>, <name>_neg_<unit>, t_<name>_pos_s and
// t_<name>_neg_s, the unit m or m_s (m/s). A requirement's check adds
// requirement_g and margin_db last, empty outside its range.
FileError write_spectrum_table(OutputPlace& place, const OscillatorBank& bank, const SpectrumSet& spectra,
                               const RequirementCheck* check = nullptr);

}  // namespace tarvelin
