#include "batch/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <filesystem>
#include <map>
#include <string_view>

#include "batch/frequency_list.h"
#include "batch/report.h"
#include "common/run_settings.h"
#include "input/number_text.h"

namespace tarvelin {

const char* const usage_line = "Usage: tarvelin-batch [OPTIONS] RECORD...";

namespace {

enum class OptionId {
    damping, q, b, algorithm, start, octave, bandwidth, stop, frequencies, resample, output_dir, jobs, quiet,
    summarize, help, version
};

struct AlgorithmName {
    const char* name;
    Algorithm algorithm;
};

const AlgorithmName algorithms[] = {{"smallwood", Algorithm::smallwood}, {"kelly-richman", Algorithm::kelly_richman}};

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
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

struct OptionSpec {
    const char* long_name;
    char short_name;         // 0 when it has none
    const char* value_name;  // nullptr for a flag
    OptionId id;
    // {} is where the default goes; each '\n' is placed by hand, so that a
    // wider default (a jobs count of 128) does not reflow the lines.
    const char* help;
    // The default as a default-constructed BatchOptions has it, so the help
    // cannot drift from what a run uses; nullptr when the help shows none.
    std::string (*default_text)(const BatchOptions&);
    // The value may be left out, and is then given only after '=' (--octave,
    // --octave=6), so that the next argument stays a record.
    bool value_optional = false;
};

constexpr OptionSpec option_specs[] = {
    {"damping", 0, "RATIO", OptionId::damping, "damping ratio, 0 <= RATIO < 1 (default {})",
     [](const BatchOptions& o) { return number(o.record.damp); }},
    {"q", 0, "Q", OptionId::q,
     "amplification factor Q instead of a ratio; the ratio\nis 1/(2Q) (default: none, ratio {})",
     [](const BatchOptions& o) { return number(o.record.damp); }},
    {"b", 0, "B", OptionId::b, "fatigue exponent b (default {})",
     [](const BatchOptions& o) { return number(o.record.b); }},
    {"algorithm", 0, "NAME", OptionId::algorithm, "smallwood or kelly-richman (default {})",
     [](const BatchOptions& o) { return algorithm_name(o.record.algorithm); }},
    {"start", 0, "HZ", OptionId::start,
     "starting frequency, HZ > 0 and below a quarter of\neach record's sample rate (default {})",
     [](const BatchOptions& o) { return number(o.record.start); }},
    {"octave", 0, "N", OptionId::octave,
     "1/N octave spacing, N a whole number from 1 to 48;\n--octave alone is 1/{} octave (the default spacing)",
     [](const BatchOptions& o) { return std::to_string(o.record.octave_fraction); }, true},
    {"bandwidth", 0, "HZ", OptionId::bandwidth, "constant bandwidth spacing, HZ > 0 ({})",
     [](const BatchOptions& o) {
         return o.record.spacing == Spacing::constant_bandwidth ? "default " + number(o.record.bandwidth)
                                                      : std::string("default: none");
     }},
    {"stop", 0, "HZ", OptionId::stop,
     "the grid ends at its last frequency not above HZ\n(default: none, the first frequency above an eighth\nof each record's sample rate ends it)",
     nullptr},
    {"frequencies", 0, "FILE", OptionId::frequencies,
     "the natural frequencies of FILE, one a line,\nascending ('#' starts a comment), instead of\n--start, --octave, --bandwidth and --stop",
     nullptr},
    {"resample", 0, "RATE", OptionId::resample,
     "resample each record to RATE samples/s first, into\n<name>_resampled.txt in its folder ({})",
     [](const BatchOptions& o) {
         return o.record.resampling == Resampling::linear ? "default " + number(o.record.resample_rate) : std::string("default: off");
     }},
    {"output-dir", 'o', "DIR", OptionId::output_dir, "where the records' folders go (default {})",
     [](const BatchOptions& o) { return o.output_dir; }},
    {"jobs", 'j', "N", OptionId::jobs, "records processed at once (default {}, the processors\nthis process may run on)",
     [](const BatchOptions& o) { return std::to_string(o.jobs); }},
    {"quiet", 0, nullptr, OptionId::quiet, "no summary line for each record", nullptr},
    {"summarize", 0, nullptr, OptionId::summarize,
     "rebuild DIR/summary.csv from DIR's record folders;\nno RECORD needed (a run writes it at its end too)",
     nullptr},
    {"help", 'h', nullptr, OptionId::help, "this help, then exit", nullptr},
    {"version", 0, nullptr, OptionId::version, "the version, then exit", nullptr},
};

// A row whose help has no place for its default, or a place but no default,
// would throw or print "{}" only when --help is asked for.
constexpr bool defaults_have_their_place()
{
    for (const OptionSpec& spec : option_specs)
        if ((spec.default_text != nullptr) != (std::string_view(spec.help).find("{}") != std::string_view::npos))
            return false;
    return true;
}
static_assert(defaults_have_their_place());

std::string in_quotes(const std::string& text) { return shown_name(text, Quotes::always); }

bool takes_value(const OptionSpec& spec) { return spec.value_name != nullptr; }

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

std::string as_typed(const Given& given)
{
    return given.has_value ? given.name + "=" + shown_name(given.value, Quotes::when_escaped) : given.name;
}

struct Parser {
    explicit Parser(const std::vector<std::string>& arguments) : args(arguments) {}
    const std::vector<std::string>& args;
    std::size_t next = 0;
    Command command;
    // The options that exclude each other, as given, for the message.
    std::string damping_given, q_given, octave_given, bandwidth_given;
    // A list of frequencies excludes every other grid option.
    std::string frequencies_given, grid_given;
};

// Only the first error is reported, but the arguments are read on: a later
// --help or --version still wins.
bool usage_error(Parser& p, const std::string& message)
{
    if (p.command.kind != CommandKind::usage_error) {
        p.command.kind = CommandKind::usage_error;
        p.command.error = message;
    }
    return false;
}

bool out_of_range(Parser& p, const Given& given, const char* rule)
{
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
    if (!other.empty())
        return usage_error(p, as_typed(given) + ": cannot be given with " + other);
    mine = as_typed(given);
    return true;
}

bool set_damping(Parser& p, const Given& given)
{
    double ratio;
    if (!read_real(p, given, ratio)) return false;
    if (!(ratio >= 0 && ratio < 1)) return out_of_range(p, given, "0 <= RATIO < 1");
    p.command.options.record.damp = ratio;
    return exclusive(p, given, p.damping_given, p.q_given);
}

bool set_q(Parser& p, const Given& given)
{
    double q;
    if (!read_real(p, given, q)) return false;
    double damp = damping_from_q(q);
    if (!(damp >= 0 && damp < 1)) return out_of_range(p, given, "Q > 0.5");
    p.command.options.record.damp = damp;
    p.command.options.record.q = q;
    return exclusive(p, given, p.q_given, p.damping_given);
}

bool set_positive(Parser& p, const Given& given, double& target, const char* rule)
{
    double value;
    if (!read_real(p, given, value)) return false;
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
        names += names.empty() ? a.name : std::string(" or ") + a.name;
    }
    return usage_error(p, given.name + ": " + in_quotes(given.value) + " is not " + names);
}

bool set_jobs(Parser& p, const Given& given)
{
    long jobs;
    if (!parse_integer_token(given.value, LONG_MIN, LONG_MAX, jobs))
        return usage_error(p, given.name + ": " + in_quotes(given.value) + " is not a whole number");
    if (jobs < 1) return out_of_range(p, given, "N >= 1");
    p.command.options.jobs = jobs;
    return true;
}

bool set_octave(Parser& p, const Given& given)
{
    long fraction = 12;
    if (given.has_value) {
        if (!parse_integer_token(given.value, LONG_MIN, LONG_MAX, fraction))
            return usage_error(p, given.name + ": " + in_quotes(given.value) + " is not a whole number");
        if (fraction < 1 || fraction > 48) return out_of_range(p, given, "N from 1 to 48");
    }
    p.command.options.record.spacing = Spacing::twelfth_octave;
    p.command.options.record.octave_fraction = static_cast<int>(fraction);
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
    const std::string error = read_frequency_list(given.value, list);
    if (!error.empty()) return usage_error(p, given.name + ": " + error);
    p.command.options.record.frequencies = std::move(list);
    return true;
}

// Each grid option against a list of frequencies, whichever came first.
bool grid_exclusive(Parser& p, const Given& given)
{
    if (given.spec->id == OptionId::frequencies) return exclusive(p, given, p.frequencies_given, p.grid_given);
    if (p.grid_given.empty()) p.grid_given = as_typed(given);
    if (!p.frequencies_given.empty())
        return usage_error(p, as_typed(given) + ": cannot be given with " + p.frequencies_given);
    return true;
}

bool apply_grid(Parser& p, const Given& given)
{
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
        return set_positive(p, given, o.record.resample_rate, "RATE > 0");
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
    case OptionId::help:
        p.command = Command{CommandKind::help, {}, {}};
        return false;
    case OptionId::version:
        p.command = Command{CommandKind::version, {}, {}};
        return false;
    }
    return true;
}

