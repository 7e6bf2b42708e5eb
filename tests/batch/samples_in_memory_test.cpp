// The spectra of samples in memory are tarvelin-batch's: the same record,
// read by tarvelin-batch with a stated rate and handed to the entry point
// as arrays, gives every number of spectrum.csv bit for bit, the fatigue
// damage and extreme response spectra's too.
#include "run_batch.h"

#include <bit>
#include <cstdint>
#include <map>

#include "run/spectra_from_samples.h"

namespace {

namespace fs = std::filesystem;
using batch_test::run_batch;
using batch_test::TempDir;
using e2e::read_file;
using e2e::write_file;
using namespace tarvelin;

constexpr double rate = 20000;
constexpr int samples = 3000;

// Three channels of decaying tones and a step, as rows of values.
std::vector<std::vector<double>> record_channels()
{
    std::vector<std::vector<double>> channels(3, std::vector<double>(samples));
    for (int k = 0; k < samples; ++k) {
        const double t = k / rate;
        channels[0][k] = std::exp(-t * 40) * std::sin(2 * M_PI * 500 * t) * 30;
        channels[1][k] = 0.5 * std::exp(-t * 60) * std::sin(2 * M_PI * 1900 * t) - 0.25;
        // A step from -0.5 to 7.125 after sample 1000, both values exact in binary.
        channels[2][k] = k > samples / 3 ? 7.125 : -0.5;
    }
    return channels;
}

// The values as a record of values alone, each printed with every digit so
// that the record read holds the very doubles.
std::string record_text(const std::vector<std::vector<double>>& channels)
{
    std::string text;
    // Large enough for a comma and a double printed with 17 significant digits.
    char field[40];
    for (int k = 0; k < samples; ++k) {
        for (std::size_t c = 0; c < channels.size(); ++c) {
            // 17 significant digits round-trip every double, so the batch parses the same values
            // as memory holds; there is no time field, hence --no-time-column, and every field but
            // a row's first is preceded by a comma.
            std::snprintf(field, sizeof field, "%s%.17g", c ? "," : "", channels[c][k]);
            text += field;
        }
        text += '\n';
    }
    return text;
}

// spectrum.csv as columns of numbers read back exactly.
std::map<std::string, std::vector<double>> read_table(const fs::path& file)
{
    std::istringstream lines(read_file(file));
    std::string line;
    // The first line holds the column names; the value in field c of a row goes to names.at(c),
    // which throws if a row has more fields than the header.
    std::getline(lines, line);
    std::vector<std::string> names;
    std::stringstream header(line);
    for (std::string name; std::getline(header, name, ',');) names.push_back(name);
    std::map<std::string, std::vector<double>> columns;
    while (std::getline(lines, line)) {
        std::stringstream row(line);
        std::string field;
        // strtod with no end pointer keeps whatever prefix parses and ignores the rest of the
        // field.
        for (std::size_t c = 0; std::getline(row, field, ','); ++c) columns[names.at(c)].push_back(std::strtod(field.c_str(), nullptr));
    }
    return columns;
}

// Compares bit patterns rather than using ==, so 0.0 against -0.0 fails while identical NaNs pass;
// an ASSERT here returns from this helper only, leaving the calling test to continue.
void expect_same_bits(const std::vector<double>& table, const std::vector<double>& memory, const std::string& what)
{
    ASSERT_EQ(table.size(), memory.size()) << what;
    for (std::size_t m = 0; m < table.size(); ++m)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(table[m]), std::bit_cast<std::uint64_t>(memory[m]))
            << what << " at row " << m << ": " << table[m] << " against " << memory[m];
}

// Pairs the command-line options given to the batch with the SpectraRequest expected to mean the
// same thing; name labels the test case.
struct Settings {
    const char* name;
    std::vector<std::string> options;
    SpectraRequest request;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const Settings& c, std::ostream* os) { *os << c.name; }

SpectraRequest all_spectra_request()
{
    SpectraRequest r;
    r.q = 10;
    r.b = 4;
    r.algorithm = Algorithm::kelly_richman;
    for (Spectrum s : all_spectra) r.spectra.add(s);
    return r;
}

SpectraRequest bandwidth_request()
{
    SpectraRequest r;
    r.start = 35;
    r.spacing = Spacing::constant_bandwidth;
    r.bandwidth = 75;
    r.stop = 7000;
    r.damp = 0.02;
    // No option sets threads, so the batch's run and this one may use different thread counts; the
    // comparison bit for bit therefore also checks that the result does not depend on the number
    // of threads.
    r.threads = 3;
    return r;
}

SpectraRequest octave_request()
{
    SpectraRequest r;
    r.octave_fraction = 3;
    r.start = 20.5;
    r.spectra.add(Spectrum::relvel);
    r.threads = 2;
    return r;
}

SpectraRequest fatigue_request()
{
    SpectraRequest r;
    r.b = 3.5;
    r.fds_k = 2.5e6;
    r.fds_c = 1e12;
    r.spectra.fds = true;
    r.spectra.ers = true;
    r.spectra.add(Spectrum::reldisp);
    r.threads = 2;
    return r;
}

SpectraRequest ers_alone_request()
{
    SpectraRequest r;
    r.octave_fraction = 6;
    r.spectra.ers = true;
    return r;
}

SpectraRequest listed_request()
{
    SpectraRequest r;
    r.frequencies = {12.5, 100, 101, 2000, 4999};
    r.spectra.add(Spectrum::pvss);
    return r;
}

class SamplesInMemory : public ::testing::TestWithParam<Settings> {};

