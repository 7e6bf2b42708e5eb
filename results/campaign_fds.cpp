/*
 * Sums fatigue damage spectra over a campaign's events. read_event turns one event folder's
 * spectrum.csv and run.json into an EventSpectrum. campaign_fds_text checks each event against the
 * first, adds occurrences times its fds and cycles per natural frequency, and writes the sums as
 * CSV. The first event that cannot be read or matched stops the whole sum, with a message naming
 * its folder.
 */
#include "results/campaign_fds.h"

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/whole_file.h"
#include "results/csv_table.h"
#include "results/shortest_number.h"

namespace tarvelin {

namespace {

namespace fs = std::filesystem;

// Index m of each vector is the same natural frequency. settings is used only to compare events
// with each other.
struct EventSpectrum {
    std::vector<double> fn, fds, cycles;
    std::string settings;  // K, C, b and damping as run.json gives them
};

// Accepts only text that strtod consumes whole: "" and "1.5x" are both refused.
bool number_of(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size();
}

std::string read_event(const std::string& dir, const LifeEvent& event, EventSpectrum& spectrum)
{
    const fs::path folder = fs::path(dir) / event.folder;
    std::string table;
    if (!read_whole_file((folder / "spectrum.csv").string(), table))
        return event.folder + ": no spectrum.csv to read";
    const std::vector<std::vector<std::string>> rows = csv_rows(table);
    if (rows.empty()) return event.folder + ": spectrum.csv is empty";
    // Columns are found by name in the header row, so their order in the file does not matter; -1
    // means absent.
    int fn = -1, fds = -1, cycles = -1;
    for (std::size_t i = 0; i < rows[0].size(); ++i) {
        if (rows[0][i] == "fn_hz") fn = static_cast<int>(i);
        if (rows[0][i] == "fds") fds = static_cast<int>(i);
        if (rows[0][i] == "fds_cycles") cycles = static_cast<int>(i);
    }
    if (fn < 0 || fds < 0 || cycles < 0) return event.folder + ": spectrum.csv has no fds (run with --spectra=...,fds)";
    for (std::size_t r = 1; r < rows.size(); ++r) {
        double values[3];
        const int columns[3] = {fn, fds, cycles};
        for (int c = 0; c < 3; ++c)
            if (static_cast<std::size_t>(columns[c]) >= rows[r].size() ||
                !number_of(rows[r][static_cast<std::size_t>(columns[c])], values[c]))
                return event.folder + ": spectrum.csv line " + std::to_string(r + 1) + " is not a row of numbers";
        spectrum.fn.push_back(values[0]);
        spectrum.fds.push_back(values[1]);
        spectrum.cycles.push_back(values[2]);
    }
    std::string document;
    if (!read_whole_file((folder / "run.json").string(), document)) return event.folder + ": no run.json to read";
    // With no callback and exceptions off, bad JSON gives a discarded value, which fails the
    // is_object check below.
    const nlohmann::json parsed = nlohmann::json::parse(document, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("settings")) return event.folder + ": run.json does not parse";
    const nlohmann::json& settings = parsed["settings"];
    // A missing key dumps as null, so two events match only when each setting is equal or absent
    // in both.
    spectrum.settings = settings.value("fds", nlohmann::json()).dump() + " damping " +
                        settings.value("damping_ratio", nlohmann::json()).dump();
    return {};
}

}  // namespace

std::string campaign_fds_text(const std::string& dir, const std::vector<LifeEvent>& events, std::string& text)
{
    std::vector<double> fn, damage, cycles;
    std::string settings;
    for (std::size_t e = 0; e < events.size(); ++e) {
        EventSpectrum spectrum;
        const std::string error = read_event(dir, events[e], spectrum);
        if (!error.empty()) return error;
        if (e == 0) {
            fn = spectrum.fn;
            damage.assign(fn.size(), 0.0);
            cycles.assign(fn.size(), 0.0);
            settings = spectrum.settings;
        } else if (spectrum.fn != fn) {
            return events[e].folder + ": its natural frequencies are not " + events[0].folder + "'s";
        } else if (spectrum.settings != settings) {
            return events[e].folder + ": its K, C, b or damping (" + spectrum.settings + ") are not " +
                   events[0].folder + "'s (" + settings + ")";
        }
        for (std::size_t m = 0; m < fn.size(); ++m) {
            // An event with occurrences 3 and fds 2e-6 at a frequency adds 6e-6 to that
            // frequency's damage.
            damage[m] += events[e].occurrences * spectrum.fds[m];
            cycles[m] += events[e].occurrences * spectrum.cycles[m];
        }
    }
    // With no events, the table is the header line alone.
    text = "fn_hz,fds,fds_cycles\n";
    for (std::size_t m = 0; m < fn.size(); ++m) {
        append_shortest(text, fn[m]);
        text += ',';
        append_shortest(text, damage[m]);
        text += ',';
        append_shortest(text, cycles[m]);
        text += '\n';
    }
    return {};
}

}  // namespace tarvelin
