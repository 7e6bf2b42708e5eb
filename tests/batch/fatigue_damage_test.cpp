// The fatigue damage and extreme response spectra through the whole batch:
// against a slow model of the response (the exact solution for an input
// that runs in a straight line between samples, stepped in long double)
// counted by the slow rainflow counter; against the closed form of a steady
// sine; and the same bytes for any number of threads.
#include "run_batch.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "../common/exact_relative_response.h"
#include "../common/slow_rainflow.h"

namespace {

namespace fs = std::filesystem;
using batch_test::run_batch;
using batch_test::TempDir;

// Standard gravity in m/s^2: it turns responses in m/s^2 into G for the ERS checks, and input in G
// into m/s^2 in the closed forms.
const double g = 9.80665;

// One column of values a line, for --no-time-column.
std::string record_text(const std::vector<double>& a)
{
    // Printed with %.17g, each double reads back as the same double, so the batch and the slow
    // model step through identical samples.
    std::string text;
    char line[40];
    for (double v : a) {
        std::snprintf(line, sizeof line, "%.17g\n", v);
        text += line;
    }
    return text;
}

// spectrum.csv's columns by their header names.
std::map<std::string, std::vector<double>> read_table(const fs::path& file, std::string* header = nullptr)
{
    // Columns are keyed by header name, and each row's fields are taken in header order. An empty
    // field becomes NaN, so every column keeps one entry per row. Indexing the map by a name the
    // file lacks gives an empty vector, which the size checks catch.
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    if (header) *header = line;
    std::vector<std::string> names;
    std::istringstream head(line);
    for (std::string name; std::getline(head, name, ',');) names.push_back(name);
    std::map<std::string, std::vector<double>> columns;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        for (const std::string& name : names) {
            std::getline(fields, field, ',');
            columns[name].push_back(field.empty() ? NAN : std::stod(field));
        }
    }
    return columns;
}

std::string frequency_file(const std::vector<double>& fns)
{
    // std::to_string prints six decimals, so 249.9 is written as 249.900000, which reads back as
    // the same double as the literal.
    std::string text;
    for (double f : fns) text += std::to_string(f) + "\n";
    return text;
}

// A busy record: a few sines and white noise, 3000 samples.
std::vector<double> busy_record(double rate)
{
    // The fixed seed makes the noise, and so the record, the same on every call. This lets the
    // thread test compare bytes and lets the tests share one record.
    std::mt19937_64 random(2031);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<double> a(3000);
    for (std::size_t k = 0; k < a.size(); ++k) {
        const double t = static_cast<double>(k) / rate;
        a[k] = 1.5 * std::sin(2 * M_PI * 9.0 * t) + 0.7 * std::sin(2 * M_PI * 61.0 * t + 1) +
               0.4 * std::sin(2 * M_PI * 233.0 * t + 2) + noise(random);
    }
    return a;
}

}  // namespace

