#include "results/spectrum_table.h"

#include <cstdio>
#include <string>

#include "results/shortest_number.h"
#include "results/spectrum_files.h"

namespace tarvelin {

namespace {

// neg_g keeps its sign, as srs.out shows it; abs_g is srs.txt's column.
void append_row(std::string& text, const OscillatorBank& bank, int m)
{
    const double values[] = {bank.fn[m],       bank.pos_srs[m],  bank.neg_srs[m],    peak_absolute(bank, m),
                             bank.pos_time[m], bank.neg_time[m], bank.fatigue_sum[m]};
    for (double value : values) {
        append_shortest(text, value);
        text += ',';
    }
    text.back() = '\n';
}

}  // namespace

FileError write_spectrum_table(OutputPlace& place, const OscillatorBank& bank)
{
    OutputFile table;
    FileError error = create_output_file(table, place, spectrum_table_name);
    if (error.kind != FileError::none) return error;
    std::string text = std::string(spectrum_table_header) + "\n";
    text.reserve(static_cast<std::size_t>(bank.channel_count) * 160);
    for (int m = 0; m < bank.channel_count; ++m) append_row(text, bank, m);
    std::fwrite(text.data(), 1, text.size(), table.stream);
    return close_output_file(table);
}

}  // namespace tarvelin
