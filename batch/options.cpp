#include "batch/options.h"

#include <cctype>
#include <climits>
#include <filesystem>
#include <map>

#include "common/run_settings.h"
#include "input/number_text.h"

const char* const usage_line = "Usage: tarvelin-batch [OPTIONS] RECORD...";

namespace {

enum class OptionId {
    damping, q, b, algorithm, start, octave, bandwidth, resample, output_dir, jobs, quiet, help, version
};

struct OptionSpec {
    const char* long_name;
    char short_name;  // 0 when it has none
    OptionId id;
    bool takes_value;
};

const OptionSpec option_specs[] = {
    {"damping", 0, OptionId::damping, true},
    {"q", 0, OptionId::q, true},
    {"b", 0, OptionId::b, true},
    {"algorithm", 0, OptionId::algorithm, true},
    {"start", 0, OptionId::start, true},
    {"octave", 0, OptionId::octave, false},
    {"bandwidth", 0, OptionId::bandwidth, true},
    {"resample", 0, OptionId::resample, true},
    {"output-dir", 'o', OptionId::output_dir, true},
    {"jobs", 'j', OptionId::jobs, true},
    {"quiet", 0, OptionId::quiet, false},
    {"help", 'h', OptionId::help, false},
    {"version", 0, OptionId::version, false},
};

const OptionSpec* find_long(const std::string& name)
{
    for (const OptionSpec& spec : option_specs)
        if (name == spec.long_name) return &spec;
    return nullptr;
}

const OptionSpec* find_short(char name)
{
    for (const OptionSpec& spec : option_specs)
        if (spec.short_name != 0 && name == spec.short_name) return &spec;
    return nullptr;
}

// One option as the user gave it: the spelling used ("--jobs" or "-j") and
// its value, which the messages repeat.
struct Given {
    const OptionSpec* spec;
    std::string name;
    std::string value;
};

std::string as_typed(const Given& given)
{
    return given.spec->takes_value ? given.name + "=" + given.value : given.name;
}

struct Parser {
    explicit Parser(const std::vector<std::string>& arguments) : args(arguments) {}
    const std::vector<std::string>& args;
    std::size_t next = 0;
    Command command;
    // The options that exclude each other, as given, for the message.
    std::string damping_given, q_given, octave_given, bandwidth_given;
};

bool usage_error(Parser& p, const std::string& message)
{
    p.command.kind = CommandKind::usage_error;
    p.command.error = message;
    return false;
}

bool out_of_range(Parser& p, const Given& given, const char* rule)
{
    return usage_error(p, given.name + ": '" + given.value + "' is out of range (" + rule + ")");
}

bool read_real(Parser& p, const Given& given, double& value)
{
    if (parse_real_token(given.value, value)) return true;
    return usage_error(p, given.name + ": '" + given.value + "' is not a number");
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
    if (given.value == "smallwood")
        p.command.options.record.algorithm = 2;
    else if (given.value == "kelly-richman")
        p.command.options.record.algorithm = 1;
    else
        return usage_error(p, given.name + ": '" + given.value + "' is not smallwood or kelly-richman");
    return true;
}

bool set_jobs(Parser& p, const Given& given)
{
    long jobs;
    if (!parse_integer_token(given.value, LONG_MIN, LONG_MAX, jobs))
        return usage_error(p, given.name + ": '" + given.value + "' is not a whole number");
    if (jobs < 1) return out_of_range(p, given, "N >= 1");
    p.command.options.jobs = jobs;
    return true;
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
        return set_positive(p, given, o.record.start, "HZ > 0");
    case OptionId::octave:
        o.record.spacing = 1;
        return exclusive(p, given, p.octave_given, p.bandwidth_given);
    case OptionId::bandwidth:
        o.record.spacing = 2;
        return set_positive(p, given, o.record.bandwidth, "HZ > 0") &&
               exclusive(p, given, p.bandwidth_given, p.octave_given);
    case OptionId::resample:
        o.record.resample = true;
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
    case OptionId::help:
        p.command.kind = CommandKind::help;
        return false;
    case OptionId::version:
        p.command.kind = CommandKind::version;
        return false;
    }
    return true;
}