TEST(FatigueDamage, WholeSpectrumAgreesWithTheSlowModel)
{
    // k and c are the FDS K and C, matching --fds-k=1000 and --fds-c=2. No damping option is
    // passed, so agreement relies on the batch also using zeta = 0.05.
    const double rate = 1000, dt = 1 / rate, zeta = 0.05, k = 1000, c = 2;
    // Up to the highest a grid may reach, below a quarter of the rate, clear
    // of the frequencies whose ring-down ends exactly on a step.
    const std::vector<double> fns = {7, 13, 47, 131, 241, 249.9};
    const std::vector<double> a = busy_record(rate);
    TempDir dir;
    e2e::write_file(dir.path() / "busy.txt", record_text(a));
    e2e::write_file(dir.path() / "fn.txt", frequency_file(fns));
    // At b = 0 each cycle contributes (K S)^0 = 1, so the damage must equal the cycle count over C
    // exactly. This is checked below, alongside the two nonzero exponents.
    for (double b : {0.0, 4.0, 6.4}) {
        SCOPED_TRACE(testing::Message() << "b = " << b);
        char b_text[32];
        // %g prints 0, 4 and 6.4 without trailing zeros.
        std::snprintf(b_text, sizeof b_text, "--b=%g", b);
        const auto run = run_batch(dir.path(), {"--quiet", "--no-time-column", "--sample-rate=1000", "--frequencies=fn.txt",
                                                "--spectra=fds,ers", "--fds-k=1000", "--fds-c=2", b_text, "-o", "out",
                                                "busy.txt"});
        ASSERT_EQ(run.status, "0") << run.err;
        auto table = read_table(dir.path() / "out" / "busy" / "spectrum.csv");
        // A missing fds column would give size 0 here rather than a crash later.
        ASSERT_EQ(table["fds"].size(), fns.size());
        for (std::size_t m = 0; m < fns.size(); ++m) {
            SCOPED_TRACE(testing::Message() << "fn = " << fns[m]);
            // The reference response runs over the record plus the ring-down steps that
            // ring_down_steps gives for this fn, the grid's first fn and the step. The times of
            // the extremes below are therefore indices into that longer series.
            const std::vector<double> z = tarvelin::exact_relative_response(a, dt, fns[m], zeta, tarvelin::ring_down_steps(fns[m], fns[0], dt));
            std::vector<double> stress;
            // Stress is taken as K times the relative displacement.
            for (double each : z) stress.push_back(k * each);
            const std::vector<tarvelin::RainflowCycle> cycles = tarvelin::slow_rainflow(stress);
            // Dividing by C matches --fds-c=2.
            const double damage = tarvelin::slow_damage_sum(cycles, b) / c;
            double count = 0;
            for (const auto& cycle : cycles) count += cycle.count;
            // Rainflow counts are whole or half cycles, so their sum is exact. This is why
            // fds_cycles is compared with EXPECT_EQ while the damage gets a relative tolerance of
            // 1e-12.
            EXPECT_NEAR(table["fds"][m], damage, 1e-12 * damage);
            EXPECT_EQ(table["fds_cycles"][m], count);
            if (b == 0) {
                EXPECT_EQ(table["fds"][m], count / c);
            }
            // The extremes of wn^2 z in G, and when they come.
            const double wn2 = std::pow(2 * M_PI * fns[m], 2);
            const auto high = std::max_element(z.begin(), z.end());
            const auto low = std::min_element(z.begin(), z.end());
            EXPECT_NEAR(table["ers_pos_g"][m], wn2 * *high / g, 1e-12 * wn2 * *high / g);
            // The minimum is negative, so the tolerance is scaled by -*low to stay positive.
            EXPECT_NEAR(table["ers_neg_g"][m], wn2 * *low / g, 1e-12 * wn2 * -*low / g);
            // An extreme's time is its index times dt, counted from the first sample. For example,
            // index 250 at 1 kHz is 0.25 s.
            EXPECT_NEAR(table["t_ers_pos_s"][m], static_cast<double>(high - z.begin()) * dt, 1e-9);
            EXPECT_NEAR(table["t_ers_neg_s"][m], static_cast<double>(low - z.begin()) * dt, 1e-9);
        }
    }
}

