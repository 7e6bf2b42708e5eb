// The command line as parse_command_line reads it, in process: the spellings
// of an option and its value, long-option prefixes, what "--" ends, and
// --help and --version winning over whatever else was given.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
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
    // Builds one line of the options so that EXPECT_EQ on two descriptions prints both sides in
    // full when they differ. Enums are printed as their int values, so a wrong enumerator shows up
    // as a different number.
    std::ostringstream text;
    // Nearly every field compared lives in the record's choices, so a short alias keeps the stream
    // lines readable.
    const RecordChoices& r = o.record;
    // An unset q or stop prints -1. A case that sets one of them by mistake therefore shows a
    // number where the expected side has -1.
    text << "damp=" << r.damp << " q=" << r.q.value_or(-1) << " b=" << r.b << " algorithm="
         << static_cast<int>(r.algorithm) << " start=" << r.start << " spacing=" << static_cast<int>(r.spacing)
         << " octave=1/" << r.octave_fraction << " bandwidth=" << r.bandwidth << " stop=" << r.stop.value_or(-1)
         << " list=" << r.frequencies.file << ":";
    // Each listed frequency prints as line=hz followed by a comma, so both the source line and the
    // value are compared. An empty list prints nothing after the file name and the colon.
    for (const ListedFrequency& f : r.frequencies.entries)
        text << f.line << "=" << f.hz << ",";
    // Resampling prints as mode/rate, so a bare --resample (rate left at its default) differs from
    // --resample=2e4 even though both set the linear mode.
    text << " resample=" << static_cast<int>(r.resampling) << "/" << r.resample_rate
         << " allow_downsampling=" << r.allow_downsampling << " decimal_comma=" << r.decimal_comma
         << " unit=" << static_cast<int>(r.unit) << "/" << r.unit_given << " column_units=";
    // Column units print in their stored order, so the order matters. In units_by_name, az has to
    // come before a:b, as written on the command line.
    for (const ColumnUnit& named : r.column_units)
        text << "[" << named.name << ":" << static_cast<int>(named.unit) << "]";
    text << " channels=";
    for (const std::string& channel : r.channels)
        text << "[" << channel << "]";
    // The spectra print as the raw bit set plus the separate fds and ers flags. A case that drops
    // the default acceleration spectrum must clear bits itself for the two sides to match.
    text << " spectra=" << r.spectra.bits << "/fds:" << r.spectra.fds << "/ers:" << r.spectra.ers
         << " fds_k=" << r.fds_k << " fds_c=" << r.fds_c << " requirement=";
    // Only the requirement's points are printed. A missing requirement and one with no points both
    // print nothing after the label.
    if (r.requirement)
        for (const RequirementPoint& p : r.requirement->points)
            text << p.freq_hz << ":" << p.level_g << ",";
    // The offset removal prints as kind/seconds, so pre_event (seconds left at default) and
    // first_seconds=0.002 differ in both parts.
    text << " offset=" << static_cast<int>(r.offset_removal.kind) << "/" << r.offset_removal.seconds;
    // A given title is bracketed and a missing one prints none. An empty title therefore prints []
    // and still differs from no title, as the empty_title case needs.
    text << " tolerance=" << r.tolerance.low_db << "," << r.tolerance.high_db << " output_dir=" << o.output_dir << " jobs=" << o.jobs << " quiet=" << o.quiet
         << " summarize=" << o.summarize << " report=" << o.report << " title=" << (o.title ? "[" + *o.title + "]" : "none")
         << " records=";
    // Records are bracketed so that names such as -, -- or ones with blanks show their exact
    // bounds.
    for (const std::string& record : o.records)
        text << "[" << record << "]";
    return text.str();
}

// The expectation every RunCase starts from: default-constructed options, the given records, and
// jobs equal to the processor count the parser is handed. This means the parser's default for -j
// is that count.
BatchOptions defaults_with(const std::vector<std::string>& records) {
    BatchOptions o;
    // Uses the same constant passed to parse_command_line, so the expected jobs default does not
    // depend on the machine running the tests.
    o.jobs = cores;
    o.records = records;
    return o;
}

// A command line that must parse to a run, and the edit that turns defaults_with({"r.txt"}) into
// the options it should give.
struct RunCase {
    const char* name;
    std::vector<std::string> args;
    std::function<void(BatchOptions&)> change;  // from the defaults and the records {r.txt}
};

// GoogleTest calls this to print a parameter, so a failing case is named instead of dumped as
// bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class ParsedRun : public ::testing::TestWithParam<RunCase> {};

// Parses the case's arguments (no program name first), requires a run, builds the expectation from
// defaults plus the case's change, then compares every printed field and the per-record folders.
TEST_P(ParsedRun, SetsExactlyWhatWasAskedFor) {
    const RunCase& c = GetParam();
    const Command command = parse_command_line(c.args, cores);
    // ASSERT stops here on any other kind, so the comparisons below never read options from a
    // failed parse. The parser's error message is shown when this fails.
    ASSERT_EQ(command.kind, CommandKind::run) << command.error;
    // Every case starts from the single record r.txt. Cases with other records replace o.records
    // wholesale rather than appending.
    BatchOptions want = defaults_with({"r.txt"});
    c.change(want);
    EXPECT_EQ(describe(command.options), describe(want));
    // Folders must pair one-to-one with records. For summarize_without_record the records are
    // cleared, so the parser must give no folders at all.
    ASSERT_EQ(command.options.folders.size(), want.records.size());
    // Each folder must be what record_folder makes of the expected output directory and record. A
    // case that changes -o therefore also checks that the folders move with it.
    for (std::size_t i = 0; i < want.records.size(); ++i)
        EXPECT_EQ(command.options.folders[i], record_folder(want.output_dir, want.records[i]));
}

