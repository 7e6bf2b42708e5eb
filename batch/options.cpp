/*
 * Parses the tarvelin-batch command line into a Command and builds the --help text, both from one
 * table, option_specs. parse_command_line walks the arguments once: each is a record, the "--"
 * marker, or a long or short option. An option is matched to its row, its value is taken from '=',
 * the attached text or the next argument, and apply routes it to a setter that checks it and
 * writes BatchOptions. Files whose reading depends on --decimal-comma are only named during the
 * walk and read afterwards. Then the rules between options are checked, and each record is given
 * its output folder.
 */
#include "batch/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <filesystem>
#include <map>
#include <string_view>

#include "batch/frequency_list.h"
#include "batch/life_file.h"
#include "batch/requirement_file.h"
#include "platform/shown_name.h"
#include "results/run_settings.h"
#include "input/number_text.h"
#include "input/resample_time_history.h"
#include "platform/file_identity.h"

namespace tarvelin {

// Printed under every usage error by main and at the top of the help.
const char* const usage_line = "Usage: tarvelin-batch [OPTIONS] RECORD...";

namespace {

// One id per row of option_specs; apply and apply_grid switch on it.
enum class OptionId {
    damping, q, b, algorithm, start, octave, bandwidth, stop, frequencies, resample, allow_downsampling, points_per_cycle,
    sample_rate, no_time_column, channels, remove_offset, fit_half_sine,
    units, decimal_comma, spectra, fds_k, fds_c, test_psd, test_duration, fds_life, requirement, tolerance, output_dir, jobs, quiet, summarize, report, title, help,
    version
};

struct AlgorithmName {
    const char* name;
    Algorithm algorithm;
};

// The --algorithm spellings, listed in this order in set_algorithm's message.
const AlgorithmName algorithms[] = {{"smallwood", Algorithm::smallwood}, {"kelly-richman", Algorithm::kelly_richman}};

// Joins with commas, in all_spectra's order and then fds and ers, for the --spectra default in the
// help.
std::string spectra_names(const SpectrumSet& spectra)
{
    std::string names;
    const auto add = [&](const char* name) {
        if (!names.empty()) names += ',';
        names += name;
    };
    for (Spectrum s : all_spectra)
        if (spectra.has(s)) add(spectrum_name(s));
    if (spectra.fds) add("fds");
    if (spectra.ers) add("ers");
    return names;
}

// Empty when the algorithm has no row in algorithms.
std::string algorithm_name(Algorithm algorithm)
{
    for (const AlgorithmName& a : algorithms)
        if (a.algorithm == algorithm) return a.name;
    return {};
}

// The shortest text that reads back as the same double, so a default shows
// as 0.05 or 10, the way a user would type it.
std::string number(double value)
{
    char text[32];
    // to_chars writes no terminating zero, so the string is built from the range up to the end
    // pointer it returns.
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// One row of the option table: the names it answers to, its value's form, its id for apply, and
// its help entry.
struct OptionSpec {
    const char* long_name;
    char short_name;         // 0 when it has none
    const char* value_name;  // nullptr for a flag
    // The value may be left out, and is then given only after '=' (--octave,
    // --octave=6), so that the next argument stays a record.
    bool value_optional;
    OptionId id;
    // {} is where the default goes; each '\n' is placed by hand, so that a
    // wider default (a jobs count of 128) does not reflow the lines.
    const char* help;
    // The default as a default-constructed BatchOptions has it, so the help
    // cannot drift from what a run uses; nullptr when the help shows none.
    std::string (*default_text)(const BatchOptions&);
};

// Rows in the order the help lists them. take_long_option tries them in this order, and help_text
// pairs each row with its name by position.
constexpr OptionSpec option_specs[] = {
    {"damping", 0, "RATIO", false, OptionId::damping, "damping ratio, 0 <= RATIO < 1 (default {})",
     [](const BatchOptions& o) { return number(o.record.damp); }},
    {"q", 0, "Q", false, OptionId::q,
     "amplification factor Q instead of a ratio; the\nratio is 1/(2Q) (default: none, ratio {})",
     [](const BatchOptions& o) { return number(o.record.damp); }},
    {"b", 0, "B", false, OptionId::b, "fatigue exponent b (default {})",
     [](const BatchOptions& o) { return number(o.record.b); }},
    {"algorithm", 0, "NAME", false, OptionId::algorithm, "smallwood or kelly-richman (default {})",
     [](const BatchOptions& o) { return algorithm_name(o.record.algorithm); }},
    {"start", 0, "HZ", false, OptionId::start,
     "starting frequency, HZ > 0 and below a quarter\nof each record's sample rate (default {})",
     [](const BatchOptions& o) { return number(o.record.start); }},
    {"octave", 0, "N", true, OptionId::octave,
     "1/N octave spacing, N a whole number from 1\nto 48; --octave alone is 1/{} octave (the\ndefault spacing)",
     [](const BatchOptions& o) { return std::to_string(o.record.octave_fraction); }},
    {"bandwidth", 0, "HZ", false, OptionId::bandwidth, "constant bandwidth spacing, HZ > 0 ({})",
     [](const BatchOptions& o) {
         // A default is shown only when a default-constructed BatchOptions already uses constant
         // bandwidth spacing; otherwise "default: none".
         return o.record.spacing == Spacing::constant_bandwidth ? "default " + number(o.record.bandwidth)
                                                      : std::string("default: none");
     }},
    {"stop", 0, "HZ", false, OptionId::stop,
     "the grid ends at its last frequency not above HZ\nand half the sample rate (default: none, the\nfirst frequency above an eighth of each\nrecord's sample rate ends it)",
     nullptr},
    {"frequencies", 0, "FILE", false, OptionId::frequencies,
     "the natural frequencies of FILE, one a line,\nascending ('#' starts a comment), instead of\n--start, --octave, --bandwidth and --stop",
     nullptr},
    {"resample", 0, "RATE", true, OptionId::resample,
     "resample each record to RATE samples/s first\n(without RATE: to its own mean rate), into\n"
     "<name>_resampled.txt in its folder ({})",
     [](const BatchOptions& o) {
         // Shows a rate only when the default options already resample linearly; otherwise
         // "default: off".
         return o.record.resampling == Resampling::linear ? "default " + number(o.record.resample_rate) : std::string("default: off");
     }},
    {"allow-downsampling", 0, nullptr, false, OptionId::allow_downsampling,
     "let --resample=RATE go below a record's own\nrate, which aliases everything above RATE/2", nullptr},
    {"points-per-cycle", 0, "N", false, OptionId::points_per_cycle,
     "upsample each record by a whole factor so that\nthe grid's highest frequency has at least N\n"
     "samples per cycle, 2 <= N <= 100 (Kaiser-\nwindowed sinc, 64 taps a phase; default: off)",
     nullptr},
    {"sample-rate", 0, "HZ", false, OptionId::sample_rate,
     "each record's sample rate, HZ > 0: sample k is\nat k/HZ s from 0, and a time column is only\n"
     "checked against it (default: none, the time\ncolumn gives the rate)",
     nullptr},
    {"no-time-column", 0, nullptr, false, OptionId::no_time_column,
     "every column is a channel, the records having\nno time column (needs --sample-rate)", nullptr},
    {"channels", 0, "LIST", false, OptionId::channels,
     "the value columns to run, by header name or\ncolumn number (the time, if any, being 1),\n"
     "comma-separated (default: every one)",
     nullptr},
    {"remove-offset", 0, "S", true, OptionId::remove_offset,
     "take each channel's offset off before its\npasses: the mean of its first S seconds or,\n"
     "without S, of its samples before the first\nthat reaches 10 % of its peak (at least 10)\n(default: off)",
     nullptr},
    {"fit-half-sine", 0, nullptr, false, OptionId::fit_half_sine,
     "fit each channel's equivalent half-sine: the\npulse whose pseudo-velocity spectrum is at\n"
     "least the channel's at every frequency, with\nthe smallest largest over-test (default: off)",
     nullptr},
    {"units", 0, "LIST", false, OptionId::units,
     "the records' acceleration unit, g, m/s2 or ft/s2,\nfor columns whose header gives none, and\n"
     "NAME:UNIT for the columns of a name,\ncomma-separated (default {})",
     [](const BatchOptions& o) { return std::string(acceleration_unit_name(o.record.unit)); }},
    {"decimal-comma", 0, nullptr, false, OptionId::decimal_comma,
     "numbers have a decimal comma (fields then\nseparated by ';', tabs or blanks)", nullptr},
    {"spectra", 0, "LIST", false, OptionId::spectra,
     "spectra, comma-separated, from acceleration,\npvss (pseudo-velocity), reldisp (relative\ndisplacement), relvel (relative velocity),\n"
     "fds (fatigue damage by rainflow counting) and\ners (extreme response) (default {})",
     [](const BatchOptions& o) { return spectra_names(o.record.spectra); }},
    {"fds-k", 0, "K", false, OptionId::fds_k,
     "the fatigue damage spectrum's stress per metre\nof relative displacement, s = K z, K > 0\n(default {})",
     [](const BatchOptions& o) { return number(o.record.fds_k); }},
    {"fds-c", 0, "C", false, OptionId::fds_c,
     "Basquin's constant C of N s_a^b = C, C > 0, for\nthe fatigue damage spectrum (default {})",
     [](const BatchOptions& o) { return number(o.record.fds_c); }},
    {"test-psd", 0, "FILE", false, OptionId::test_psd,
     "hold each record's FDS and ERS against a random\ntest of the acceleration spectral density of\n"
     "FILE: a frequency (Hz) and a level (g^2/Hz) a\nline, joined by straight lines on log-log axes\n"
     "('#' starts a comment); implies fds,ers",
     nullptr},
    {"fds-life", 0, "FILE", false, OptionId::fds_life,
     "sum the fatigue damage spectra of the result\nfolders FILE lists, each times its occurrences\n"
     "(a folder and a number a line), into\nDIR/campaign_fds.csv",
     nullptr},
    {"test-duration", 0, "S", false, OptionId::test_duration,
     "the random test's duration in seconds, S > 0\n(needed with --test-psd)",
     nullptr},
    {"requirement", 0, "FILE", false, OptionId::requirement,
     "check each spectrum against the requirement of\nFILE: a frequency (Hz) and a level (G) a line,\n"
     "joined by straight lines on log-log axes\n('#' starts a comment)",
     nullptr},
    {"tolerance", 0, "LOW,HIGH", false, OptionId::tolerance,
     "the band around the requirement, in dB, that\nevery margin must lie in (default {})",
     [](const BatchOptions& o) {
         // The '+' is written by hand so the high end shows its sign, as in the -3,+6 form of
         // set_tolerance's message.
         return number(o.record.tolerance.low_db) + ",+" + number(o.record.tolerance.high_db);
     }},
    {"output-dir", 'o', "DIR", false, OptionId::output_dir, "where the records' folders go (default {})",
     [](const BatchOptions& o) { return o.output_dir; }},
    {"jobs", 'j', "N", false, OptionId::jobs, "records processed at once (default {}, the\nprocessors this process may run on)",
     [](const BatchOptions& o) { return std::to_string(o.jobs); }},
    {"quiet", 0, nullptr, false, OptionId::quiet, "no summary line for each record", nullptr},
    {"summarize", 0, nullptr, false, OptionId::summarize,
     "rebuild DIR/summary.csv from DIR's record folders;\nno RECORD needed (a run writes it at its end too)",
     nullptr},
    {"report", 0, nullptr, false, OptionId::report,
     "also write DIR/report.html: the summary's table and\nevery record's spectra as charts, one page that\nopens offline in any browser",
     nullptr},
    {"title", 0, "TEXT", false, OptionId::title,
     "the test's or article's name, at the top of the\nreport and kept in each run.json, where\n--summarize --report finds it (default: none)",
     nullptr},
    {"help", 'h', nullptr, false, OptionId::help, "this help, then exit", nullptr},
    {"version", 0, nullptr, false, OptionId::version, "the version, then exit", nullptr},
};

// A row whose help has no place for its default, or a place but no default,
// would throw or print "{}" only when --help is asked for.
constexpr bool defaults_have_their_place()
{
    // A row passes when it has a default_text exactly when its help holds "{}".
    for (const OptionSpec& spec : option_specs)
        if ((spec.default_text != nullptr) != (std::string_view(spec.help).find("{}") != std::string_view::npos))
            return false;
    return true;
}
// Evaluated at compile time, so a row whose help and default disagree stops the build instead of
// failing at --help.
static_assert(defaults_have_their_place());

std::string in_quotes(const std::string& text) { return shown_name(text, Quotes::always); }

bool takes_value(const OptionSpec& spec) { return spec.value_name != nullptr; }

// Only -o, -j and -h have letters in option_specs. A short_name of 0 means none and is skipped, so
// no letter can match it.
const OptionSpec* find_short(char name)
{
    for (const OptionSpec& spec : option_specs)
        if (spec.short_name != 0 && name == spec.short_name) return &spec;
    return nullptr;
}

// One option as the user gave it: its name ("--jobs" or "-j"; a long one in
// full even when given by a prefix, so that a message names the option the
// prefix was taken for) and its value, which the messages repeat.
struct Given {
    const OptionSpec* spec;
    std::string name;
    std::string value;
    bool has_value = false;  // a value was given, empty or not
};

// How an option reappears in messages: "--jobs=4" whenever a value was taken, even from the next
// argument, and the bare name for a flag or a bare --octave.
std::string as_typed(const Given& given)
{
    return given.has_value ? given.name + "=" + shown_name(given.value, Quotes::when_escaped) : given.name;
}

// State of one parse. args is borrowed, so the caller's vector must outlive the Parser. next
// indexes the next argument to read, and take_value moves it past a value it consumes.
struct Parser {
    explicit Parser(const std::vector<std::string>& arguments) : args(arguments) {}
    const std::vector<std::string>& args;
    std::size_t next = 0;
    Command command;
    // The options that exclude each other, as given, for the message.
    std::string damping_given, q_given, octave_given, bandwidth_given;
    // A list of frequencies excludes every other grid option.
    std::string frequencies_given, grid_given;
    // Read once every option is known: --decimal-comma may come after it.
    std::string requirement_file, tolerance_given;
    // Named during the walk and read in take_random_test, once --decimal-comma is settled.
    std::string test_psd_file;
    // 0 means not given; set_positive never stores 0.
    double test_duration = 0.0;
    // Read by take_fds_life after the walk, for the same reason as the requirement.
    std::string fds_life_file;
};

// Only the first error is reported, but the arguments are read on: a later
// --help or --version still wins.
bool usage_error(Parser& p, const std::string& message)
{
    // Once kind is usage_error, later messages are dropped. Help and version still replace the
    // whole command in apply.
    if (p.command.kind != CommandKind::usage_error) {
        p.command.kind = CommandKind::usage_error;
        p.command.error = message;
    }
    // Returns false so that setters can end with return usage_error(...).
    return false;
}

bool out_of_range(Parser& p, const Given& given, const char* rule)
{
    // Gives, for example, "--damping: '1.5' is out of range (0 <= RATIO < 1)".
    return usage_error(p, given.name + ": " + in_quotes(given.value) + " is out of range (" + rule + ")");
}

bool read_real(Parser& p, const Given& given, double& value)
{
    if (parse_real_token(given.value, value)) return true;
    return usage_error(p, given.name + ": " + in_quotes(given.value) + " is not a number");
}

// The second of two options that exclude each other is the one refused.
bool exclusive(Parser& p, const Given& given, std::string& mine, const std::string& other)
{
    // Only the rival's record is checked, so repeating the same option is accepted, and the later
    // value stands.
    if (!other.empty())
        return usage_error(p, as_typed(given) + ": cannot be given with " + other);
    // Kept as typed so that the rival, if it comes later, can name this one in its refusal.
    mine = as_typed(given);
    return true;
}

bool set_damping(Parser& p, const Given& given)
{
    double ratio;
    if (!read_real(p, given, ratio)) return false;
    // The negated form also refuses NaN, which fails every comparison.
    if (!(ratio >= 0 && ratio < 1)) return out_of_range(p, given, "0 <= RATIO < 1");
    p.command.options.record.damp = ratio;
    return exclusive(p, given, p.damping_given, p.q_given);
}

bool set_q(Parser& p, const Given& given)
{
    double q;
    if (!read_real(p, given, q)) return false;
    // The range is checked on the ratio that damping_from_q returns, while the message states it
    // in Q.
    double damp = damping_from_q(q);
    if (!(damp >= 0 && damp < 1)) return out_of_range(p, given, "Q > 0.5");
    p.command.options.record.damp = damp;
    // Q is kept beside the ratio it gave.
    p.command.options.record.q = q;
    return exclusive(p, given, p.q_given, p.damping_given);
}

bool set_positive(Parser& p, const Given& given, double& target, const char* rule)
{
    double value;
    if (!read_real(p, given, value)) return false;
    // NaN fails !(value > 0) too. target is written only on success, so a refused value leaves the
    // earlier setting.
    if (!(value > 0)) return out_of_range(p, given, rule);
    target = value;
    return true;
}

bool set_algorithm(Parser& p, const Given& given)
{
    std::string names;
    for (const AlgorithmName& a : algorithms) {
        if (given.value == a.name) {
            p.command.options.record.algorithm = a.algorithm;
            return true;
        }
        // Collects the spellings tried, "smallwood or kelly-richman", for the message when none
        // matches.
        names += names.empty() ? a.name : std::string(" or ") + a.name;
    }
    return usage_error(p, given.name + ": " + in_quotes(given.value) + " is not " + names);
}

bool set_spectra(Parser& p, const Given& given)
{
    SpectrumSet chosen;
    // Starts from a cleared set and is assigned whole at the end. A second --spectra therefore
    // replaces the first, and a bad name leaves the earlier set.
    chosen.bits = 0;
    std::string_view rest = given.value;
    for (;;) {
        const std::size_t comma = rest.find(',');
        // For "acceleration,fds", the first pass takes "acceleration" and leaves "fds", and the
        // second finds no comma and ends the loop.
        const std::string_view name = rest.substr(0, comma);
        Spectrum s;
        if (name == "fds")
            chosen.fds = true;
        else if (name == "ers")
            chosen.ers = true;
        else if (spectrum_named(name, s))
            chosen.add(s);
        else
            return usage_error(p, given.name + ": " + in_quotes(std::string(name)) +
                                      " is not a spectrum (acceleration, pvss, reldisp, relvel, fds or ers)");
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    p.command.options.record.spectra = chosen;
    return true;
}

// LOW,HIGH in dB, with 0 dB (the requirement itself) inside the band.
bool set_tolerance(Parser& p, const Given& given)
{
    // Split at the first comma: "-3,6" gives low -3 and high 6, and text after a second comma goes
    // to the high part's parse.
    const std::size_t comma = given.value.find(',');
    double low = 0.0, high = 0.0;
    if (comma == std::string::npos || !parse_real_token(given.value.substr(0, comma), low) ||
        !parse_real_token(given.value.substr(comma + 1), high))
        return usage_error(p, given.name + ": " + in_quotes(given.value) + " is not LOW,HIGH in dB (e.g. -3,+6)");
    // 0 dB must lie inside the band: "0,0" fails low < high, and "-3,-1" fails high >= 0.
    if (!(low <= 0 && high >= 0 && low < high)) return out_of_range(p, given, "LOW <= 0 <= HIGH, LOW < HIGH");
    p.command.options.record.tolerance = {low, high};
    // Kept so that take_requirement can refuse a tolerance given without --requirement.
    p.tolerance_given = as_typed(given);
    return true;
}

// Runs after the walk, so the file is read with the final --decimal-comma whichever of the two
// came first.
bool take_requirement(Parser& p)
{
    BatchOptions& o = p.command.options;
    if (p.requirement_file.empty()) {
        if (p.tolerance_given.empty()) return true;
        return usage_error(p, p.tolerance_given + ": needs --requirement");
    }
    Requirement requirement;
    const std::string error = read_requirement(p.requirement_file, o.record.decimal_comma, requirement);
    if (!error.empty()) return usage_error(p, "--requirement: " + error);
    o.record.requirement = std::move(requirement);
    return true;
}

// --test-psd and --test-duration go together; the test's spectra are
// computed for every record.
bool take_random_test(Parser& p)
{
    BatchOptions& o = p.command.options;
    if (p.test_psd_file.empty()) {
        // A zero duration means --test-duration was not given, so with no PSD file either there is
        // nothing to check.
        if (p.test_duration == 0) return true;
        return usage_error(p, "--test-duration: needs --test-psd");
    }
    if (p.test_duration == 0) return usage_error(p, "--test-psd: needs --test-duration=S, the test's duration in seconds");
    RandomTest test;
    const std::string error = read_test_psd(p.test_psd_file, o.record.decimal_comma, test.psd);
    if (!error.empty()) return usage_error(p, "--test-psd: " + error);
    test.seconds = p.test_duration;
    o.record.random_test = std::move(test);
    // The test is judged through the FDS and ERS, so both are turned on even when --spectra left
    // them out.
    o.record.spectra.fds = true;
    o.record.spectra.ers = true;
    return true;
}

bool take_fds_life(Parser& p)
{
    if (p.fds_life_file.empty()) return true;
    BatchOptions& o = p.command.options;
    // The events are appended to o.fds_life.
    const std::string error = read_life_file(p.fds_life_file, o.record.decimal_comma, o.fds_life);
    if (!error.empty()) return usage_error(p, "--fds-life: " + error);
    return true;
}

bool set_channels(Parser& p, const Given& given)
{
    std::vector<std::string> channels;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = given.value.find(',', from);
        // When comma is npos, comma - from is huge and substr takes the rest of the value.
        channels.push_back(given.value.substr(from, comma - from));
        // An empty piece, from "ax,,ay", a trailing comma or an empty value, is refused. Names are
        // matched against columns only when a record is read.
        if (channels.back().empty())
            return usage_error(p, given.name + ": " + in_quotes(given.value) + " has an empty channel name");
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    p.command.options.record.channels = channels;
    return true;
}

bool set_points_per_cycle(Parser& p, const Given& given)
{
    double points = 0.0;
    if (!read_real(p, given, points)) return false;
    // N is read as a real number, so 2.5 passes. The negated test refuses NaN.
    if (!(points >= 2 && points <= 100)) return out_of_range(p, given, "2 <= N <= 100");
    p.command.options.record.points_per_cycle = points;
    return true;
}

// One entry of --units: UNIT, or NAME:UNIT for the columns of that name.
bool add_unit(Parser& p, const Given& given, const std::string& entry)
{
    // The last colon splits, so a column name may hold colons of its own: "a:b:g" names column
    // "a:b" with unit g.
    const std::size_t colon = entry.rfind(':');
    const std::string unit_text = colon == std::string::npos ? entry : entry.substr(colon + 1);
    const std::optional<AccelerationUnit> unit = acceleration_unit_from_text(unit_text);
    if (!unit)
        return usage_error(p, given.name + ": " + in_quotes(unit_text) + " is not g, m/s2 or ft/s2");
    RecordChoices& record = p.command.options.record;
    if (colon == std::string::npos) {
        // At most one bare unit per --units: "g,m/s2" is refused, while "g,az:m/s2" gives g plus
        // one named column.
        if (record.unit_given)
            return usage_error(p, given.name + ": " + in_quotes(given.value) + " gives more than one unit without a column name");
        record.unit = *unit;
        record.unit_given = true;
        return true;
    }
    const std::string name = entry.substr(0, colon);
    if (name.empty()) return usage_error(p, given.name + ": " + in_quotes(entry) + " has an empty column name");
    // A column name given twice is refused even when both entries give the same unit.
    for (const ColumnUnit& named : record.column_units)
        if (named.name == name) return usage_error(p, given.name + ": " + in_quotes(name) + " is given twice");
    record.column_units.push_back({name, *unit});
    return true;
}

bool set_units(Parser& p, const Given& given)
{
    RecordChoices& record = p.command.options.record;
    // Reset first, so each --units replaces what an earlier one set instead of adding to it.
    record.unit = AccelerationUnit::g;
    record.unit_given = false;
    record.column_units.clear();
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = given.value.find(',', from);
        if (!add_unit(p, given, given.value.substr(from, comma - from))) return false;
        if (comma == std::string::npos) return true;
        from = comma + 1;
    }
}

bool set_jobs(Parser& p, const Given& given)
{
    long jobs;
    // The full long range is accepted here, so "0" or "-2" is reported as out of range, not as
    // "not a whole number".
    if (!parse_integer_token(given.value, LONG_MIN, LONG_MAX, jobs))
        return usage_error(p, given.name + ": " + in_quotes(given.value) + " is not a whole number");
    if (jobs < 1) return out_of_range(p, given, "N >= 1");
    p.command.options.jobs = jobs;
    return true;
}

bool set_octave(Parser& p, const Given& given)
{
    // The value a bare --octave uses, matching the "1/{} octave" the help shows from the default
    // options.
    long fraction = 12;
    if (given.has_value) {
        if (!parse_integer_token(given.value, LONG_MIN, LONG_MAX, fraction))
            return usage_error(p, given.name + ": " + in_quotes(given.value) + " is not a whole number");
        if (fraction < 1 || fraction > 48) return out_of_range(p, given, "N from 1 to 48");
    }
    // The spacing is set to this kind for every N; octave_fraction carries N.
    p.command.options.record.spacing = Spacing::twelfth_octave;
    p.command.options.record.octave_fraction = static_cast<int>(fraction);
    // The check against --bandwidth comes after the value is stored, so either option refuses the
    // other, whichever came second.
    return exclusive(p, given, p.octave_given, p.bandwidth_given);
}

bool set_stop(Parser& p, const Given& given)
{
    double stop = 0.0;
    if (!set_positive(p, given, stop, "HZ > 0")) return false;
    p.command.options.record.stop = stop;
    return true;
}

bool set_frequencies(Parser& p, const Given& given)
{
    FrequencyList list;
    // Read during the walk: unlike the requirement, test PSD and life files, its reading takes no
    // decimal_comma.
    const std::string error = read_frequency_list(given.value, list);
    if (!error.empty()) return usage_error(p, given.name + ": " + error);
    p.command.options.record.frequencies = std::move(list);
    return true;
}

// Each grid option against a list of frequencies, whichever came first.
bool grid_exclusive(Parser& p, const Given& given)
{
    // --frequencies is judged against grid_given, the first other grid option seen. "--start=5
    // --frequencies=f.txt" gives "--frequencies=f.txt: cannot be given with --start=5".
    if (given.spec->id == OptionId::frequencies) return exclusive(p, given, p.frequencies_given, p.grid_given);
    // Only the first grid option is remembered, so a later --frequencies names that one.
    if (p.grid_given.empty()) p.grid_given = as_typed(given);
    if (!p.frequencies_given.empty())
        return usage_error(p, as_typed(given) + ": cannot be given with " + p.frequencies_given);
    return true;
}

bool apply_grid(Parser& p, const Given& given)
{
    // Runs first, so a clash is reported before the option's value is checked.
    if (!grid_exclusive(p, given)) return false;
    BatchOptions& o = p.command.options;
    switch (given.spec->id) {
    case OptionId::start:
        return set_positive(p, given, o.record.start, "HZ > 0");
    case OptionId::octave:
        return set_octave(p, given);
    case OptionId::bandwidth:
        o.record.spacing = Spacing::constant_bandwidth;
        return set_positive(p, given, o.record.bandwidth, "HZ > 0") &&
               exclusive(p, given, p.bandwidth_given, p.octave_given);
    case OptionId::stop:
        return set_stop(p, given);
    default:
        // Only OptionId::frequencies reaches this case, since apply routes just the five grid ids
        // here.
        return set_frequencies(p, given);
    }
}

bool apply(Parser& p, const Given& given)
{
    BatchOptions& o = p.command.options;
    switch (given.spec->id) {
    case OptionId::damping:
        return set_damping(p, given);
    case OptionId::q:
        return set_q(p, given);
    case OptionId::b:
        return read_real(p, given, o.record.b);
    case OptionId::algorithm:
        return set_algorithm(p, given);
    case OptionId::start:
    case OptionId::octave:
    case OptionId::bandwidth:
    case OptionId::stop:
    case OptionId::frequencies:
        return apply_grid(p, given);
    case OptionId::resample:
        o.record.resampling = Resampling::linear;
        o.record.resample_rate = 0.0;  // the record's own mean rate
        // A bare --resample has no value (value_optional) and keeps the 0 above. Only
        // --resample=RATE is checked and stored.
        return !given.has_value || set_positive(p, given, o.record.resample_rate, "RATE > 0");
    case OptionId::allow_downsampling:
        o.record.allow_downsampling = true;
        return true;
    case OptionId::points_per_cycle:
        return set_points_per_cycle(p, given);
    case OptionId::sample_rate:
        return set_positive(p, given, o.record.sample_rate, "HZ > 0");
    case OptionId::no_time_column:
        o.record.time_column = false;
        return true;
    case OptionId::channels:
        return set_channels(p, given);
    case OptionId::fit_half_sine:
        o.record.fit_half_sine = true;
        return true;
    case OptionId::remove_offset:
        if (!given.has_value) {
            // Without S, the offset is found before the event, as the help describes.
            o.record.offset_removal.kind = OffsetRemoval::pre_event;
            return true;
        }
        o.record.offset_removal.kind = OffsetRemoval::first_seconds;
        return set_positive(p, given, o.record.offset_removal.seconds, "SECONDS > 0");
    case OptionId::units:
        return set_units(p, given);
    case OptionId::decimal_comma:
        o.record.decimal_comma = true;
        return true;
    case OptionId::spectra:
        return set_spectra(p, given);
    case OptionId::fds_k:
        return set_positive(p, given, o.record.fds_k, "K > 0");
    case OptionId::fds_c:
        return set_positive(p, given, o.record.fds_c, "C > 0");
    case OptionId::test_psd:
        // An empty name is refused at once; the file itself is read in take_random_test.
        if (given.value.empty()) return usage_error(p, given.name + ": '' is not a file name");
        p.test_psd_file = given.value;
        return true;
    case OptionId::test_duration:
        // Stored in the parser, not the options; take_random_test moves it into the test.
        return set_positive(p, given, p.test_duration, "S > 0");
    case OptionId::fds_life:
        if (given.value.empty()) return usage_error(p, given.name + ": '' is not a file name");
        p.fds_life_file = given.value;
        return true;
    case OptionId::requirement:
        if (given.value.empty()) return usage_error(p, given.name + ": '' is not a file name");
        p.requirement_file = given.value;
        return true;
    case OptionId::tolerance:
        return set_tolerance(p, given);
    case OptionId::output_dir:
        if (given.value.empty()) return usage_error(p, given.name + ": '' is not a folder name");
        o.output_dir = given.value;
        return true;
    case OptionId::jobs:
        return set_jobs(p, given);
    case OptionId::quiet:
        o.quiet = true;
        return true;
    case OptionId::summarize:
        o.summarize = true;
        return true;
    case OptionId::report:
        o.report = true;
        return true;
    case OptionId::title:
        // Any text, an empty one included.
        o.title = given.value;
        return true;
    case OptionId::help:
        // Help replaces the whole command, dropping earlier options and errors. parse_command_line
        // sees the kind and returns before reading further arguments.
        p.command = Command{CommandKind::help, {}, {}};
        return false;
    case OptionId::version:
        p.command = Command{CommandKind::version, {}, {}};
        return false;
    }
    // Every OptionId has a case above that returns, so this line serves only a value outside the
    // enum.
    return true;
}

bool take_value(Parser& p, Given& given)
{
    // The next argument is taken whatever it looks like: "--output-dir -x" sets DIR to "-x".
    if (p.next >= p.args.size()) return usage_error(p, given.name + ": needs a value");
    given.value = p.args[p.next++];
    given.has_value = true;
    return true;
}

// Edits (a letter added, dropped or changed) that make one name the other.
std::size_t edit_distance(std::string_view a, std::string_view b)
{
    // Keeps one row of the distance table. diagonal holds the previous row's entry at j-1 before
    // it is overwritten. "dampng" against "damping" gives 1, one letter added.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "; did you mean '--q'?" for the known option nearest a mistyped name,
// case aside, when it is near enough to be what was meant: at most a third
// of its letters wrong.
std::string nearest_option(std::string_view typed)
{
    std::string name(typed);
    // Only the typed name is lowered, since every long name in option_specs is lowercase.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const OptionSpec* nearest = nullptr;
    std::size_t best = std::string::npos;
    for (const OptionSpec& spec : option_specs) {
        const std::size_t distance = edit_distance(name, spec.long_name);
        // A strict comparison, so on a tie the earlier row of option_specs is kept.
        if (distance < best) {
            best = distance;
            nearest = &spec;
        }
    }
    // The allowance uses integer division: "damping" (7 letters) allows 2 edits, "--dampnig" is
    // suggested, and the one-letter "q" and "b" allow none.
    if (nearest == nullptr || best > std::string_view(nearest->long_name).size() / 3)
        return {};
    return std::string("; did you mean '--") + nearest->long_name + "'?";
}

// --name=value, --name value, --flag; name may be any prefix of one
// option's name alone, but a name in full is that option even when it
// begins others too (--b, --q).
bool take_long_option(Parser& p, const std::string& arg)
{
    const std::size_t equals = arg.find('=');
    const std::string typed = arg.substr(0, equals);
    // Drops the leading "--". With '=' the name stops there: "--jobs=4" gives "jobs".
    const std::string_view name = std::string_view(typed).substr(2);
    std::vector<const OptionSpec*> matches;
    for (const OptionSpec& spec : option_specs) {
        // An exact name wins and clears any prefix matches found before it, so "--b" is b even
        // though it also begins "bandwidth".
        if (name == spec.long_name) {
            matches = {&spec};
            break;
        }
        // An empty name, as in "--=x", matches no row and ends as an unknown option.
        if (!name.empty() && std::string_view(spec.long_name).starts_with(name)) matches.push_back(&spec);
    }
    if (matches.empty()) return usage_error(p, "unknown option " + in_quotes(arg) + nearest_option(name));
    // "--fds" begins fds-k, fds-c and fds-life, and all three are listed.
    if (matches.size() > 1) {
        std::string message = "option " + in_quotes(typed) + " is ambiguous; possibilities:";
        for (const OptionSpec* spec : matches) message += std::string(" '--") + spec->long_name + "'";
        return usage_error(p, message);
    }
    const OptionSpec& spec = *matches.front();
    // The name is the full long name even when a prefix was typed, so messages name the option
    // that was chosen.
    Given given{&spec, std::string("--") + spec.long_name, {}};
    if (equals != std::string::npos) {
        given.value = arg.substr(equals + 1);
        given.has_value = true;
        // A flag given a value, as in "--quiet=1", is refused.
        if (!takes_value(spec))
            return usage_error(p, given.name + ": takes no value (given " + in_quotes(given.value) + ")");
    } else if (takes_value(spec) && !spec.value_optional && !take_value(p, given)) {
        return false;
    }
    return apply(p, given);
}

// -o DIR, -oDIR, -j N, -jN, -h.
bool take_short_option(Parser& p, const std::string& arg)
{
    // arg[1] exists: the main loop sends only arguments of two or more characters here.
    const OptionSpec* spec = find_short(arg[1]);
    // Flags cannot be grouped or carry text: "-hx" is unknown.
    if (!spec || (!takes_value(*spec) && arg.size() > 2)) return usage_error(p, "unknown option " + in_quotes(arg));
    Given given{spec, arg.substr(0, 2), {}};
    if (takes_value(*spec)) {
        // "-j4" has its value attached, while "-j" alone takes the next argument through
        // take_value.
        given.has_value = arg.size() > 2;
        if (arg.size() > 2)
            given.value = arg.substr(2);
        else if (!take_value(p, given))
            return false;
    }
    return apply(p, given);
}

bool assign_folders(Parser& p)
{
    BatchOptions& o = p.command.options;
    std::map<std::string, std::size_t> taken;
    for (std::size_t i = 0; i < o.records.size(); ++i) {
        const std::string& record = o.records[i];
        // stem drops the directory and the last extension: "data/shot3.txt" gives "shot3".
        const std::string stem = std::filesystem::path(record).stem().string();
        // A name such as "." or "..", or one with no stem, gives nothing to name a folder after.
        if (stem.empty() || stem == "." || stem == "..")
            return usage_error(p, in_quotes(record) + ": no file name to name its folder after");
        // Pushed before the clash check, so folders stays in step with records up to the failing
        // one.
        o.folders.push_back(record_folder(o.output_dir, record));
        // Keyed by name_as_compared(stem). A second record whose stem compares the same is
        // refused, and the map keeps the first one's index for the message: "a/shot3.txt" and
        // "b/shot3.csv" would both write to DIR/shot3.
        auto [at, added] = taken.emplace(name_as_compared(stem), i);
        if (!added)
            return usage_error(p, in_quotes(o.records[at->second]) + " and " + in_quotes(record) +
                                      " would both write to " + in_quotes(o.folders.back()));
    }
    return true;
}

}  // namespace

std::string record_folder(const std::string& output_dir, const std::string& record)
{
    namespace fs = std::filesystem;
    // The record's own directory is dropped. Output "runs" with record "in/shot3.txt" gives
    // runs/shot3, using the platform's separator.
    return (fs::path(output_dir) / fs::path(record).stem()).string();
}

Command parse_command_line(const std::vector<std::string>& args, long default_jobs)
{
    Parser p(args);
    // The arguments are kept unchanged, alongside the options parsed from them.
    p.command.options.command_line = args;
    // Set before the walk so that a -j given later overrides it.
    p.command.options.jobs = default_jobs;
    bool options_ended = false;
    while (p.next < args.size()) {
        const std::string& arg = args[p.next++];
        // An argument of fewer than 2 characters, "-" among them, or one not starting with '-', is
        // a record. After "--", every argument is one.
        if (options_ended || arg.size() < 2 || arg[0] != '-')
            p.command.options.records.push_back(arg);
        else if (arg == "--")
            options_ended = true;
        else if (arg[1] == '-')
            take_long_option(p, arg);
        else
            take_short_option(p, arg);
        // Help or version ends the walk at once, overriding any earlier error and ignoring
        // anything after it.
        if (p.command.kind == CommandKind::help || p.command.kind == CommandKind::version) return p.command;
    }
    // The files are read only when the walk found no error. In this order, a requirement error is
    // reported before one in the test PSD or life file.
    if (p.command.kind == CommandKind::usage_error || !take_requirement(p) || !take_random_test(p) ||
        !take_fds_life(p))
        return p.command;
    const RecordChoices& r = p.command.options.record;
    // A sample rate of 0 means none was given.
    if (!r.time_column && r.sample_rate == 0) {
        usage_error(p, "--no-time-column: needs --sample-rate=HZ, the records' sample rate");
        return p.command;
    }
    // stop is optional. A stop equal to start is accepted, and only a lower one is refused.
    if (r.stop && *r.stop < r.start) {
        usage_error(p, "--stop=" + number(*r.stop) + ": below the starting frequency, " + number(r.start) + " Hz");
        return p.command;
    }
    // With --summarize, an empty record list is accepted.
    if (p.command.options.records.empty() && !p.command.options.summarize) {
        usage_error(p, "no RECORD given");
        return p.command;
    }
    // Last, so folders are named after the final --output-dir. Its error, if any, is left in the
    // command it returns.
    assign_folders(p);
    return p.command;
}

std::string help_text(long default_jobs)
{
    // Defaults come from a default-constructed BatchOptions, with jobs as main passes it, so the
    // help shows what a run would use.
    BatchOptions defaults;
    defaults.jobs = default_jobs;

    std::vector<std::string> names;
    std::size_t width = 0;
    for (const OptionSpec& spec : option_specs) {
        // "  -o, --" and "      --" are the same width, so long names line up whether or not an
        // option has a letter.
        std::string name = spec.short_name != 0 ? std::string("  -") + spec.short_name + ", --" : "      --";
        name += spec.long_name;
        if (takes_value(spec))
            name += spec.value_optional ? std::string("[=") + spec.value_name + "]" : std::string("=") + spec.value_name;
        width = std::max(width, name.size());
        names.push_back(std::move(name));
    }
    // Help starts three spaces past the widest name.
    const std::size_t column = width + 3;

    std::string options;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const OptionSpec& spec = option_specs[i];
        std::string help = spec.help;
        // Replaces the first "{}". The static_assert above guarantees that a row with default_text
        // has one, so find never returns npos here.
        if (spec.default_text) help.replace(help.find("{}"), 2, spec.default_text(defaults));
        options += names[i] + std::string(column - names[i].size(), ' ');
        for (char c : help) {
            options += c;
            // Each hand-placed '\n' in the help is followed by indentation to the help column, so
            // wrapped lines stay aligned.
            if (c == '\n') options.append(column, ' ');
        }
        options += '\n';
    }

    return std::string(usage_line) +
           "\n"
           "Computes the shock response spectrum of each RECORD as the interactive\n"
           "tarvelin does, without questions. Each record's results go to\n"
           "DIR/<record name without its extension>/: the classic files,\n"
           "spectrum.csv and run.json (failed.json when the record fails);\n"
           "DIR/summary.csv sums up every record folder of DIR at the end.\n"
           "\n"
           "A record is a text file of samples, one a line: a time (s), then one\n"
           "acceleration per channel, separated by blanks or tabs, ',' or ';' (as\n"
           "the first sample line has them). Lines before the first sample that do not\n"
           "start with a number are a header, whose fields name the columns; lines\n"
           "starting with # or % are comments. Anything else stops the record with\n"
           "its line named, e.g.:\n"
           "  time,ax,ay,az\n"
           "  0.0000,0.01,-0.02,0.00\n"
           "  0.0001,0.35,-0.11,0.02\n"
           "Times must ascend, with steps within 5 % of each other, or within one\n"
           "unit of the last printed digit of the mean step when every time has one\n"
           "number of decimals (the rate is then the mean rate), unless resampled or\n"
           "--sample-rate is given. With --no-time-column every column is a channel.\n"
           "A record of several value columns gives each channel its own folder,\n"
           "DIR/<record name>/<column name> (col<K> without a header, K counting\n"
           "the time, if any, as 1). Results are in G whatever --units reads.\n"
           "--resample refuses a rate below the record's own unless\n"
           "--allow-downsampling is given, and warns of each gap longer than 1.5\n"
           "median steps that it bridges with a straight line.\n"
           "\n"
           "Options:\n" +
           options +
           "\n"
           "Exit status: 0 every record succeeded, 1 a record failed, 2 usage error,\n"
           "3 every record ran but a spectrum fails its --requirement or checks only\n"
           "part of it (incomplete: the requirement reaches beyond the grid), or\n"
           "the --test-psd test does not cover it (a damage or ERS ratio above 1),\n"
           "129, 130, 143 interrupted by SIGHUP, SIGINT, SIGTERM (no record left half done).\n"
           "Environment: TARVELIN_THREADS (the engine's worker threads), TMPDIR\n"
           "(where a long record's samples are kept while it runs).\n";
}

}  // namespace tarvelin