// A sine of amplitude A (G) at f settles to a response of amplitude
// Z = g A / (wn^2 sqrt((1 - r^2)^2 + (2 zeta r)^2)), r = f / fn: f T whole
// cycles of range 2 K Z over T seconds, D = f T (K Z)^b / C. The build-up
// and ring-down are a small share of 4000 cycles, and 100 samples a cycle
// miss little of each crest.
TEST(FatigueDamage, SteadySineMatchesTheClosedForm)
{
    // Worked case at fn = 10 Hz, where r = 1: the denominator is 2 zeta r = 0.1, and wn^2 =
    // 3947.8. That gives Z = 9.80665 * 2 / 394.78 = 0.0497 m and K Z = 2.48. Then (K Z)^4 = 38.1,
    // and D = 4000 * 38.1 / 3 ≈ 50,800.
    const double rate = 1000, f = 10, amplitude = 2, seconds = 400, zeta = 0.05, k = 50, c = 3, b = 4;
    // 400 s at 1 kHz is 400,000 samples, and the sine runs 4000 cycles of 100 samples each.
    std::vector<double> a(static_cast<std::size_t>(seconds * rate));
    for (std::size_t n = 0; n < a.size(); ++n) a[n] = amplitude * std::sin(2 * M_PI * f * static_cast<double>(n) / rate);
    const std::vector<double> fns = {8, 9, 9.5, 10, 10.5, 11, 12.5};
    TempDir dir;
    e2e::write_file(dir.path() / "sine.txt", record_text(a));
    e2e::write_file(dir.path() / "fn.txt", frequency_file(fns));
    const auto run = run_batch(dir.path(), {"--quiet", "--no-time-column", "--sample-rate=1000", "--frequencies=fn.txt",
                                            "--spectra=fds", "--fds-k=50", "--fds-c=3", "--b=4", "-o", "out",
                                            "sine.txt"});
    ASSERT_EQ(run.status, "0") << run.err;
    auto table = read_table(dir.path() / "out" / "sine" / "spectrum.csv");
    ASSERT_EQ(table["fds"].size(), fns.size());
    for (std::size_t m = 0; m < fns.size(); ++m) {
        SCOPED_TRACE(testing::Message() << "fn = " << fns[m]);
        const double wn = 2 * M_PI * fns[m], r = f / fns[m];
        const double z = g * amplitude / (wn * wn * std::sqrt(std::pow(1 - r * r, 2) + std::pow(2 * zeta * r, 2)));
        const double expected = f * seconds * std::pow(k * z, b) / c;
        // Within 0.5 %, both for the damage and for the count of f T cycles.
        EXPECT_NEAR(table["fds"][m] / expected, 1.0, 0.005);
        EXPECT_NEAR(table["fds_cycles"][m] / (f * seconds), 1.0, 0.005);
    }
}

TEST(FatigueDamage, SameBytesForOneToFourThreads)
{
    const std::vector<double> a = busy_record(1000);
    TempDir dir;
    e2e::write_file(dir.path() / "busy.txt", record_text(a));
    std::string first;
    for (int threads = 1; threads <= 4; ++threads) {
        // Each thread count writes to its own folder, so no run reads another's spectrum.csv.
        const std::string out = "out" + std::to_string(threads);
        const auto run = run_batch(dir.path(), {"--quiet", "--no-time-column", "--sample-rate=1000", "--start=2",
                                                "--spectra=acceleration,reldisp,fds,ers", "-o", out, "busy.txt"},
                                   {{"TARVELIN_THREADS", std::to_string(threads)}});
        ASSERT_EQ(run.status, "0") << run.err;
        const std::string table = e2e::read_file(dir.path() / out / "busy" / "spectrum.csv");
        // The first run's table is the reference. Any thread-dependent order of floating-point
        // work would change the bytes of a later one.
        if (threads == 1)
            first = table;
        else
            EXPECT_EQ(table, first) << threads << " threads";
    }
}

// A damage beyond the range of a double fails the channel as an overflowing
// response does, rather than write inf.
TEST(FatigueDamage, DamageBeyondADoubleFailsTheRecord)
{
    TempDir dir;
    e2e::write_file(dir.path() / "busy.txt", record_text(busy_record(1000)));
    // K^b alone is (1e30)^20 = 1e600, far past a double's largest value of about 1.8e308. So only
    // vanishingly small stress ranges could keep the damage finite.
    const auto run = run_batch(dir.path(), {"--quiet", "--no-time-column", "--sample-rate=1000", "--spectra=fds",
                                            "--fds-k=1e30", "--b=20", "-o", "out", "busy.txt"});
    EXPECT_EQ(run.status, "1");
    EXPECT_NE(run.err.find("the spectrum overflows at"), std::string::npos) << run.err;
    // The failed channel leaves no spectrum.csv behind.
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "busy" / "spectrum.csv"));
}