// Table of run cases grouped by rule: what -- ends, how values are spelled, prefix matching, and
// the per-option settings. The lambda after the values names each instantiated test after its
// case.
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
                    // The -j 2 before -- is still read. The -o after it becomes the only record,
                    // replacing r.txt, and takes no value.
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
        RunCase{"exact_q_not_quiet", {"--q=5", "r.txt"},
                [](BatchOptions& o) {
                    // The damping follows from Q as ratio = 1/(2Q): Q = 5 gives 1/10 = 0.1. So --q
                    // sets both fields, and the exact name q wins over the longer quiet.
                    o.record.damp = 0.1;
                    o.record.q = 5;
                }},
        RunCase{"prefix_of_quiet", {"--qu", "r.txt"}, [](BatchOptions& o) { o.quiet = true; }},
        RunCase{"exact_b_not_bandwidth", {"--b", "3", "r.txt"}, [](BatchOptions& o) { o.record.b = 3; }},
        RunCase{"prefix_of_bandwidth", {"--ba=20", "r.txt"},
                [](BatchOptions& o) {
                    // A prefix of --bandwidth also switches the spacing to constant bandwidth, so
                    // the expectation sets both the spacing and the 20 Hz width.
                    o.record.spacing = Spacing::constant_bandwidth;
                    o.record.bandwidth = 20;
                }},
        RunCase{"prefix_of_algorithm", {"--alg=kelly-richman", "r.txt"},
                [](BatchOptions& o) { o.record.algorithm = Algorithm::kelly_richman; }},
        RunCase{"prefix_of_start", {"--sta=5", "r.txt"}, [](BatchOptions& o) { o.record.start = 5; }},
        RunCase{"prefix_of_stop", {"--sto=50", "r.txt"}, [](BatchOptions& o) { o.record.stop = 50; }},
        RunCase{"prefix_of_summarize", {"--su", "r.txt"}, [](BatchOptions& o) { o.summarize = true; }},
        RunCase{"prefix_of_resample", {"--res=100", "r.txt"},
                [](BatchOptions& o) {
                    // --res=100 resolves to --resample, since no other option starts with res. Its
                    // rate after = turns linear resampling on at 100 samples/s.
                    o.record.resampling = Resampling::linear;
                    o.record.resample_rate = 100;
                }},
        RunCase{"spectra_in_any_order",
                {"--spectra=relvel,acceleration,pvss", "r.txt"},
                [](BatchOptions& o) {
                    // Acceleration is not added because it is already in the default set. Listing
                    // it, in whatever position, leaves the bits as they were.
                    o.record.spectra.add(Spectrum::relvel);
                    o.record.spectra.add(Spectrum::pvss);
                }},
        RunCase{"spectra_without_acceleration_prefix", {"--spe", "reldisp,reldisp", "r.txt"},
                [](BatchOptions& o) {
                    // Bits are cleared first: a --spectra list without acceleration drops the
                    // default. Naming reldisp twice still adds a single bit.
                    o.record.spectra.bits = 0;
                    o.record.spectra.add(Spectrum::reldisp);
                }},
        RunCase{"fatigue_damage_and_extreme_response", {"--spectra=ers,fds", "--fds-k=2e5", "--fds-c=1e12", "r.txt"},
                [](BatchOptions& o) {
                    // fds and ers are flags beside the bit set, and the list names no bit
                    // spectrum, so bits end at zero. The exponent forms 2e5 and 1e12 parse as
                    // plain doubles.
                    o.record.spectra.bits = 0;
                    o.record.spectra.fds = true;
                    o.record.spectra.ers = true;
                    o.record.fds_k = 2e5;
                    o.record.fds_c = 1e12;
                }},
        RunCase{"prefix_of_output_dir", {"--ou", "out", "r.txt"}, [](BatchOptions& o) { o.output_dir = "out"; }},
        RunCase{"prefix_of_jobs", {"--j=3", "r.txt"}, [](BatchOptions& o) { o.jobs = 3; }},
        // --resample's rate is optional, so it comes only after '=': the
        // next argument is a record.
        RunCase{"fit_half_sine", {"--fit-half-sine", "r.txt"}, [](BatchOptions& o) { o.record.fit_half_sine = true; }},
        RunCase{"remove_offset_pre_event", {"--remove-offset", "r.txt"},
                [](BatchOptions& o) { o.record.offset_removal.kind = OffsetRemoval::pre_event; }},
        RunCase{"remove_offset_first_seconds", {"--remove-off=0.002", "r.txt"},
                [](BatchOptions& o) {
                    // A value after = selects the first_seconds kind with that many seconds. The
                    // bare --remove-offset in the case above gives pre_event and leaves seconds at
                    // its default.
                    o.record.offset_removal.kind = OffsetRemoval::first_seconds;
                    o.record.offset_removal.seconds = 0.002;
                }},
        RunCase{"resample_at_own_rate", {"--resample", "r.txt"},
                [](BatchOptions& o) { o.record.resampling = Resampling::linear; }},
        RunCase{"resample_to_a_rate", {"--resample=2e4", "r.txt"},
                [](BatchOptions& o) {
                    // 2e4 is read as the floating value 20000. The next case shows that a later
                    // bare --res puts the rate back to its default rather than keeping 20000.
                    o.record.resampling = Resampling::linear;
                    o.record.resample_rate = 2e4;
                }},
        RunCase{"later_resample_at_own_rate", {"--resample=2e4", "--res", "r.txt"},
                [](BatchOptions& o) { o.record.resampling = Resampling::linear; }},
        RunCase{"reading_options", {"--decimal-comma", "--allow-down", "--units=ft/s2", "--channels=ax,3", "r.txt"},
                [](BatchOptions& o) {
                    // One line that sets all four reading options, two of them through prefixes.
                    // The channel list keeps a header name and a column number as plain strings in
                    // their given order.
                    o.record.decimal_comma = true;
                    o.record.allow_downsampling = true;
                    o.record.unit = AccelerationUnit::ft_per_s2;
                    // unit_given records that --units appeared at all, so it is set even when the
                    // named unit matches the default. Every case with --units sets it.
                    o.record.unit_given = true;
                    o.record.channels = {"ax", "3"};
                }},
        RunCase{"units_m_per_s2", {"--units", "m/s2", "r.txt"},
                [](BatchOptions& o) {
                    o.record.unit = AccelerationUnit::m_per_s2;
                    o.record.unit_given = true;
                }},
        // By name, in any order with the rest's, the square written as in headers.
        RunCase{"units_by_name", {"--units=az:m/s^2,ft/s2,a:b:G", "r.txt"},
                [](BatchOptions& o) {
                    // The single entry without a name, ft/s2, becomes the unit for the whole
                    // record. m/s^2 reads as m/s2, and the capital G reads as g.
                    o.record.unit = AccelerationUnit::ft_per_s2;
                    o.record.unit_given = true;
                    // Named entries go to column_units in command-line order. The name runs up to
                    // the last colon, so a:b:G names the column a:b.
                    o.record.column_units = {{"az", AccelerationUnit::m_per_s2}, {"a:b", AccelerationUnit::g}};
                }},
        // The last --units is the one.
        RunCase{"units_given_again", {"--units=az:g", "--units=m/s2", "r.txt"},
                [](BatchOptions& o) {
                    // The second --units replaces the first entirely: the az:g column unit is
                    // dropped and column_units is left empty.
                    o.record.unit = AccelerationUnit::m_per_s2;
                    o.record.unit_given = true;
                }}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// A command line with the Command kind it must give and, for a usage error, the exact message. The
