#pragma once
#include <string>

#include "engine/spectra.h"
#include "engine/fatigue_damage.h"
#include "engine/oscillator_bank.h"
#include "results/output_file.h"
#include "results/coverage_check.h"
#include "results/requirement_check.h"

namespace tarvelin {

// The spectrum as a table with a header, for programs rather than people:
// one row per natural frequency, every value in its shortest exact form.
inline constexpr const char* spectrum_table_name = "spectrum.csv";

// spectrum.csv's columns, by the names its header gives them, for the writer
// below and the campaign's report, which reads the tables back.
namespace spectrum_column {
inline constexpr const char* fn_hz = "fn_hz";
inline constexpr const char* pos_g = "pos_g";
inline constexpr const char* neg_g = "neg_g";
inline constexpr const char* abs_g = "abs_g";
inline constexpr const char* t_pos_s = "t_pos_s";
inline constexpr const char* t_neg_s = "t_neg_s";
inline constexpr const char* fatigue = "fatigue";
inline constexpr const char* requirement_g = "requirement_g";
inline constexpr const char* margin_db = "margin_db";
inline constexpr const char* fds = "fds";
inline constexpr const char* fds_cycles = "fds_cycles";
inline constexpr const char* ers_pos_g = "ers_pos_g";
inline constexpr const char* ers_neg_g = "ers_neg_g";
inline constexpr const char* t_ers_pos_s = "t_ers_pos_s";
inline constexpr const char* t_ers_neg_s = "t_ers_neg_s";
inline constexpr const char* fds_test = "fds_test";
inline constexpr const char* damage_ratio = "damage_ratio";
inline constexpr const char* ers_test_g = "ers_test_g";
inline constexpr const char* ers_ratio = "ers_ratio";
// The columns every table begins with, in order.
inline constexpr const char* acceleration[] = {fn_hz, pos_g, neg_g, abs_g, t_pos_s, t_neg_s, fatigue};
}  // namespace spectrum_column

enum class PeakSign { positive, negative };

// A relative spectrum's peak column, "<name>_pos_<unit>" or
// "<name>_neg_<unit>" with the unit m or m_s (m/s): "pvss_pos_m_s".
std::string relative_peak_column(Spectrum s, PeakSign sign);

// The column of the time of that peak: "t_<name>_pos_s", "t_<name>_neg_s".
std::string relative_time_column(Spectrum s, PeakSign sign);

// Creates spectrum.csv in the place (staged with the record's other
// files), writes every channel's row and closes it. Each relative spectrum
// chosen adds its four columns after the acceleration's, in the order pvss,
// reldisp, relvel: its positive and negative peaks, then their times. The
// fatigue damage spectrum (given when spectra has fds) adds fds and
// fds_cycles, the extreme response spectrum ers_pos_g, ers_neg_g,
// t_ers_pos_s and t_ers_neg_s. A random test's coverage (with both) adds
// fds_test, damage_ratio, ers_test_g and ers_ratio. A requirement's check
// adds requirement_g and margin_db last, empty outside its range.
FileError write_spectrum_table(OutputPlace& place, const OscillatorBank& bank, const SpectrumSet& spectra,
                               const RequirementCheck* check = nullptr, const FatigueDamageSpectrum* fds = nullptr,
                               const CoverageCheck* coverage = nullptr);

}  // namespace tarvelin