// The columns come after the relative spectra's, in a fixed order, and
// run.json keeps K, C and b; without fds or ers neither has any of them.
TEST(FatigueDamage, ColumnsAndRunDocument)
{
    TempDir dir;
    e2e::write_file(dir.path() / "busy.txt", record_text(busy_record(1000)));
    // The spectra are asked for in the order ers, reldisp, fds, yet the header below puts fds
    // before ers. The column order does not follow the option.
    const auto both = run_batch(dir.path(), {"--quiet", "--no-time-column", "--sample-rate=1000", "--b=5",
                                             "--spectra=ers,reldisp,fds", "--fds-k=2.5", "--fds-c=1e9", "-o", "both",
                                             "busy.txt"});
    ASSERT_EQ(both.status, "0") << both.err;
    std::string header;
    read_table(dir.path() / "both" / "busy" / "spectrum.csv", &header);
    EXPECT_EQ(header, "fn_hz,pos_g,neg_g,abs_g,t_pos_s,t_neg_s,fatigue,reldisp_pos_m,reldisp_neg_m,t_reldisp_pos_s,"
                      "t_reldisp_neg_s,fds,fds_cycles,ers_pos_g,ers_neg_g,t_ers_pos_s,t_ers_neg_s");
    const std::string json = e2e::read_file(dir.path() / "both" / "busy" / "run.json");
    // run.json prints C = 1e9 as 1000000000.0 and b = 5 as 5.0.
    EXPECT_NE(json.find("\"fds\": {\n      \"k\": 2.5,\n      \"c\": 1000000000.0,\n      \"b\": 5.0\n    }"),
              std::string::npos)
        << json;

    // No --fds-k, --fds-c or --b are given here, so neither the header nor run.json may show FDS
    // settings.
    const auto ers_alone = run_batch(dir.path(), {"--quiet", "--no-time-column", "--sample-rate=1000",
                                                  "--spectra=ers", "-o", "ers", "busy.txt"});
    ASSERT_EQ(ers_alone.status, "0") << ers_alone.err;
    read_table(dir.path() / "ers" / "busy" / "spectrum.csv", &header);
    EXPECT_EQ(header, "fn_hz,pos_g,neg_g,abs_g,t_pos_s,t_neg_s,fatigue,ers_pos_g,ers_neg_g,t_ers_pos_s,t_ers_neg_s");
    EXPECT_EQ(e2e::read_file(dir.path() / "ers" / "busy" / "run.json").find("\"fds\""), std::string::npos);
}

namespace {

// A test of density `level` from 0.01 Hz to 100 kHz: for every fn of the
// grid, white noise to a few parts in a million, whose response has
// sigma_z^2 = G g^2 / (8 zeta wn^3) and up-crossings at fn.
std::string white_psd(double level)
{
    char text[128];
    // Two breakpoints at one level make a flat PSD. %.17g keeps the level exact, and the first
    // line is a comment the reader skips.
    std::snprintf(text, sizeof text, "# frequency_hz level_g2_hz\n0.01 %.17g\n100000 %.17g\n", level, level);
    return text;
}

// This is the narrow-band estimate. There are fn T cycles, and their amplitudes are Rayleigh with
// the response sigma, so E[(K A)^b] = (sqrt2 K sigma)^b Gamma(1 + b/2). At b = 4, Gamma(3) = 2, so
// each cycle averages 8 (K sigma)^4 before dividing by C. level g^2 turns G^2/Hz into
// (m/s^2)^2/Hz.
double white_noise_damage(double fn, double level, double k, double b, double c, double seconds)
{
    const double wn = 2 * M_PI * fn, zeta = 0.05;
    const double sigma = std::sqrt(level * g * g / (8 * zeta * wn * wn * wn));
    return fn * seconds * std::pow(std::sqrt(2.0) * k * sigma, b) * std::tgamma(1 + b / 2) / c;
}

// A CSV line's fields, quotes taken off ("" inside quotes is one ").
std::vector<std::string> csv_fields(const std::string& line)
{
    // There is always at least one field, so an empty line gives one empty field. Traced:
    // a,"b,""c""" gives a and b,"c". The comma inside quotes is kept, each doubled quote becomes
    // one, and the closing quote is dropped.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (quoted && ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (ch == '"') {
            quoted = !quoted;
        } else if (ch == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += ch;
        }
    }
    return fields;
}