// message is empty for help and version.
struct OutcomeCase {
    const char* name;
    std::vector<std::string> args;
    CommandKind kind;
    std::string error;  // for a usage error
};

// Lets GoogleTest name a failing outcome case by its name field.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class ParsedOutcome : public ::testing::TestWithParam<OutcomeCase> {};

// Checks the kind and the message together. A help or version outcome must therefore carry an
// empty error string, even when a bad option came before it.
TEST_P(ParsedOutcome, KindAndMessage) {
    const OutcomeCase& c = GetParam();
    const Command command = parse_command_line(c.args, cores);
    EXPECT_EQ(command.kind, c.kind);
    EXPECT_EQ(command.error, c.error);
}

// Errors name the full option even when a prefix was typed, and only the first error is reported.
// --help and --version win from any position before --; between the two, whichever comes first
// wins.
INSTANTIATE_TEST_SUITE_P(
    Table, ParsedOutcome,
    ::testing::Values(
        // A prefix that fits more than one option, or none.
        OutcomeCase{"ambiguous_prefix", {"--o=out", "r.txt"}, CommandKind::usage_error,
                    "option '--o' is ambiguous; possibilities: '--octave' '--output-dir'"},
        OutcomeCase{"start_or_stop", {"--st=5", "r.txt"}, CommandKind::usage_error,
                    "option '--st' is ambiguous; possibilities: '--start' '--stop'"},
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
        OutcomeCase{"unknown_unit", {"--units=mm/s2", "r.txt"}, CommandKind::usage_error,
                    "--units: 'mm/s2' is not g, m/s2 or ft/s2"},
        OutcomeCase{"unknown_unit_by_name", {"--units=az:volts", "r.txt"}, CommandKind::usage_error,
                    "--units: 'volts' is not g, m/s2 or ft/s2"},
        OutcomeCase{"two_units_without_name", {"--units=g,m/s2", "r.txt"}, CommandKind::usage_error,
                    "--units: 'g,m/s2' gives more than one unit without a column name"},
        OutcomeCase{"unit_for_no_name", {"--units=:g", "r.txt"}, CommandKind::usage_error,
                    "--units: ':g' has an empty column name"},
        OutcomeCase{"unit_named_twice", {"--units=az:g,az:m/s2", "r.txt"}, CommandKind::usage_error,
                    "--units: 'az' is given twice"},
        OutcomeCase{"empty_channel", {"--channels=ax,,az", "r.txt"}, CommandKind::usage_error,
                    "--channels: 'ax,,az' has an empty channel name"},
        OutcomeCase{"resample_rate_empty", {"--resample=", "r.txt"}, CommandKind::usage_error,
                    "--resample: '' is not a number"},
        OutcomeCase{"no_name_at_all", {"--=0.1", "r.txt"}, CommandKind::usage_error, "unknown option '--=0.1'"},
        // An option given by a prefix is named in full in its message.
        OutcomeCase{"prefix_out_of_range", {"--damp=2", "r.txt"}, CommandKind::usage_error,
                    "--damping: '2' is out of range (0 <= RATIO < 1)"},
        OutcomeCase{"prefix_needs_a_value", {"r.txt", "--sta"}, CommandKind::usage_error, "--start: needs a value"},
        OutcomeCase{"ambiguous_among_five", {"--s=5", "r.txt"}, CommandKind::usage_error,
                    "option '--s' is ambiguous; possibilities: '--start' '--stop' '--sample-rate' '--spectra' '--summarize'"},
        // Each name of the list must be a spectrum's, an empty one too.
        OutcomeCase{"unknown_spectrum", {"--spectra=acceleration,psv", "r.txt"}, CommandKind::usage_error,
                    "--spectra: 'psv' is not a spectrum (acceleration, pvss, reldisp, relvel, fds or ers)"},
        OutcomeCase{"empty_spectrum_name", {"--spectra=pvss,", "r.txt"}, CommandKind::usage_error,
                    "--spectra: '' is not a spectrum (acceleration, pvss, reldisp, relvel, fds or ers)"},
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

// The grid options: the spacing's fraction, the stop and a list of one's
// own, and how they exclude each other.
INSTANTIATE_TEST_SUITE_P(
    Grid, ParsedRun,
    ::testing::Values(
        RunCase{"octave_alone_is_the_default", {"--octave", "r.txt"}, [](BatchOptions&) {}},
        RunCase{"octave_twelve_is_the_default", {"--octave=12", "r.txt"}, [](BatchOptions&) {}},
        RunCase{"octave_thirds", {"--octave=3", "r.txt"}, [](BatchOptions& o) { o.record.octave_fraction = 3; }},
        RunCase{"octave_bounds", {"--octave=1", "--octave=48", "r.txt"},
                [](BatchOptions& o) { o.record.octave_fraction = 48; }},
        // The fraction only after '=': a bare number next is a record.
        RunCase{"octave_number_next_is_a_record", {"--octave", "24", "r.txt"},
                [](BatchOptions& o) { o.records = {"24", "r.txt"}; }},
        RunCase{"stop", {"--stop=2000", "r.txt"}, [](BatchOptions& o) { o.record.stop = 2000; }},
        RunCase{"stop_at_start", {"--start=100", "--stop", "100", "r.txt"},
                [](BatchOptions& o) {
                    // A stop equal to the start is accepted; only a stop below it fails
                    // (stop_below_start). --stop takes the next argument as its value, unlike
                    // --octave, whose fraction needs =.
                    o.record.start = 100;
                    o.record.stop = 100;
                }},
        RunCase{"stop_with_bandwidth", {"--bandwidth=5", "--stop=50", "r.txt"},
                [](BatchOptions& o) {
                    // Stop combines with bandwidth spacing. Combined with a frequency list it is
                    // refused instead, as the stop_after_list case shows.
                    o.record.spacing = Spacing::constant_bandwidth;
                    o.record.bandwidth = 5;
                    o.record.stop = 50;
                }},
        RunCase{"summarize_without_record", {"--summarize", "-o", "out"},
                [](BatchOptions& o) {
                    // --summarize lifts the need for a record. Without it the same -o out line
                    // fails with no RECORD given.
                    o.summarize = true;
                    o.output_dir = "out";
                    // The default r.txt is removed, so the folder check must find no folders.
                    o.records.clear();
                }},
        RunCase{"report_of_a_summary", {"--summarize", "--rep", "-o", "out"},
                [](BatchOptions& o) {
                    // --rep resolves to --report only. The report joins the summary without any
                    // record being given.
                    o.summarize = true;
                    o.report = true;
                    o.output_dir = "out";
                    o.records.clear();
                }},
        // A title is kept as typed, a dash and blanks included; an empty
        // one is a title given (it hides the runs' own).
        RunCase{"title_as_typed", {"--ti", "-- Drop 3 <b>", "r.txt"},
                [](BatchOptions& o) { o.title = "-- Drop 3 <b>"; }},
        RunCase{"empty_title", {"--title=", "r.txt"}, [](BatchOptions& o) { o.title = ""; }}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// Grid and value-range errors. An option that excludes an earlier one is named with its value as
// typed, followed by the option it clashes with.
INSTANTIATE_TEST_SUITE_P(
    Grid, ParsedOutcome,
    ::testing::Values(
        OutcomeCase{"octave_zero", {"--octave=0", "r.txt"}, CommandKind::usage_error,
                    "--octave: '0' is out of range (N from 1 to 48)"},
        OutcomeCase{"octave_above_48", {"--octave=49", "r.txt"}, CommandKind::usage_error,
                    "--octave: '49' is out of range (N from 1 to 48)"},
        OutcomeCase{"octave_not_whole", {"--octave=3.5", "r.txt"}, CommandKind::usage_error,
                    "--octave: '3.5' is not a whole number"},
        OutcomeCase{"octave_empty", {"--octave=", "r.txt"}, CommandKind::usage_error,
                    "--octave: '' is not a whole number"},
        OutcomeCase{"octave_fraction_and_bandwidth", {"--octave=6", "--bandwidth=5", "r.txt"},
                    CommandKind::usage_error, "--bandwidth=5: cannot be given with --octave=6"},
        OutcomeCase{"remove_offset_zero", {"--remove-offset=0", "r.txt"}, CommandKind::usage_error,
                    "--remove-offset: '0' is out of range (SECONDS > 0)"},
        OutcomeCase{"remove_offset_empty", {"--remove-offset=", "r.txt"}, CommandKind::usage_error,
                    "--remove-offset: '' is not a number"},
        OutcomeCase{"fds_k_zero", {"--fds-k=0", "r.txt"}, CommandKind::usage_error,
                    "--fds-k: '0' is out of range (K > 0)"},
        OutcomeCase{"fds_c_negative", {"--fds-c=-1", "r.txt"}, CommandKind::usage_error,
                    "--fds-c: '-1' is out of range (C > 0)"},
        OutcomeCase{"fds_prefix_is_ambiguous", {"--fds=1", "r.txt"}, CommandKind::usage_error,
                    "option '--fds' is ambiguous; possibilities: '--fds-k' '--fds-c' '--fds-life'"},
        OutcomeCase{"stop_zero", {"--stop=0", "r.txt"}, CommandKind::usage_error,
                    "--stop: '0' is out of range (HZ > 0)"},
        OutcomeCase{"stop_not_a_number", {"--stop=2k", "r.txt"}, CommandKind::usage_error,
                    "--stop: '2k' is not a number"},
        OutcomeCase{"points_per_cycle_below_2", {"--points-per-cycle=1.5", "r.txt"}, CommandKind::usage_error,
                    "--points-per-cycle: '1.5' is out of range (2 <= N <= 100)"},
        OutcomeCase{"points_per_cycle_above_100", {"--points-per-cycle=101", "r.txt"}, CommandKind::usage_error,
                    "--points-per-cycle: '101' is out of range (2 <= N <= 100)"},
        OutcomeCase{"points_per_cycle_not_a_number", {"--points-per-cycle=ten", "r.txt"},
                    CommandKind::usage_error, "--points-per-cycle: 'ten' is not a number"},
        OutcomeCase{"sample_rate_zero", {"--sample-rate=0", "r.txt"}, CommandKind::usage_error,
                    "--sample-rate: '0' is out of range (HZ > 0)"},
        OutcomeCase{"no_time_column_alone", {"--no-time-column", "r.txt"}, CommandKind::usage_error,
                    "--no-time-column: needs --sample-rate=HZ, the records' sample rate"},
        OutcomeCase{"stop_below_start", {"--stop=50", "--start=100", "r.txt"}, CommandKind::usage_error,
                    "--stop=50: below the starting frequency, 100 Hz"},
        OutcomeCase{"stop_below_default_start", {"--stop=9.5", "r.txt"}, CommandKind::usage_error,
                    "--stop=9.5: below the starting frequency, 10 Hz"},
        OutcomeCase{"list_after_start", {"--start=5", "--frequencies=missing.txt", "r.txt"},
                    CommandKind::usage_error, "--frequencies=missing.txt: cannot be given with --start=5"},
        OutcomeCase{"list_missing", {"--frequencies=missing.txt", "r.txt"}, CommandKind::usage_error,
                    "--frequencies: cannot open 'missing.txt': No such file or directory"},
        // The band holds the requirement itself, 0 dB.
        OutcomeCase{"tolerance_without_requirement", {"--tolerance=-1,+1", "r.txt"}, CommandKind::usage_error,
                    "--tolerance=-1,+1: needs --requirement"},
        OutcomeCase{"tolerance_one_number", {"--tolerance=3", "r.txt"}, CommandKind::usage_error,
                    "--tolerance: '3' is not LOW,HIGH in dB (e.g. -3,+6)"},
        OutcomeCase{"tolerance_above_zero", {"--tolerance=3,6", "r.txt"}, CommandKind::usage_error,
                    "--tolerance: '3,6' is out of range (LOW <= 0 <= HIGH, LOW < HIGH)"},
        OutcomeCase{"tolerance_empty_band", {"--tolerance=0,0", "r.txt"}, CommandKind::usage_error,
                    "--tolerance: '0,0' is out of range (LOW <= 0 <= HIGH, LOW < HIGH)"},
        OutcomeCase{"requirement_missing", {"--requirement=missing.txt", "r.txt"}, CommandKind::usage_error,
                    "--requirement: cannot open 'missing.txt': No such file or directory"},
        OutcomeCase{"no_record_without_summarize", {"-o", "out"}, CommandKind::usage_error, "no RECORD given"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// A --frequencies file, written for each case into a fresh folder.
struct ListCase {
    // Also the folder-name suffix, so it must be usable as part of a path.
    const char* name;
    std::string text;
    // Placed after the --frequencies option and before the record r.txt.
    std::vector<std::string> more_args;  // after --frequencies=FILE
    // Only the first {} is replaced with the file's path, so every non-empty expected error must
    // contain one.
    std::string error;                   // "{}" stands for the file's path; empty: the list below
    // The expected frequencies, each with the file line it came from. Lines count from 1 and
    // include comment and blank lines.
    std::vector<ListedFrequency> entries;
};

// Lets GoogleTest name a failing list case by its name field.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

// Each case writes its own file, parses, and then either checks the error or checks the entries.
class FrequencyListFile : public ::testing::TestWithParam<ListCase> {};

// The command line --<option>=FILE, then more_args and a record, parsed
// with FILE holding text, in a fresh folder; path gets FILE's path.
Command parse_with_file(const std::string& option, const std::string& case_name, const std::string& text,
                        const std::vector<std::string>& more_args, std::string& path) {
    // The folder name joins the option, this process's id and the case name. This keeps concurrent
    // test processes and different cases, and the two file options, from sharing a folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      (option + "_test." + std::to_string(getpid()) + "." + case_name);
    // create_directories also succeeds when the folder is left over from an earlier run. The file
    // below is then rewritten.
    std::filesystem::create_directories(dir);
    // Set before parsing so the caller can put the path into the expected error message even when
    // the parse fails.
    path = (dir / "f.txt").string();
    // Written in binary so the text reaches the parser byte for byte: \r\n line ends and leading
    // bytes are not translated.
    std::ofstream(path, std::ios::binary) << text;
    // The file option always comes first. The extra arguments follow, so a clashing option in
    // more_args is the later one and is the one named first in the message.
    std::vector<std::string> args = {"--" + option + "=" + path};
    args.insert(args.end(), more_args.begin(), more_args.end());
    args.push_back("r.txt");
    // The file is read during parsing, so it must exist until this call returns. Everything the
    // test checks afterwards comes from the returned Command.
    const Command command = parse_command_line(args, cores);
    // Removed right after parsing, so a failing expectation later leaves no folder behind.
    std::filesystem::remove_all(dir);
    return command;
}

// True when the case expects an error ("{}" standing for the file's path),
// which is then checked.
bool expect_file_error(const Command& command, std::string want, const std::string& path) {
    // An empty expected error means the parse must succeed. Returning false lets the caller go on
    // to check the entries.
    if (want.empty()) return false;
    // Only the first {} is replaced. If it is missing, find returns npos and replace throws
    // std::out_of_range.
    want.replace(want.find("{}"), 2, path);
    // EXPECT rather than ASSERT, so a wrong kind and a wrong message are both reported. The
    // function returns true either way, ending the test.
    EXPECT_EQ(command.kind, CommandKind::usage_error);
    EXPECT_EQ(command.error, want);
    return true;
}

TEST_P(FrequencyListFile, EntriesOrLocatedError) {
    const ListCase& c = GetParam();
    std::string path;
    const Command command = parse_with_file("frequencies", c.name, c.text, c.more_args, path);
    // An error case stops here whether or not its message matched. Only success cases reach the
    // entry checks.
    if (expect_file_error(command, c.error, path)) return;
    ASSERT_EQ(command.kind, CommandKind::run) << command.error;
    const FrequencyList& list = command.options.record.frequencies;
    // The list keeps the path exactly as given on the command line, which here is the full path
    // into the temporary folder.
    EXPECT_EQ(list.file, path);
    // ASSERT so the loop below never indexes past the shorter of the two lists.
    ASSERT_EQ(list.entries.size(), c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        EXPECT_EQ(list.entries[i].hz, c.entries[i].hz) << i;
        EXPECT_EQ(list.entries[i].line, c.entries[i].line) << i;
    }
}

std::string ascending_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += std::to_string(i) + "\n";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrequencyListFile,
    ::testing::Values(
        ListCase{"comments_blanks_and_line_ends", "\xEF\xBB\xBF# mounts\n10\n\n  20.5 # second\r\n1e3\t\n#\n", {}, "",
                 {{10, 2}, {20.5, 4}, {1000, 5}}},
        ListCase{"every_number_form", "+1\n.5e1\n06\n", {}, "", {{1, 1}, {5, 2}, {6, 3}}},
        ListCase{"one_too_many", ascending_lines(20001), {}, "--frequencies: {}:20001: more than 20000 frequencies",
                 {}},
        ListCase{"not_a_number", "10\n12x\n", {}, "--frequencies: {}:2: '12x' is not a number", {}},
        ListCase{"two_on_a_line", "10 20\n", {}, "--frequencies: {}:1: '10 20' is not a number", {}},
        ListCase{"not_finite", "10\ninf\n", {}, "--frequencies: {}:2: 'inf' is not a number", {}},
        ListCase{"repeated", "10\n# c\n20\n20\n", {}, "--frequencies: {}:4: '20' does not ascend (line 3 has 20)",
                 {}},
        ListCase{"descending", "10\n9.5\n", {}, "--frequencies: {}:2: '9.5' does not ascend (line 1 has 10)", {}},
        ListCase{"zero", "0\n", {}, "--frequencies: {}:1: '0' is not above 0", {}},
        ListCase{"negative", "5\n-6\n", {}, "--frequencies: {}:2: '-6' is not above 0", {}},
        ListCase{"only_comments", "# none yet\n\n", {}, "--frequencies: {}: no frequency in the file", {}},
        ListCase{"stop_after_list", "10\n", {"--stop=5"}, "--stop=5: cannot be given with --frequencies={}", {}},
        ListCase{"octave_after_list", "10\n", {"--octave"}, "--octave: cannot be given with --frequencies={}", {}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// A --requirement file, written for each case into a fresh folder.
struct RequirementCase {
    const char* name;
    std::string text;
    std::vector<std::string> more_args;  // after --requirement=FILE
    std::string error;                   // "{}" stands for the file's path; empty: the points below
    // The expected breakpoints as frequency and level pairs. Unlike list entries, no line numbers
    // are kept.
    std::vector<RequirementPoint> points;
};

// Lets GoogleTest name a failing requirement case by its name field.
void PrintTo(const RequirementCase& c, std::ostream* os) { *os << c.name; }

class RequirementFile : public ::testing::TestWithParam<RequirementCase> {};

// Same flow as the frequency list: a located error, or the parsed points in file order.
TEST_P(RequirementFile, PointsOrLocatedError) {
    const RequirementCase& c = GetParam();
    std::string path;
    const Command command = parse_with_file("requirement", c.name, c.text, c.more_args, path);
    if (expect_file_error(command, c.error, path)) return;
    ASSERT_EQ(command.kind, CommandKind::run) << command.error;
    // A successful parse must leave the optional requirement set before it is dereferenced below.
    ASSERT_TRUE(command.options.record.requirement);
    const Requirement& requirement = *command.options.record.requirement;
    // The file is kept as typed, the temporary path that parse_with_file built.
    EXPECT_EQ(requirement.file, path);
    ASSERT_EQ(requirement.points.size(), c.points.size());
    for (std::size_t i = 0; i < c.points.size(); ++i) {
        EXPECT_EQ(requirement.points[i].freq_hz, c.points[i].freq_hz) << i;
        EXPECT_EQ(requirement.points[i].level_g, c.points[i].level_g) << i;
    }
}

// A first line without numbers is a header. Fields split on blanks, tabs, commas or semicolons,
// except that with --decimal-comma a comma is the decimal mark and a point is refused. Because the
// file is read after every option is known, a --decimal-comma given later still applies.
INSTANTIATE_TEST_SUITE_P(
    Table, RequirementFile,
    ::testing::Values(
        RequirementCase{"blanks_comments_and_header",
                        "\xEF\xBB\xBF# launch shock\nfrequency_hz level_g\n100 10 # knee\r\n\n2000\t1e3\n", {}, "",
                        {{100, 10}, {2000, 1000}}},
        RequirementCase{"commas", "freq,level\n100, 10\n2000,1000\n", {}, "", {{100, 10}, {2000, 1000}}},
        RequirementCase{"semicolons_and_decimal_commas", "100;10,5\n2000 ; 1000\n", {"--decimal-comma"}, "",
                        {{100, 10.5}, {2000, 1000}}},
        // Read once every option is known, whatever their order.
        RequirementCase{"decimal_comma_given_after", "100 10,5\n2000 1000\n", {"--decimal-comma"}, "",
                        {{100, 10.5}, {2000, 1000}}},
        // As in a record: with a decimal comma, a point is no part of a number.
        RequirementCase{"decimal_comma_refuses_a_point", "100 10.5\n2000 1000\n", {"--decimal-comma"},
                        "--requirement: {}:1: level '10.5' is not a number", {}},
        RequirementCase{"descending", "100 10\n# c\n50 20\n", {},
                        "--requirement: {}:3: frequency '50' does not ascend (line 1 has 100)", {}},
        RequirementCase{"repeated", "100 10\n100 20\n", {},
                        "--requirement: {}:2: frequency '100' does not ascend (line 1 has 100)", {}},
        RequirementCase{"level_zero", "100 10\n200 0\n", {}, "--requirement: {}:2: level '0' is not above 0", {}},
        RequirementCase{"level_negative", "100 -1\n200 5\n", {}, "--requirement: {}:1: level '-1' is not above 0",
                        {}},
        RequirementCase{"frequency_infinite", "100 1\ninf 5\n", {},
                        "--requirement: {}:2: frequency 'inf' is not a number", {}},
        RequirementCase{"not_a_number", "100 1\n200 5g\n", {}, "--requirement: {}:2: level '5g' is not a number",
                        {}},
        // Only the first line may be a header, and only one without numbers.
        RequirementCase{"header_with_a_number", "f 1\n100 1\n200 5\n", {},
                        "--requirement: {}:1: frequency 'f' is not a number", {}},
        RequirementCase{"three_fields", "100 1 2\n", {},
                        "--requirement: {}:1: expected a frequency and a level, found 3 fields", {}},
        RequirementCase{"one_field", "100,1\n200\n", {},
                        "--requirement: {}:2: expected a frequency and a level, found 1 fields", {}},
        RequirementCase{"one_point", "# only\n100 1\n", {},
                        "--requirement: {}: a requirement needs at least two breakpoints, the file has 1", {}},
        RequirementCase{"empty", "", {},
                        "--requirement: {}: a requirement needs at least two breakpoints, the file has 0", {}}),
    [](const ::testing::TestParamInfo<RequirementCase>& info) { return std::string(info.param.name); });

// The help as the program has always printed it, the jobs default of 4.
const std::string help_for_four_cores =
    "Usage: tarvelin-batch [OPTIONS] RECORD...\n"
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
    "Options:\n"
    "      --damping=RATIO        damping ratio, 0 <= RATIO < 1 (default 0.05)\n"
    "      --q=Q                  amplification factor Q instead of a ratio; the\n"
    "                             ratio is 1/(2Q) (default: none, ratio 0.05)\n"
    "      --b=B                  fatigue exponent b (default 6.4)\n"
    "      --algorithm=NAME       smallwood or kelly-richman (default smallwood)\n"
    "      --start=HZ             starting frequency, HZ > 0 and below a quarter\n"
    "                             of each record's sample rate (default 10)\n"
    "      --octave[=N]           1/N octave spacing, N a whole number from 1\n"
    "                             to 48; --octave alone is 1/12 octave (the\n"
    "                             default spacing)\n"
    "      --bandwidth=HZ         constant bandwidth spacing, HZ > 0 (default: none)\n"
    "      --stop=HZ              the grid ends at its last frequency not above HZ\n"
    "                             and half the sample rate (default: none, the\n"
    "                             first frequency above an eighth of each\n"
    "                             record's sample rate ends it)\n"
    "      --frequencies=FILE     the natural frequencies of FILE, one a line,\n"
    "                             ascending ('#' starts a comment), instead of\n"
    "                             --start, --octave, --bandwidth and --stop\n"
    "      --resample[=RATE]      resample each record to RATE samples/s first\n"
    "                             (without RATE: to its own mean rate), into\n"
    "                             <name>_resampled.txt in its folder (default: off)\n"
    "      --allow-downsampling   let --resample=RATE go below a record's own\n"
    "                             rate, which aliases everything above RATE/2\n"
    "      --points-per-cycle=N   upsample each record by a whole factor so that\n"
    "                             the grid's highest frequency has at least N\n"
    "                             samples per cycle, 2 <= N <= 100 (Kaiser-\n"
    "                             windowed sinc, 64 taps a phase; default: off)\n"
    "      --sample-rate=HZ       each record's sample rate, HZ > 0: sample k is\n"
    "                             at k/HZ s from 0, and a time column is only\n"
    "                             checked against it (default: none, the time\n"
    "                             column gives the rate)\n"
    "      --no-time-column       every column is a channel, the records having\n"
    "                             no time column (needs --sample-rate)\n"
    "      --channels=LIST        the value columns to run, by header name or\n"
    "                             column number (the time, if any, being 1),\n"
    "                             comma-separated (default: every one)\n"
    "      --remove-offset[=S]    take each channel's offset off before its\n"
    "                             passes: the mean of its first S seconds or,\n"
    "                             without S, of its samples before the first\n"
    "                             that reaches 10 % of its peak (at least 10)\n"
    "                             (default: off)\n"
    "      --fit-half-sine        fit each channel's equivalent half-sine: the\n"
    "                             pulse whose pseudo-velocity spectrum is at\n"
    "                             least the channel's at every frequency, with\n"
    "                             the smallest largest over-test (default: off)\n"
    "      --units=LIST           the records' acceleration unit, g, m/s2 or ft/s2,\n"
    "                             for columns whose header gives none, and\n"
    "                             NAME:UNIT for the columns of a name,\n"
    "                             comma-separated (default g)\n"
    "      --decimal-comma        numbers have a decimal comma (fields then\n"
    "                             separated by ';', tabs or blanks)\n"
    "      --spectra=LIST         spectra, comma-separated, from acceleration,\n"
    "                             pvss (pseudo-velocity), reldisp (relative\n"
    "                             displacement), relvel (relative velocity),\n"
    "                             fds (fatigue damage by rainflow counting) and\n"
    "                             ers (extreme response) (default acceleration)\n"
    "      --fds-k=K              the fatigue damage spectrum's stress per metre\n"
    "                             of relative displacement, s = K z, K > 0\n"
    "                             (default 1)\n"
    "      --fds-c=C              Basquin's constant C of N s_a^b = C, C > 0, for\n"
    "                             the fatigue damage spectrum (default 1)\n"
    "      --test-psd=FILE        hold each record's FDS and ERS against a random\n"
    "                             test of the acceleration spectral density of\n"
    "                             FILE: a frequency (Hz) and a level (g^2/Hz) a\n"
    "                             line, joined by straight lines on log-log axes\n"
    "                             ('#' starts a comment); implies fds,ers\n"
    "      --fds-life=FILE        sum the fatigue damage spectra of the result\n"
    "                             folders FILE lists, each times its occurrences\n"
    "                             (a folder and a number a line), into\n"
    "                             DIR/campaign_fds.csv\n"
    "      --test-duration=S      the random test's duration in seconds, S > 0\n"
    "                             (needed with --test-psd)\n"
    "      --requirement=FILE     check each spectrum against the requirement of\n"
    "                             FILE: a frequency (Hz) and a level (G) a line,\n"
    "                             joined by straight lines on log-log axes\n"
    "                             ('#' starts a comment)\n"
    "      --tolerance=LOW,HIGH   the band around the requirement, in dB, that\n"
    "                             every margin must lie in (default -3,+6)\n"
    "  -o, --output-dir=DIR       where the records' folders go (default .)\n"
    "  -j, --jobs=N               records processed at once (default 4, the\n"
    "                             processors this process may run on)\n"
    "      --quiet                no summary line for each record\n"
    "      --summarize            rebuild DIR/summary.csv from DIR's record folders;\n"
    "                             no RECORD needed (a run writes it at its end too)\n"
    "      --report               also write DIR/report.html: the summary's table and\n"
    "                             every record's spectra as charts, one page that\n"
    "                             opens offline in any browser\n"
    "      --title=TEXT           the test's or article's name, at the top of the\n"
    "                             report and kept in each run.json, where\n"
    "                             --summarize --report finds it (default: none)\n"
    "  -h, --help                 this help, then exit\n"
    "      --version              the version, then exit\n"
    "\n"
    "Exit status: 0 every record succeeded, 1 a record failed, 2 usage error,\n"
    "3 every record ran but a spectrum fails its --requirement or checks only\n"
    "part of it (incomplete: the requirement reaches beyond the grid), or\n"
    "the --test-psd test does not cover it (a damage or ERS ratio above 1),\n"
    "129, 130, 143 interrupted by SIGHUP, SIGINT, SIGTERM (no record left half done).\n"
    "Environment: TARVELIN_THREADS (the engine's worker threads), TMPDIR\n"
    "(where a long record's samples are kept while it runs).\n";

// Compares the whole help for four processors. Any change to the help wording has to be made here
// too, byte for byte.
TEST(HelpText, ByteForByteWithTheDefaults) { EXPECT_EQ(help_text(4), help_for_four_cores); }

// Only the jobs default depends on the processor count passed in. Everything else, the line breaks
// included, must stay the same when the number grows.
TEST(HelpText, JobsDefaultIsTheOneGivenAndKeepsTheLines) {
    std::string want = help_for_four_cores;
    // The first occurrence of this text is on the -j line; the other defaults are written as
    // (default 1) or (default 10).
    const std::string four = "(default 4, the\n";
    // 128 is wider than 4, yet the expected help keeps this line break in place. The help does not
    // re-wrap its lines around the number.
    want.replace(want.find(four), four.size(), "(default 128, the\n");
    EXPECT_EQ(help_text(128), want);
}

}  // namespace