bool take_value(Parser& p, Given& given)
{
    if (p.next >= p.args.size()) return usage_error(p, given.name + ": needs a value");
    given.value = p.args[p.next++];
    given.has_value = true;
    return true;
}

// --name=value, --name value, --flag; name may be any prefix of one
// option's name alone, but a name in full is that option even when it
// begins others too (--b, --q).
bool take_long_option(Parser& p, const std::string& arg)
{
    const std::size_t equals = arg.find('=');
    const std::string typed = arg.substr(0, equals);
    const std::string_view name = std::string_view(typed).substr(2);
    std::vector<const OptionSpec*> matches;
    for (const OptionSpec& spec : option_specs) {
        if (name == spec.long_name) {
            matches = {&spec};
            break;
        }
        if (!name.empty() && std::string_view(spec.long_name).starts_with(name)) matches.push_back(&spec);
    }
    if (matches.empty()) return usage_error(p, "unknown option " + in_quotes(arg));
    if (matches.size() > 1) {
        std::string message = "option " + in_quotes(typed) + " is ambiguous; possibilities:";
        for (const OptionSpec* spec : matches) message += std::string(" '--") + spec->long_name + "'";
        return usage_error(p, message);
    }
    const OptionSpec& spec = *matches.front();
    Given given{&spec, std::string("--") + spec.long_name, {}};
    if (equals != std::string::npos) {
        given.value = arg.substr(equals + 1);
        given.has_value = true;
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
    const OptionSpec* spec = find_short(arg[1]);
    if (!spec || (!takes_value(*spec) && arg.size() > 2)) return usage_error(p, "unknown option " + in_quotes(arg));
    Given given{spec, arg.substr(0, 2), {}};
    if (takes_value(*spec)) {
        given.has_value = arg.size() > 2;
        if (arg.size() > 2)
            given.value = arg.substr(2);
        else if (!take_value(p, given))
            return false;
    }
    return apply(p, given);
}

// The name two folders are compared by: Windows does not tell case apart.
std::string folder_key(std::string name)
{
#ifdef _WIN32
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
    return name;
}

bool assign_folders(Parser& p)
{
    BatchOptions& o = p.command.options;
    std::map<std::string, std::size_t> taken;
    for (std::size_t i = 0; i < o.records.size(); ++i) {
        const std::string& record = o.records[i];
        const std::string stem = std::filesystem::path(record).stem().string();
        if (stem.empty() || stem == "." || stem == "..")
            return usage_error(p, in_quotes(record) + ": no file name to name its folder after");
        o.folders.push_back(record_folder(o.output_dir, record));
        auto [at, added] = taken.emplace(folder_key(stem), i);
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
    return (fs::path(output_dir) / fs::path(record).stem()).string();
}

Command parse_command_line(const std::vector<std::string>& args, long default_jobs)
{
    Parser p(args);
    p.command.options.command_line = args;
    p.command.options.jobs = default_jobs;
    bool options_ended = false;
    while (p.next < args.size()) {
        const std::string& arg = args[p.next++];
        if (options_ended || arg.size() < 2 || arg[0] != '-')
            p.command.options.records.push_back(arg);
        else if (arg == "--")
            options_ended = true;
        else if (arg[1] == '-')
            take_long_option(p, arg);
        else
            take_short_option(p, arg);
        if (p.command.kind == CommandKind::help || p.command.kind == CommandKind::version) return p.command;
    }
    if (p.command.kind == CommandKind::usage_error) return p.command;
    const RecordSettings& r = p.command.options.record;
    if (r.stop && *r.stop < r.start) {
        usage_error(p, "--stop=" + number(*r.stop) + ": below the starting frequency, " + number(r.start) + " Hz");
        return p.command;
    }
    if (p.command.options.records.empty() && !p.command.options.summarize) {
        usage_error(p, "no RECORD given");
        return p.command;
    }
    assign_folders(p);
    return p.command;
}

std::string help_text(long default_jobs)
{
    BatchOptions defaults;
    defaults.jobs = default_jobs;

    std::vector<std::string> names;
    std::size_t width = 0;
    for (const OptionSpec& spec : option_specs) {
        std::string name = spec.short_name != 0 ? std::string("  -") + spec.short_name + ", --" : "      --";
        name += spec.long_name;
        if (takes_value(spec))
            name += spec.value_optional ? std::string("[=") + spec.value_name + "]" : std::string("=") + spec.value_name;
        width = std::max(width, name.size());
        names.push_back(std::move(name));
    }
    const std::size_t column = width + 3;

    std::string options;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const OptionSpec& spec = option_specs[i];
        std::string help = spec.help;
        if (spec.default_text) help.replace(help.find("{}"), 2, spec.default_text(defaults));
        options += names[i] + std::string(column - names[i].size(), ' ');
        for (char c : help) {
            options += c;
            if (c == '\n') options.append(column, ' ');
        }
        options += '\n';
    }

    return std::string(usage_line) +
           "\n"
           "Computes the shock response spectrum of each RECORD (a text file of\n"
           "time (s) / acceleration (G) pairs) as the interactive tarvelin does,\n"
           "without questions. Each record's results go to DIR/<record name\n"
           "without its extension>/: the classic files, spectrum.csv and run.json;\n"
           "DIR/summary.csv sums up every record folder of DIR at the end.\n"
           "\n"
           "Options:\n" +
           options +
           "\n"
           "Exit status: 0 every record succeeded, 1 a record failed, 2 usage error,\n"
           "129, 130, 143 interrupted by SIGHUP, SIGINT, SIGTERM (no record left half done).\n"
           "Environment: TARVELIN_THREADS (the engine's worker threads), TMPDIR\n"
           "(where a long record's samples are kept while it runs).\n";
}

}  // namespace tarvelin