// Row 0 is the first line after the header, so the loop reads row + 1 lines. A missing column
// yields the marker text instead of throwing, which the plain run's check relies on.
std::string summary_field(const fs::path& summary, const std::string& column, int row)
{
    std::ifstream in(summary);
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> names = csv_fields(line);
    for (int r = 0; r <= row; ++r) std::getline(in, line);
    const std::vector<std::string> fields = csv_fields(line);
    for (std::size_t i = 0; i < names.size() && i < fields.size(); ++i)
        if (names[i] == column) return fields[i];
    return "(no column " + column + ")";
}

}  // namespace

// A strong test covers the record and a weak one does not: the ratios are
// the record's spectra over the test's closed forms (checked against white
// noise's), the verdicts reach the summary (rebuilt the same from the
// folders) and the exit status.
TEST(RandomTestCoverage, RatiosVerdictsAndExitStatus)
{
    TempDir dir;
    e2e::write_file(dir.path() / "busy.txt", record_text(busy_record(1000)));
    // These mirror the option strings passed below: --fds-k=100, --fds-c=7, --b=4 and
    // --test-duration=3600.
    const double k = 100, c = 7, b = 4, seconds = 3600;
    struct Case {
        const char* name;
        double level;
        const char* status;
        const char* verdict;
    };
    // A level of 1e-6 G^2/Hz is too weak to cover the record. The expected exit status for an
    // uncovered record is 3, not the 1 of a failure.
    for (const Case& t : {Case{"strong", 1.0, "0", "covered"}, Case{"weak", 1e-6, "3", "not covered"}}) {
        SCOPED_TRACE(t.name);
        e2e::write_file(dir.path() / "psd.txt", white_psd(t.level));
        const std::string out = t.name;
        const auto run = run_batch(dir.path(), {"--no-time-column", "--sample-rate=1000", "--start=20", "--b=4",
                                                "--fds-k=100", "--fds-c=7", "--test-psd=psd.txt",
                                                "--test-duration=3600", "-o", out, "busy.txt"});
        ASSERT_EQ(run.status, t.status) << run.err;
        EXPECT_NE(run.out.find(std::string(", ") + t.verdict + " by the test (worst damage ratio"), std::string::npos)
            << run.out;
        auto table = read_table(dir.path() / out / "busy" / "spectrum.csv");
        ASSERT_FALSE(table["fn_hz"].empty());
        double worst = 0;
        for (std::size_t m = 0; m < table["fn_hz"].size(); ++m) {
            const double fn = table["fn_hz"][m];
            SCOPED_TRACE(testing::Message() << "fn = " << fn);
            const double expected = white_noise_damage(fn, t.level, k, b, c, seconds);
            // fds_test must match the white-noise estimate to 1e-4 at every fn of the grid.
            EXPECT_NEAR(table["fds_test"][m] / expected, 1.0, 1e-4);
            // damage_ratio is the record's FDS over the test's, and ers_ratio is the larger of
            // |ers_pos| and |ers_neg| over the test's ERS. Both must agree to near rounding.
            EXPECT_NEAR(table["damage_ratio"][m], table["fds"][m] / table["fds_test"][m], 1e-15 * table["damage_ratio"][m]);
            const double ers = std::max(table["ers_pos_g"][m], -table["ers_neg_g"][m]);
            EXPECT_NEAR(table["ers_ratio"][m], ers / table["ers_test_g"][m], 1e-15 * table["ers_ratio"][m]);
            worst = std::max(worst, table["damage_ratio"][m]);
        }
        const fs::path summary = dir.path() / out / "summary.csv";
        EXPECT_EQ(summary_field(summary, "coverage", 0), t.verdict);
        // The worst ratio is compared for exact equality, which needs the summary to print it to
        // full precision.
        EXPECT_EQ(std::stod(summary_field(summary, "worst_damage_ratio", 0)), worst);
        const std::string written = e2e::read_file(summary);
        // --summarize rebuilds summary.csv from the folders, and the rebuilt file must be
        // byte-identical to the one the run wrote.
        ASSERT_EQ(run_batch(dir.path(), {"--summarize", "-o", out}).status, "0");
        EXPECT_EQ(e2e::read_file(summary), written);
    }
    // Without a test the summary keeps its columns.
    ASSERT_EQ(run_batch(dir.path(), {"--quiet", "--no-time-column", "--sample-rate=1000", "-o", "plain", "busy.txt"}).status,
              "0");
    EXPECT_EQ(summary_field(dir.path() / "plain" / "summary.csv", "coverage", 0), "(no column coverage)");
}

