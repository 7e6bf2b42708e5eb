/*
 * Names and writes the fatigue spectrum file. The name joins Q = 1/(2 damp) and b, each truncated
 * to a whole number, and marks b = 6.4 specially; rows go through RowText into the opened file.
 */
#include "results/fatigue_file.h"

#include <cmath>

#include "platform/format.h"

namespace tarvelin {

double amplification(double damp)
{
    // Example: damp 0.05 gives 10; damp 0 gives infinity, which the name writes as "inf".
    return 1 / (damp + damp);
}

std::string whole_part_text(double value)
{
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    double whole = std::trunc(value);
    // Values that fit a 32-bit integer go through %ld; larger ones go through %.0f, which is exact
    // because trunc already made them whole.
    if (whole >= -2147483648.0 && whole <= 2147483647.0) return format_text("%ld", static_cast<long>(whole));
    return format_text("%.0f", whole);
}

std::string fatigue_file_name(double damp, double b)
{
    // Example: damp 0.05 and b 6.4 give time_history_fatigue_Q10_b6p4.txt, since 6.4 truncates to
    // 6.
    std::string name = "time_history_fatigue_Q" + whole_part_text(amplification(damp)) + "_b" + whole_part_text(b);
    // Exact comparison: only the double that reading "6.4" gives is marked.
    if (b == 6.4) name += "p4";
    return name + ".txt";
}

FileError open_fatigue_file(const RunSettings& settings, OutputFile& file, OutputPlace& place)
{
    return create_output_file(file, place, fatigue_file_name(settings.damp, settings.b));
}

void write_fatigue_row(OutputFile& file, RowText& row, double fn, double fatigue_sum)
{
    row.text(" ").e4(fn, 14).text(" \t ").e4(fatigue_sum, 14).text(" \n").write_to(file.stream);
}

}  // namespace tarvelin