TEST_P(SamplesInMemory, GiveTheBatchSpectrumTableBitForBit)
{
    const Settings& c = GetParam();
    const auto channels = record_channels();
    TempDir work;
    write_file(work.path() / "r.csv", record_text(channels));
    write_file(work.path() / "list.txt", "12.5\n100\n101\n2000\n4999\n");
    std::vector<std::string> args = {"--no-time-column", "--sample-rate=20000"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The record r.csv writes its channels under out/r/col1, col2 and so on.
    args.insert(args.end(), {"-o", "out", "r.csv"});
    const auto run = run_batch(work.path(), args);
    ASSERT_EQ(run.status, "0") << run.err;

    std::vector<SampleChannel> in_memory;
    // channels outlives spectra_from_samples, so the pointers taken here stay valid for the whole
    // call.
    for (const auto& channel : channels) in_memory.push_back({channel.data(), channel.size(), 1});
    SampleSpectra spectra;
    const PhaseOutcome outcome = spectra_from_samples(in_memory, rate, c.request, spectra);
    ASSERT_FALSE(failed(outcome)) << static_cast<int>(outcome.failure);
    ASSERT_EQ(spectra.channels.size(), channels.size());
    for (std::size_t k = 0; k < channels.size(); ++k) {
        // Folders are numbered from 1 while channels are indexed from 0.
        const std::string folder = "col" + std::to_string(k + 1);
        auto table = read_table(work.path() / "out" / "r" / folder / "spectrum.csv");
        const ChannelSpectra& got = spectra.channels[k];
        // One frequency column shared by every channel, compared against each channel's table.
        expect_same_bits(table["fn_hz"], spectra.fn, folder + " fn");
        const SpectrumPeaks& a = got.of(Spectrum::acceleration);
        expect_same_bits(table["pos_g"], a.pos, folder + " pos");
        expect_same_bits(table["neg_g"], a.neg, folder + " neg");
        expect_same_bits(table["abs_g"], got.abs, folder + " abs");
        expect_same_bits(table["t_pos_s"], a.t_pos, folder + " t_pos");
        expect_same_bits(table["t_neg_s"], a.t_neg, folder + " t_neg");
        expect_same_bits(table["fatigue"], got.fatigue, folder + " fatigue");
        for (Spectrum s : {Spectrum::pvss, Spectrum::reldisp, Spectrum::relvel}) {
            const std::string name = spectrum_name(s);
            const std::string unit = s == Spectrum::reldisp ? "m" : "m_s";
            // A spectrum's columns must appear in the table exactly when it was requested; reldisp
            // is in m and the others in m_s.
            ASSERT_EQ(table.count(name + "_pos_" + unit) == 1, c.request.spectra.has(s)) << name;
            if (!c.request.spectra.has(s)) continue;
            const SpectrumPeaks& p = got.of(s);
            expect_same_bits(table[name + "_pos_" + unit], p.pos, folder + " " + name + " pos");
            expect_same_bits(table[name + "_neg_" + unit], p.neg, folder + " " + name + " neg");
            expect_same_bits(table["t_" + name + "_pos_s"], p.t_pos, folder + " " + name + " t_pos");
            expect_same_bits(table["t_" + name + "_neg_s"], p.t_neg, folder + " " + name + " t_neg");
        }
        // As with the spectra, the fds and ers columns must exist if and only if they were
        // requested.
        ASSERT_EQ(table.count("fds") == 1, c.request.spectra.fds);
        if (c.request.spectra.fds) {
            expect_same_bits(table["fds"], got.fds, folder + " fds");
            expect_same_bits(table["fds_cycles"], got.fds_cycles, folder + " fds_cycles");
        }
        ASSERT_EQ(table.count("ers_pos_g") == 1, c.request.spectra.ers);
        if (c.request.spectra.ers) {
            expect_same_bits(table["ers_pos_g"], got.ers.pos, folder + " ers pos");
            expect_same_bits(table["ers_neg_g"], got.ers.neg, folder + " ers neg");
            expect_same_bits(table["t_ers_pos_s"], got.ers.t_pos, folder + " ers t_pos");
            expect_same_bits(table["t_ers_neg_s"], got.ers.t_neg, folder + " ers t_neg");
        }
        EXPECT_EQ(got.timing.samples, static_cast<std::uint64_t>(samples));
        // Computed by the same expression the spectra are expected to use, 2999 / 20000, because
        // EXPECT_EQ compares the doubles exactly.
        EXPECT_EQ(got.timing.t_end, (samples - 1) / rate);
    }
}

// Each case's name becomes the test's name, so it must consist of letters, digits and underscores
// only; the defaults case checks that an empty option list and a default SpectraRequest agree.
INSTANTIATE_TEST_SUITE_P(
    Settings, SamplesInMemory,
    ::testing::Values(
        Settings{"defaults", {}, SpectraRequest{}},
        Settings{"every_spectrum_q_b_kelly_richman",
                 {"--q=10", "--b=4", "--algorithm=kelly-richman", "--spectra=acceleration,pvss,reldisp,relvel"},
                 all_spectra_request()},
        Settings{"bandwidth_stop_threads", {"--start=35", "--bandwidth=75", "--stop=7000", "--damping=0.02"},
                 bandwidth_request()},
        Settings{"third_octave", {"--octave=3", "--start=20.5", "--spectra=relvel"}, octave_request()},
        Settings{"listed", {"--frequencies=list.txt", "--spectra=pvss"}, listed_request()},
        Settings{"fatigue_damage_and_extreme_response",
                 {"--b=3.5", "--fds-k=2.5e6", "--fds-c=1e12", "--spectra=acceleration,reldisp,fds,ers"},
                 fatigue_request()},
        Settings{"extreme_response_alone", {"--octave=6", "--spectra=ers"}, ers_alone_request()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