TEST(RandomTestCoverage, UsageErrors)
{
    TempDir dir;
    e2e::write_file(dir.path() / "r.txt", "0 0\n0.001 1\n0.002 0\n");
    e2e::write_file(dir.path() / "good.txt", "20 0.01\n2000 0.01\n");
    e2e::write_file(dir.path() / "zero.txt", "# hz g2/hz\n20 0.01\n100 0\n2000 0.01\n");
    e2e::write_file(dir.path() / "one.txt", "20 0.01\n");
    e2e::write_file(dir.path() / "falls.txt", "20 0.01\n10 0.01\n");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--test-psd=good.txt", "r.txt"}, "--test-psd: needs --test-duration=S, the test's duration in seconds"},
        {{"--test-duration=60", "r.txt"}, "--test-duration: needs --test-psd"},
        {{"--test-psd=good.txt", "--test-duration=0", "r.txt"}, "--test-duration: '0' is out of range (S > 0)"},
        {{"--test-psd=zero.txt", "--test-duration=60", "r.txt"}, "--test-psd: zero.txt:3: level '0' is not above 0"},
        {{"--test-psd=one.txt", "--test-duration=60", "r.txt"},
         "--test-psd: one.txt: a test PSD needs at least two breakpoints, the file has 1"},
        {{"--test-psd=falls.txt", "--test-duration=60", "r.txt"},
         "--test-psd: falls.txt:2: frequency '10' does not ascend (line 1 has 20)"},
        {{"--test-psd=none.txt", "--test-duration=60", "r.txt"}, "--test-psd: cannot open 'none.txt'"},
    };
    // Every case is a usage error with status 2. Only the message needs to appear within stderr.
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        const auto run = run_batch(dir.path(), args);
        EXPECT_EQ(run.status, "2");
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
}

