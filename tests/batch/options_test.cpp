// The command line as parse_command_line reads it, in process: the spellings
// of an option and its value, long-option prefixes, what "--" ends, and
// --help and --version winning over whatever else was given.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/options.h"

using namespace tarvelin;

namespace {

constexpr long cores = 4;

// Every setting in one line, so that a case that sets the wrong field, or
// one field too many, shows which.
std::string describe(const BatchOptions& o) {
    std::ostringstream text;
    const RecordSettings& r = o.record;
    text << "damp=" << r.damp << " b=" << r.b << " algorithm=" << static_cast<int>(r.algorithm) << " start=" << r.start
         << " spacing=" << static_cast<int>(r.spacing) << " bandwidth=" << r.bandwidth << " resample=" << static_cast<int>(r.resampling) << "/"
         << r.resample_rate << " allow_downsampling=" << r.allow_downsampling << " decimal_comma=" << r.decimal_comma
         << " unit=" << static_cast<int>(r.unit) << " channels=";
    for (const std::string& channel : r.channels)
        text << "[" << channel << "]";
    text << " spectra=" << r.spectra.bits << " output_dir=" << o.output_dir << " jobs=" << o.jobs << " quiet=" << o.quiet
         << " records=";
    for (const std::string& record : o.records)
        text << "[" << record << "]";
    return text.str();
}

BatchOptions defaults_with(const std::vector<std::string>& records) {
    BatchOptions o;
    o.jobs = cores;
    o.records = records;
    return o;
}

struct RunCase {
    const char* name;
    std::vector<std::string> args;
    std::function<void(BatchOptions&)> change;  // from the defaults and the records {r.txt}
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class ParsedRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(ParsedRun, SetsExactlyWhatWasAskedFor) {
    const RunCase& c = GetParam();
    const Command command = parse_command_line(c.args, cores);
    ASSERT_EQ(command.kind, CommandKind::run) << command.error;
    BatchOptions want = defaults_with({"r.txt"});
    c.change(want);
    EXPECT_EQ(describe(command.options), describe(want));
    ASSERT_EQ(command.options.folders.size(), want.records.size());
    for (std::size_t i = 0; i < want.records.size(); ++i)
        EXPECT_EQ(command.options.folders[i], record_folder(want.output_dir, want.records[i]));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParsedRun,
    ::testing::Values(
        // What "--" ends: later arguments are records, dashes and all.
        RunCase{"after_double_dash_all_records",
                {"r.txt", "--", "-x", "--help", "--version", "-h", "--"},
                [](BatchOptions& o) { o.records = {"r.txt", "-x", "--help", "--version", "-h", "--"}; }},
        RunCase{"options_before_double_dash_still_read",
                {"-j", "2", "--", "-o"},
                [](BatchOptions& o) {
                    o.jobs = 2;
                    o.records = {"-o"};
                }},
        RunCase{"lone_dash_is_a_record", {"-", "r.txt"}, [](BatchOptions& o) { o.records = {"-", "r.txt"}; }},
        // The four spellings of a value, and values that look like options.
        RunCase{"short_value_attached", {"-oout", "r.txt"}, [](BatchOptions& o) { o.output_dir = "out"; }},
        RunCase{"short_value_next", {"-o", "out", "r.txt"}, [](BatchOptions& o) { o.output_dir = "out"; }},
        RunCase{"long_value_next", {"--output-dir", "out", "r.txt"}, [](BatchOptions& o) { o.output_dir = "out"; }},
        RunCase{"long_value_after_equals", {"--output-dir=out", "r.txt"},
                [](BatchOptions& o) { o.output_dir = "out"; }},
        RunCase{"value_after_equals_keeps_its_equals", {"--output-dir=a=b", "r.txt"},
                [](BatchOptions& o) { o.output_dir = "a=b"; }},
        RunCase{"help_in_a_value_place_is_the_value", {"-o", "--help", "r.txt"},
                [](BatchOptions& o) { o.output_dir = "--help"; }},
        RunCase{"double_dash_in_a_value_place_is_the_value", {"-o", "--", "r.txt"},
                [](BatchOptions& o) { o.output_dir = "--"; }},
        RunCase{"short_jobs_attached", {"-j3", "r.txt"}, [](BatchOptions& o) { o.jobs = 3; }},
        // Prefixes: any that begins one name alone; a full name is exact
        // even where it begins longer names too.
        RunCase{"prefix_with_equals", {"--damp=0.1", "r.txt"}, [](BatchOptions& o) { o.record.damp = 0.1; }},
        RunCase{"short_prefix_value_next", {"--da", "0.2", "r.txt"},
                [](BatchOptions& o) { o.record.damp = 0.2; }},
        RunCase{"exact_q_not_quiet", {"--q=5", "r.txt"}, [](BatchOptions& o) { o.record.damp = 0.1; }},
        RunCase{"prefix_of_quiet", {"--qu", "r.txt"}, [](BatchOptions& o) { o.quiet = true; }},
        RunCase{"exact_b_not_bandwidth", {"--b", "3", "r.txt"}, [](BatchOptions& o) { o.record.b = 3; }},
        RunCase{"prefix_of_bandwidth", {"--ba=20", "r.txt"},
                [](BatchOptions& o) {
                    o.record.spacing = Spacing::constant_bandwidth;
                    o.record.bandwidth = 20;
                }},
        RunCase{"prefix_of_algorithm", {"--alg=kelly-richman", "r.txt"},
                [](BatchOptions& o) { o.record.algorithm = Algorithm::kelly_richman; }},
        RunCase{"prefix_of_start", {"--st=5", "r.txt"}, [](BatchOptions& o) { o.record.start = 5; }},
        RunCase{"prefix_of_resample", {"--res=100", "r.txt"},
                [](BatchOptions& o) {
                    o.record.resampling = Resampling::linear;
                    o.record.resample_rate = 100;
                }},
        RunCase{"spectra_in_any_order",
                {"--spectra=relvel,acceleration,pvss", "r.txt"},
                [](BatchOptions& o) {
                    o.record.spectra.add(Spectrum::relvel);
                    o.record.spectra.add(Spectrum::pvss);
                }},
        RunCase{"spectra_without_acceleration_prefix", {"--spe", "reldisp,reldisp", "r.txt"},
                [](BatchOptions& o) {
                    o.record.spectra.bits = 0;
                    o.record.spectra.add(Spectrum::reldisp);
                }},
        RunCase{"prefix_of_output_dir", {"--ou", "out", "r.txt"}, [](BatchOptions& o) { o.output_dir = "out"; }},
        RunCase{"prefix_of_jobs", {"--j=3", "r.txt"}, [](BatchOptions& o) { o.jobs = 3; }},
        // --resample's rate is optional, so it comes only after '=': the
        // next argument is a record.
        RunCase{"resample_at_own_rate", {"--resample", "r.txt"},
                [](BatchOptions& o) { o.record.resampling = Resampling::linear; }},
        RunCase{"resample_to_a_rate", {"--resample=2e4", "r.txt"},
                [](BatchOptions& o) {
                    o.record.resampling = Resampling::linear;
                    o.record.resample_rate = 2e4;
                }},
        RunCase{"later_resample_at_own_rate", {"--resample=2e4", "--res", "r.txt"},
                [](BatchOptions& o) { o.record.resampling = Resampling::linear; }},
        RunCase{"reading_options", {"--decimal-comma", "--allow-down", "--units=ft/s2", "--channels=ax,3", "r.txt"},
                [](BatchOptions& o) {
                    o.record.decimal_comma = true;
                    o.record.allow_downsampling = true;
                    o.record.unit = AccelerationUnit::ft_per_s2;
                    o.record.channels = {"ax", "3"};
                }},
        RunCase{"units_m_per_s2", {"--units", "m/s2", "r.txt"},
                [](BatchOptions& o) { o.record.unit = AccelerationUnit::m_per_s2; }}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

struct OutcomeCase {
    const char* name;
    std::vector<std::string> args;
    CommandKind kind;
    std::string error;  // for a usage error
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class ParsedOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(ParsedOutcome, KindAndMessage) {
    const OutcomeCase& c = GetParam();
    const Command command = parse_command_line(c.args, cores);
    EXPECT_EQ(command.kind, c.kind);
    EXPECT_EQ(command.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParsedOutcome,
    ::testing::Values(
        // A prefix that fits more than one option, or none.
        OutcomeCase{"ambiguous_prefix", {"--o=out", "r.txt"}, CommandKind::usage_error,
                    "option '--o' is ambiguous; possibilities: '--octave' '--output-dir'"},
        OutcomeCase{"longer_than_a_name", {"--dampings=0.1", "r.txt"}, CommandKind::usage_error,
                    "unknown option '--dampings=0.1'; did you mean '--damping'?"},
        // A mistyped name gets the nearest option, case aside, when one is near.
        OutcomeCase{"capital_q", {"--Q=10", "r.txt"}, CommandKind::usage_error,
                    "unknown option '--Q=10'; did you mean '--q'?"},
        OutcomeCase{"two_letters_swapped", {"--resmaple", "r.txt"}, CommandKind::usage_error,
                    "unknown option '--resmaple'; did you mean '--resample'?"},
        OutcomeCase{"nothing_near", {"--frobnicate", "r.txt"}, CommandKind::usage_error,
                    "unknown option '--frobnicate'"},
        OutcomeCase{"d_is_now_ambiguous", {"--d=0.1", "r.txt"}, CommandKind::usage_error,
                    "option '--d' is ambiguous; possibilities: '--damping' '--decimal-comma'"},
        OutcomeCase{"unknown_unit", {"--units=G", "r.txt"}, CommandKind::usage_error,
                    "--units: 'G' is not g, m/s2 or ft/s2"},
        OutcomeCase{"empty_channel", {"--channels=ax,,az", "r.txt"}, CommandKind::usage_error,
                    "--channels: 'ax,,az' has an empty channel name"},
        OutcomeCase{"resample_rate_empty", {"--resample=", "r.txt"}, CommandKind::usage_error,
                    "--resample: '' is not a number"},
        OutcomeCase{"no_name_at_all", {"--=0.1", "r.txt"}, CommandKind::usage_error, "unknown option '--=0.1'"},
        // An option given by a prefix is named in full in its message.
        OutcomeCase{"prefix_out_of_range", {"--damp=2", "r.txt"}, CommandKind::usage_error,
                    "--damping: '2' is out of range (0 <= RATIO < 1)"},
        OutcomeCase{"prefix_needs_a_value", {"r.txt", "--st"}, CommandKind::usage_error, "--start: needs a value"},
        OutcomeCase{"start_or_spectra", {"--s=5", "r.txt"}, CommandKind::usage_error,
                    "option '--s' is ambiguous; possibilities: '--start' '--spectra'"},
        // Each name of the list must be a spectrum's, an empty one too.
        OutcomeCase{"unknown_spectrum", {"--spectra=acceleration,psv", "r.txt"}, CommandKind::usage_error,
                    "--spectra: 'psv' is not a spectrum (acceleration, pvss, reldisp or relvel)"},
        OutcomeCase{"empty_spectrum_name", {"--spectra=pvss,", "r.txt"}, CommandKind::usage_error,
                    "--spectra: '' is not a spectrum (acceleration, pvss, reldisp or relvel)"},
        OutcomeCase{"prefix_flag_with_a_value", {"--qui=yes", "r.txt"}, CommandKind::usage_error,
                    "--quiet: takes no value (given 'yes')"},
        OutcomeCase{"prefixes_that_exclude_each_other", {"--oc", "--ba=20", "r.txt"}, CommandKind::usage_error,
                    "--bandwidth=20: cannot be given with --octave"},
        OutcomeCase{"first_error_reported", {"--damping=2", "--frobnicate", "r.txt"}, CommandKind::usage_error,
                    "--damping: '2' is out of range (0 <= RATIO < 1)"},
        OutcomeCase{"help_with_a_value_is_no_help", {"--help=x", "r.txt"}, CommandKind::usage_error,
                    "--help: takes no value (given 'x')"},
        // --help and --version win over anything before or after them.
        OutcomeCase{"help_after_unknown_option", {"--frobnicate", "r.txt", "--help"}, CommandKind::help, ""},
        OutcomeCase{"help_after_bad_value", {"--damping=2", "-h", "r.txt"}, CommandKind::help, ""},
        OutcomeCase{"help_after_ambiguous_prefix", {"--o", "--he"}, CommandKind::help, ""},
        OutcomeCase{"help_without_record", {"--help"}, CommandKind::help, ""},
        OutcomeCase{"help_before_bad_value", {"--help", "--damping=2"}, CommandKind::help, ""},
        OutcomeCase{"help_despite_shared_folder", {"r.txt", "sub/r.txt", "--help"}, CommandKind::help, ""},
        OutcomeCase{"version_after_bad_value_next", {"--damping", "x", "--version"}, CommandKind::version, ""},
        OutcomeCase{"version_by_prefix", {"--frobnicate", "--ver"}, CommandKind::version, ""},
        OutcomeCase{"version_first", {"--version", "--help"}, CommandKind::version, ""},
        OutcomeCase{"help_first", {"-h", "--version"}, CommandKind::help, ""},
        // Not after "--": there it is a record, and the error stands.
        OutcomeCase{"help_after_double_dash", {"--frobnicate", "--", "--help"}, CommandKind::usage_error,
                    "unknown option '--frobnicate'"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// The help as the program has always printed it, the jobs default of 4.
const std::string help_for_four_cores =
    "Usage: tarvelin-batch [OPTIONS] RECORD...\n"
    "Computes the shock response spectrum of each RECORD as the interactive\n"
    "tarvelin does, without questions. Each record's results go to\n"
    "DIR/<record name without its extension>/.\n"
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
    "Times must ascend, with steps within 5 % of each other unless resampled.\n"
    "A record of several value columns gives each channel its own folder,\n"
    "DIR/<record name>/<column name> (col<K> without a header, K counting\n"
    "the time as 1). Results are in G whatever --units reads.\n"
    "--resample refuses a rate below the record's own unless\n"
    "--allow-downsampling is given, warns of each gap longer than 1.5 median\n"
    "steps that it bridges with a straight line, and takes at most\n"
    "4000000 samples.\n"
    "\n"
    "Options:\n"
    "      --damping=RATIO        damping ratio, 0 <= RATIO < 1 (default 0.05)\n"
    "      --q=Q                  amplification factor Q instead of a ratio; the\n"
    "                             ratio is 1/(2Q) (default: none, ratio 0.05)\n"
    "      --b=B                  fatigue exponent b (default 6.4)\n"
    "      --algorithm=NAME       smallwood or kelly-richman (default smallwood)\n"
    "      --start=HZ             starting frequency, HZ > 0 and below a quarter\n"
    "                             of each record's sample rate (default 10)\n"
    "      --octave               1/12 octave spacing (the default spacing)\n"
    "      --bandwidth=HZ         constant bandwidth spacing, HZ > 0 (default: none)\n"
    "      --resample[=RATE]      resample each record to RATE samples/s first\n"
    "                             (without RATE: to its own mean rate), into\n"
    "                             <name>_resampled.txt in its folder (default: off)\n"
    "      --allow-downsampling   let --resample=RATE go below a record's own\n"
    "                             rate, which aliases everything above RATE/2\n"
    "      --channels=LIST        the value columns to run, by header name or\n"
    "                             column number (the time being 1),\n"
    "                             comma-separated (default: every one)\n"
    "      --units=UNIT           the records' acceleration unit: g, m/s2 or ft/s2\n"
    "                             (default g)\n"
    "      --decimal-comma        numbers have a decimal comma (fields then\n"
    "                             separated by ';', tabs or blanks)\n"
    "      --spectra=LIST         spectra, comma-separated, from acceleration,\n"
    "                             pvss (pseudo-velocity), reldisp (relative\n"
    "                             displacement) and relvel (relative velocity)\n"
    "                             (default acceleration)\n"
    "  -o, --output-dir=DIR       where the records' folders go (default .)\n"
    "  -j, --jobs=N               records processed at once (default 4, the\n"
    "                             processors this process may run on)\n"
    "      --quiet                no summary line for each record\n"
    "  -h, --help                 this help, then exit\n"
    "      --version              the version, then exit\n"
    "\n"
    "Exit status: 0 every record succeeded, 1 a record failed, 2 usage error,\n"
    "129, 130, 143 interrupted by SIGHUP, SIGINT, SIGTERM (no record left half done).\n"
    "Environment: TARVELIN_THREADS (the engine's worker threads), TMPDIR\n"
    "(where a long record's samples are kept while it runs).\n";

TEST(HelpText, ByteForByteWithTheDefaults) { EXPECT_EQ(help_text(4), help_for_four_cores); }

TEST(HelpText, JobsDefaultIsTheOneGivenAndKeepsTheLines) {
    std::string want = help_for_four_cores;
    const std::string four = "(default 4, the\n";
    want.replace(want.find(four), four.size(), "(default 128, the\n");
    EXPECT_EQ(help_text(128), want);
}

}  // namespace