bool take_value(Parser& p, Given& given)
{
    if (p.next >= p.args.size()) return usage_error(p, given.name + ": needs a value");
    given.value = p.args[p.next++];
    return true;
}

// --name=value, --name value, --flag.
bool take_long_option(Parser& p, const std::string& arg)
{
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const OptionSpec* spec = find_long(name.substr(2));
    if (!spec) return usage_error(p, "unknown option '" + arg + "'");
    Given given{spec, name, {}};
    if (equals != std::string::npos) {
        given.value = arg.substr(equals + 1);
        if (!spec->takes_value) return usage_error(p, name + ": takes no value (given '" + given.value + "')");
    } else if (spec->takes_value && !take_value(p, given)) {
        return false;
    }
    return apply(p, given);
}

// -o DIR, -oDIR, -j N, -jN, -h.
bool take_short_option(Parser& p, const std::string& arg)
{
    const OptionSpec* spec = find_short(arg[1]);
    if (!spec || (!spec->takes_value && arg.size() > 2)) return usage_error(p, "unknown option '" + arg + "'");
    Given given{spec, arg.substr(0, 2), {}};
    if (spec->takes_value) {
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
            return usage_error(p, "'" + record + "': no file name to name its folder after");
        o.folders.push_back(record_folder(o.output_dir, record));
        auto [at, added] = taken.emplace(folder_key(stem), i);
        if (!added)
            return usage_error(p, "'" + o.records[at->second] + "' and '" + record + "' would both write to '" +
                                      o.folders.back() + "'");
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
    p.command.options.jobs = default_jobs;
    bool options_ended = false;
    while (p.next < args.size()) {
        const std::string& arg = args[p.next++];
        bool ok = true;
        if (options_ended || arg.size() < 2 || arg[0] != '-')
            p.command.options.records.push_back(arg);
        else if (arg == "--")
            options_ended = true;
        else if (arg[1] == '-')
            ok = take_long_option(p, arg);
        else
            ok = take_short_option(p, arg);
        if (!ok) return p.command;
    }
    if (p.command.options.records.empty()) {
        usage_error(p, "no RECORD given");
        return p.command;
    }
    assign_folders(p);
    return p.command;
}

std::string help_text(long default_jobs)
{
    return std::string(usage_line) +
           "\n"
           "Computes the shock response spectrum of each RECORD (a text file of\n"
           "time (s) / acceleration (G) pairs) as the interactive tarvelin does,\n"
           "without questions. Each record's results go to DIR/<record name\n"
           "without its extension>/.\n"
           "\n"
           "Options:\n"
           "      --damping=RATIO    damping ratio, 0 <= RATIO < 1 (default 0.05)\n"
           "      --q=Q              amplification factor Q instead of a ratio; the ratio\n"
           "                         is 1/(2Q) (default: none, ratio 0.05)\n"
           "      --b=B              fatigue exponent b (default 6.4)\n"
           "      --algorithm=NAME   smallwood or kelly-richman (default smallwood)\n"
           "      --start=HZ         starting frequency, HZ > 0 and below a quarter of\n"
           "                         each record's sample rate (default 10)\n"
           "      --octave           1/12 octave spacing (the default spacing)\n"
           "      --bandwidth=HZ     constant bandwidth spacing, HZ > 0 (default: none)\n"
           "      --resample=RATE    resample each record to RATE samples/s first, into\n"
           "                         <name>_resampled.txt in its folder (default: off)\n"
           "  -o, --output-dir=DIR   where the records' folders go (default .)\n"
           "  -j, --jobs=N           records processed at once (default " +
           std::to_string(default_jobs) +
           ", the processors\n"
           "                         this process may run on)\n"
           "      --quiet            no summary line for each record\n"
           "  -h, --help             this help, then exit\n"
           "      --version          the version, then exit\n"
           "\n"
           "Exit status: 0 every record succeeded, 1 a record failed, 2 usage error.\n"
           "Environment: TARVELIN_THREADS (the engine's worker threads), TMPDIR\n"
           "(where a long record's samples are kept while it runs).\n";
}