// A life of events: each folder's FDS times its occurrences, summed per
// natural frequency into campaign_fds.csv; events that cannot be summed
// (another grid, other settings, no FDS) fail the summary, status 1.
TEST(CampaignFds, SumsTheListedEventsAndRefusesWhatCannotBeSummed)
{
    TempDir dir;
    e2e::write_file(dir.path() / "busy.txt", record_text(busy_record(1000)));
    std::vector<double> sine(2000);
    // This is a 30 Hz sine of 2000 samples, a second event for the life.
    for (std::size_t n = 0; n < sine.size(); ++n) sine[n] = std::sin(2 * M_PI * 30 * static_cast<double>(n) / 1000);
    e2e::write_file(dir.path() / "sine.txt", record_text(sine));
    const std::vector<std::string> common = {"--quiet", "--no-time-column", "--sample-rate=1000", "--b=5",
                                             "--spectra=fds", "-o", "out"};
    auto args = common;
    args.insert(args.end(), {"busy.txt", "sine.txt"});
    ASSERT_EQ(run_batch(dir.path(), args).status, "0");
    args = common;
    // A second -o follows the one in common. The refusal messages below expect the result under
    // out/other, so this later -o is the one that names the folder.
    args.insert(args.end(), {"--start=20", "-o", "out/other", "busy.txt"});
    ASSERT_EQ(run_batch(dir.path(), args).status, "0");
    // b4 differs only in b, and plain has no FDS. These folders give the refusals below their
    // material.
    args = {"--quiet", "--no-time-column", "--sample-rate=1000", "--b=4", "--spectra=fds", "-o", "out/b4", "busy.txt"};
    ASSERT_EQ(run_batch(dir.path(), args).status, "0");
    args = {"--quiet", "--no-time-column", "--sample-rate=1000", "-o", "out/plain", "busy.txt"};
    ASSERT_EQ(run_batch(dir.path(), args).status, "0");

    // Fields may be split by a space or a semicolon, comment lines are skipped, and occurrences
    // may be fractional, as in 2.5.
    e2e::write_file(dir.path() / "life.txt", "# event occurrences\nbusy 1000\nsine;2.5\n");
    const auto summed = run_batch(dir.path(), {"--summarize", "--fds-life=life.txt", "-o", "out"});
    ASSERT_EQ(summed.status, "0") << summed.err;
    auto busy = read_table(dir.path() / "out" / "busy" / "spectrum.csv");
    auto sine_table = read_table(dir.path() / "out" / "sine" / "spectrum.csv");
    auto life = read_table(dir.path() / "out" / "campaign_fds.csv");
    ASSERT_EQ(life["fn_hz"], busy["fn_hz"]);
    for (std::size_t m = 0; m < life["fn_hz"].size(); ++m) {
        // Exact equality holds only if the campaign sum performs the same products and additions,
        // in listing order, as here.
        EXPECT_EQ(life["fds"][m], 1000 * busy["fds"][m] + 2.5 * sine_table["fds"][m]);
        EXPECT_EQ(life["fds_cycles"][m], 1000 * busy["fds_cycles"][m] + 2.5 * sine_table["fds_cycles"][m]);
    }

    // Events that cannot be summed fail the summary with status 1. A malformed life file is a
    // usage error with status 2.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"busy 1\nother/busy 1\n", "other/busy: its natural frequencies are not busy's"},
        {"busy 1\nb4/busy 1\n", "b4/busy: its K, C, b or damping"},
        {"busy 1\nplain/busy 1\n", "plain/busy: spectrum.csv has no fds"},
        {"busy 1\nnone 1\n", "none: no spectrum.csv to read"},
    };
    for (const auto& [text, message] : refused) {
        SCOPED_TRACE(message);
        e2e::write_file(dir.path() / "bad.txt", text);
        const auto run = run_batch(dir.path(), {"--summarize", "--fds-life=bad.txt", "-o", "out"});
        EXPECT_EQ(run.status, "1");
        EXPECT_NE(run.err.find("--fds-life: " + message), std::string::npos) << run.err;
    }

    const std::vector<std::pair<std::string, std::string>> usage = {
        {"busy\n", "life.txt:1: expected a result folder and a number of occurrences, found 1 fields"},
        {"busy 0\n", "life.txt:1: occurrences '0' is not above 0"},
        {"busy many\n", "life.txt:1: occurrences 'many' is not a number"},
        {"# nothing\n", "life.txt: a life needs at least one event, the file has none"},
    };
    for (const auto& [text, message] : usage) {
        SCOPED_TRACE(message);
        // Each case overwrites life.txt, so the line numbers in the messages count from that
        // file's first line.
        e2e::write_file(dir.path() / "life.txt", text);
        const auto run = run_batch(dir.path(), {"--summarize", "--fds-life=life.txt", "-o", "out"});
        EXPECT_EQ(run.status, "2");
        EXPECT_NE(run.err.find("--fds-life: " + message), std::string::npos) << run.err;
    }
}
