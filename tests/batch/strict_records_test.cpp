// Records as tarvelin-batch reads them: a malformed one stops with its line
// named and leaves nothing behind; the forms a well-formed one may take
// (header, comments, separators, line ends) give the files of the plain
// record; several channels give each the files of its column alone.

#include "run_batch.h"

#include <cerrno>
#include <cmath>
#include <functional>
#include <sstream>

#include "batch/report.h"

namespace {

namespace fs = std::filesystem;
using batch_test::list_tree;
using batch_test::run_batch;
using batch_test::TempDir;
using e2e::read_file;
using e2e::write_file;

// 200 samples 0.1 ms apart of a decaying tone: enough for a spectrum from
// 100 Hz, written as text with the given separator and decimal mark.
std::string tone_record(const std::string& separator = " ", int columns = 1, char point = '.') {
    std::string text;
    char line[128];
    for (int i = 0; i < 200; ++i) {
        std::string row;
        std::snprintf(line, sizeof line, "%.4f", i * 1e-4);
        row += line;
        for (int c = 0; c < columns; ++c) {
            std::snprintf(line, sizeof line, "%.5f", (c + 1) * std::exp(-i * 0.02) * std::sin(i * 0.3 + c));
            row += separator + line;
        }
        if (point != '.')
            for (char& ch : row)
                if (ch == '.') ch = point;
        text += row + "\n";
    }
    return text;
}

// One column of a many-column tone record, as a record of its own.
std::string column_of(const std::string& record, int column) {
    std::istringstream lines(record);
    std::string text;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string time, value;
        fields >> time;
        for (int c = 2; c <= column; ++c) fields >> value;
        text += time + " " + value + "\n";
    }
    return text;
}

// tarvelin-batch on one record named r.txt (or `name`) in a fresh folder;
// the results listed by path under out/.
struct Ran {
    batch_test::BatchResult run;
    e2e::Listing files;
};

Ran run_on(const std::string& record, std::vector<std::string> options = {}, const std::string& name = "r.txt") {
    TempDir work;
    write_file(work.path() / name, record);
    options.insert(options.end(), {"--start=100", "-o", "out", name});
    Ran ran{run_batch(work.path(), options), {}};
    ran.files = list_tree(work.path() / "out");
    return ran;
}

struct Malformed {
    const char* name;
    std::string record;
    std::vector<std::string> options;
    std::string err;  // standard error, whole; the status is always 1
};

void PrintTo(const Malformed& c, std::ostream* os) { *os << c.name; }

class MalformedRecord : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedRecord, StopsAtItsLineAndLeavesNothing) {
    const Malformed& c = GetParam();
    const Ran ran = run_on(c.record, c.options);
    EXPECT_EQ(ran.run.status, "1");
    EXPECT_EQ(ran.run.out, "");
    EXPECT_EQ(ran.run.err, c.err);
    // The failed record's row alone, and its failure record.
    EXPECT_EQ(e2e::names_of(ran.files), "{r, r/failed.json, summary.csv}");
}

const std::string two = "0 0\n0.0001 1\n";

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedRecord,
    ::testing::Values(
        Malformed{"nan_time", two + "nan 2\n0.0003 0\n", {},
                  "tarvelin-batch: r.txt:3: 'nan' is not a number (column 1)\n"},
        Malformed{"nan_value", two + "0.0002 nan\n", {},
                  "tarvelin-batch: r.txt:3: 'nan' is not a number (column 2)\n"},
        Malformed{"inf_value", two + "0.0002 -inf\n", {},
                  "tarvelin-batch: r.txt:3: '-inf' is not a number (column 2)\n"},
        Malformed{"trigger_marker", two + "TRIGGER\n0.0002 2\n", {},
                  "tarvelin-batch: r.txt:3: 'TRIGGER' is not a number (column 1)\n"},
        Malformed{"time_without_value_last", two + "0.0002\n", {},
                  "tarvelin-batch: r.txt:3: '0.0002' is a time without a value (expected 2 fields separated "
                  "by blanks as on line 1)\n"},
        Malformed{"time_without_value_first", "# shot 3\n0.0000\n0.0001 1\n", {},
                  "tarvelin-batch: r.txt:2: '0.0000' is a time without a value (expected 2 fields separated "
                  "by blanks)\n"},
        Malformed{"extra_columns_later", two + "0.0002 1 2 3\n", {},
                  "tarvelin-batch: r.txt:3: '0.0002 1 2 3' has 4 fields, expected 2 fields separated by blanks "
                  "as on line 1\n"},
        Malformed{"csv_line_with_blanks", "t,a\n0,1\n0.0001,2\n0.0002 3\n", {},
                  "tarvelin-batch: r.txt:4: '0.0002 3' is not a number (column 1)\n"},
        Malformed{"empty_csv_field", "0,1\n0.0001,\n", {},
                  "tarvelin-batch: r.txt:2: '' is not a number (column 2)\n"},
        Malformed{"decimal_comma_not_asked_for", "0,0000;1,5\n0,0001;2,5\n", {},
                  "tarvelin-batch: r.txt:1: '0,0000' is not a number (column 1); a decimal comma needs "
                  "--decimal-comma\n"},
        Malformed{"point_with_decimal_comma", "0,0000;1,5\n0.0001;2,5\n", {"--decimal-comma"},
                  "tarvelin-batch: r.txt:2: '0.0001' is not a number (column 1)\n"},
        Malformed{"beyond_a_double", two + "0.0002 1e999\n", {},
                  "tarvelin-batch: r.txt:3: '1e999' is beyond the range of a double (column 2)\n"},
        Malformed{"long_text_cut", two + "0.0002 " + std::string(50, 'x') + "\n", {},
                  "tarvelin-batch: r.txt:3: '" + std::string(40, 'x') + "...' is not a number (column 2)\n"},
        Malformed{"control_character_escaped", two + "0.0002 \x1b[2J\n", {},
                  "tarvelin-batch: r.txt:3: '\\x1b[2J' is not a number (column 2)\n"},
        Malformed{"time_goes_back", "0.0000 0\n0.0002 1\n0.0001 2\n", {},
                  "tarvelin-batch: r.txt:3: time 0.0001 does not follow 0.0002 (times must ascend)\n"},
        Malformed{"uneven_step", "0 0\n0.0001 1\n0.0002 1\n0.00031 1\n0.00041 1\n", {},
                  "tarvelin-batch: r.txt:4: step 0.00011 s differs from 0.0001 s by more than 5 % (--resample "
                  "evens the steps)\n"},
        // Classic Mac OS line ends: one line of every sample's fields if read as \n-ended.
        Malformed{"lone_carriage_returns", "time accel\r0 0\r0.0001 1\r0.0002 0\r", {},
                  "tarvelin-batch: r.txt:1: a carriage return alone ends a line (classic Mac OS line ends), which "
                  "is not read; lines must end with a line feed, or a carriage return and a line feed\n"},
        Malformed{"lone_carriage_return_after_a_sample", two + "0.0002 0\r0.0003 1\n", {},
                  "tarvelin-batch: r.txt:3: a carriage return alone ends a line (classic Mac OS line ends), which "
                  "is not read; lines must end with a line feed, or a carriage return and a line feed\n"},
        Malformed{"lone_carriage_return_between_fields", two + "0.0002\r0\n", {},
                  "tarvelin-batch: r.txt:3: a carriage return alone ends a line (classic Mac OS line ends), which "
                  "is not read; lines must end with a line feed, or a carriage return and a line feed\n"},
        // More than a line may hold, all of it one line but for its returns.
        Malformed{"lone_carriage_returns_past_the_longest_line",
                  [] {
                      std::string text;
                      for (int i = 0; text.size() < (std::size_t{1} << 21); ++i)
                          text += std::to_string(i) + "e-4 1\r";
                      return text;
                  }(),
                  {},
                  "tarvelin-batch: r.txt:1: a carriage return alone ends a line (classic Mac OS line ends), which "
                  "is not read; lines must end with a line feed, or a carriage return and a line feed\n"},
        // Past the read: values whose response overflows a double.
        Malformed{"spectrum_overflows",
                  [] {
                      std::string text;
                      char line[64];
                      for (int i = 0; i < 200; ++i) {
                          std::snprintf(line, sizeof line, "%.4f %.6e\n", i * 1e-4, 1.7e308 * std::sin(i * 0.3));
                          text += line;
                      }
                      return text;
                  }(),
                  {},
                  "tarvelin-batch: r.txt: the spectrum overflows at 178.18 Hz: its response is beyond the range of "
                  "a double\n"},
        Malformed{"header_alone", "time accel\n", {},
                  "tarvelin-batch: r.txt: no samples (lines of a time and its values)\n"},
        Malformed{"empty", "", {}, "tarvelin-batch: r.txt: no samples (lines of a time and its values)\n"},
        Malformed{"one_time_everywhere", "0 1\n0 2\n0 3\n", {},
                  "tarvelin-batch: r.txt: no usable time step: the times go from 0 to 0 s\n"},
        Malformed{"no_such_channel", "time,ax\n0,1\n0.0001,2\n", {"--channels=ay"},
                  "tarvelin-batch: r.txt:2: no column 'ay' to run as a channel\n"},
        Malformed{"channel_beyond_the_columns", "0,1\n0.0001,2\n", {"--channels=3"},
                  "tarvelin-batch: r.txt:1: no column '3' to run as a channel\n"},
        Malformed{"time_as_a_channel", "time,ax\n0,1\n0.0001,2\n", {"--channels=time"},
                  "tarvelin-batch: r.txt:2: 'time' is the time column, not a channel\n"},
        Malformed{"channels_share_a_folder", "time,a b,a_b\n0,1,2\n0.0001,2,3\n", {},
                  "tarvelin-batch: r.txt: channels 'a b' and 'a_b' would both write to 'out/r/a_b'\n"},
        Malformed{"downsampling", tone_record(), {"--resample=5000"},
                  "tarvelin-batch: r.txt: --resample=5000 is below the record's own rate of 10000 samples/s: a "
                  "straight-line resampling to a lower rate aliases everything above half the new rate (2500 "
                  "Hz); --allow-downsampling accepts it\n"}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

// The forms a record may take, each against the same samples written
// plainly: same files, byte for byte (srs.out names r.txt in both).
struct WellFormed {
    const char* name;
    std::string record;
    std::vector<std::string> options;
};

void PrintTo(const WellFormed& c, std::ostream* os) { *os << c.name; }

class WellFormedRecord : public ::testing::TestWithParam<WellFormed> {};

TEST_P(WellFormedRecord, SameFilesAsThePlainRecord) {
    const WellFormed& c = GetParam();
    const Ran plain = run_on(tone_record());
    ASSERT_EQ(plain.run.status, "0") << plain.run.err;
    const Ran ran = run_on(c.record, c.options);
    EXPECT_EQ(ran.run.status, "0");
    EXPECT_EQ(ran.run.err, "");
    EXPECT_EQ(ran.run.out, plain.run.out);
    batch_test::expect_same_files(batch_test::results_only(plain.files), batch_test::results_only(ran.files));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WellFormedRecord,
    ::testing::Values(
        WellFormed{"csv_with_header", "time (s),accel (G)\n" + tone_record(","), {}},
        WellFormed{"csv_with_blanks_around_fields", "t , a\n" + tone_record(" , "), {}},
        WellFormed{"semicolons_and_title_lines", "Drop test 3\nrig B\nt;a\n" + tone_record(";"), {}},
        WellFormed{"tabs", tone_record("\t"), {}},
        WellFormed{"comments_and_blank_lines", "# logger 7\n\n% exported\n" + tone_record() + "\n# end\n   \n", {}},
        WellFormed{"decimal_comma_semicolons", "t;a\n" + tone_record(";", 1, ','), {"--decimal-comma"}},
        WellFormed{"decimal_comma_blanks", tone_record(" ", 1, ','), {"--decimal-comma"}},
        WellFormed{"windows_line_ends_and_mark",
                   [] {
                       std::string text = "\xEF\xBB\xBFtime,a\r\n";
                       for (char ch : tone_record(","))
                           text += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
                       return text;
                   }(),
                   {}},
        // A spreadsheet's export: quoted names, a separator ending each
        // line, empty rows after the samples.
        WellFormed{"spreadsheet_export",
                   [] {
                       std::string text = "\"time, s\",\"accel [g]\",\r\n";
                       for (char ch : tone_record(","))
                           text += ch == '\n' ? std::string(",\r\n") : std::string(1, ch);
                       return text + ",,\r\n,,\r\n";
                   }(),
                   {}},
        WellFormed{"semicolons_ending_lines_with_decimal_comma",
                   [] {
                       std::string text = "t;a;\n";
                       for (char ch : tone_record(";", 1, ','))
                           text += ch == '\n' ? std::string(";\n") : std::string(1, ch);
                       return text + ";;\n";
                   }(),
                   {"--decimal-comma"}},
        WellFormed{"no_final_line_end", [] {
                       std::string text = tone_record();
                       text.pop_back();
                       return text;
                   }(),
                   {}}),
    [](const ::testing::TestParamInfo<WellFormed>& info) { return std::string(info.param.name); });

// A channel's folder holds exactly what the record of its column alone
// gives, and the record is one line of summary per channel.
void expect_channel_like_alone(const Ran& ran, const std::string& record, int column, const std::string& folder) {
    const Ran alone = run_on(column_of(record, column));
    ASSERT_EQ(alone.run.status, "0") << alone.run.err;
    e2e::Listing mine = {{"r", "<folder>"}};
    for (const auto& [name, bytes] : ran.files)
        if (name.rfind("r/" + folder + "/", 0) == 0) mine["r/" + name.substr(3 + folder.size())] = bytes;
    batch_test::expect_same_files(batch_test::results_only(alone.files), batch_test::results_only(mine));
    const std::string peak = alone.run.out.substr(alone.run.out.find("out/r") + 5);
    EXPECT_NE(ran.run.out.find("r.txt: out/r/" + folder + peak), std::string::npos) << ran.run.out;
}

TEST(SeveralChannels, EachLikeItsColumnAlone) {
    const std::string record = tone_record(" ", 3);
    const Ran ran = run_on("time,a x,ay,az\n" + [&] {
        std::string csv = record;
        for (char& ch : csv)
            if (ch == ' ') ch = ',';
        return csv;
    }());
    ASSERT_EQ(ran.run.status, "0") << ran.run.err;
    EXPECT_EQ(ran.run.err, "");
    EXPECT_EQ(e2e::names_of(ran.files).find("r/srs"), std::string::npos);  // nothing for the record as one
    expect_channel_like_alone(ran, record, 2, "a_x");
    expect_channel_like_alone(ran, record, 3, "ay");
    expect_channel_like_alone(ran, record, 4, "az");
}

TEST(SeveralChannels, WithoutHeaderNamedByColumnAndPickedByNumberOrName) {
    const std::string record = tone_record(" ", 3);
    const Ran numbered = run_on(record, {"--channels=4,2"});
    ASSERT_EQ(numbered.run.status, "0") << numbered.run.err;
    expect_channel_like_alone(numbered, record, 4, "col4");
    expect_channel_like_alone(numbered, record, 2, "col2");
    EXPECT_LT(numbered.run.out.find("col4"), numbered.run.out.find("col2"));  // in the order asked for
    EXPECT_EQ(numbered.files.count("r/col3"), 0u);
}

// A failure in a later channel takes the earlier channels' results too.
TEST(SeveralChannels, OneChannelFailingLeavesNoChannel) {
    TempDir work;
    std::string record = tone_record(" ", 2);
    write_file(work.path() / "r.txt", record);
    fs::create_directories(work.path() / "out" / "r" / "col3" / "srs2.txt");
    const auto run = run_batch(work.path(), {"--start=100", "-o", "out", "r.txt"});
    EXPECT_EQ(run.status, "1");
    EXPECT_EQ(run.err, "tarvelin-batch: r.txt: channel 'col3': cannot create out/r/col3/srs2.txt: Is a directory\n");
    EXPECT_EQ(e2e::names_of(list_tree(work.path() / "out")),
              "{r, r/col3, r/col3/srs2.txt, r/failed.json, summary.csv}");
}

// Values in m/s^2 or ft/s^2 are turned into G before the spectra: the
// same record in G gives the same summary, and the report names the unit.
TEST(Units, ConvertedToGAndNamed) {
    const Ran in_g = run_on(tone_record());
    ASSERT_EQ(in_g.run.status, "0");
    struct UnitCase {
        const char* option;
        double one_g;
        const char* named;
    };
    for (const UnitCase& u : {UnitCase{"--units=m/s2", 9.80665, "m/s2"},
                              UnitCase{"--units=ft/s2", 9.80665 / 0.3048, "ft/s2"}}) {
        std::istringstream lines(tone_record());
        std::string scaled;
        char text[64];
        double time, accel;
        while (lines >> time >> accel) {
            std::snprintf(text, sizeof text, "%.4f %.17g\n", time, accel * u.one_g);
            scaled += text;
        }
        const Ran ran = run_on(scaled, {u.option});
        ASSERT_EQ(ran.run.status, "0") << ran.run.err;
        EXPECT_EQ(ran.run.out, in_g.run.out) << u.option;
        EXPECT_NE(ran.files.at("r/srs.out").find(std::string("Input unit =") + u.named + ", converted to G"),
                  std::string::npos);
        EXPECT_EQ(in_g.files.at("r/srs.out").find("Input unit"), std::string::npos);
    }
}

// --resample alone evens the steps at the record's own mean rate; a lower
// rate runs only when allowed; a dropout is named on standard error.
TEST(Resampling, AtOwnRateWithTheGapsNamed) {
    std::string record;
    char line[64];
    for (int i = 0; i < 300; ++i) {
        if (i >= 100 && i < 110) continue;  // a 1 ms dropout after 9.9 ms
        std::snprintf(line, sizeof line, "%.4f %.5f\n", i * 1e-4, std::sin(i * 0.3) * batch_test::shock_window(i, 300));
        record += line;
    }
    const Ran strict = run_on(record);
    EXPECT_EQ(strict.run.err,
              "tarvelin-batch: r.txt:101: step 0.0011 s differs from 0.0001 s by more than 5 % (--resample "
              "evens the steps)\n");
    const Ran ran = run_on(record, {"--resample"});
    EXPECT_EQ(ran.run.status, "0");
    EXPECT_EQ(ran.run.err,
              "tarvelin-batch: r.txt: warning: a gap of 0.0011 s at 0.0099 s, which resampling bridges with a "
              "straight line\n");
    // On record in run.json and the summary's message too.
    const std::string warning = "a gap of 0.0011 s at 0.0099 s, which resampling bridges with a straight line";
    EXPECT_NE(ran.files.at("r/run.json").find("\"warnings\": [\n    \"" + warning + "\"\n  ]"), std::string::npos)
        << ran.files.at("r/run.json");
    EXPECT_NE(ran.files.at("summary.csv").find(",ok,\"" + warning + "\","), std::string::npos);
    // 290 samples over 29.9 ms: the copy's step is the mean one, and it
    // keeps the last sample's time.
    const std::string text = ran.files.at("r/r_resampled.txt");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 290);
    std::istringstream copy(text);
    double first = 1, second = 0, accel;
    copy >> first >> accel >> second;
    char step[32];
    std::snprintf(step, sizeof step, "%.7e", 0.0299 / 289);
    EXPECT_EQ(first, 0.0);
    EXPECT_EQ(second, std::stod(step));
    EXPECT_EQ(run_on(tone_record(), {"--resample=5000", "--allow-downsampling"}).run.status, "0");
}

// Times far from zero against their step (a logger's clock at 1000 s, 10
// microsecond steps, one in seven late by 3 microseconds): the copy's eight
// digits would give neighbouring samples one time. The batch writes every
// digit instead, and the copy's times ascend.
TEST(Resampling, TimesFarFromZeroStayApartInTheCopy) {
    std::string record;
    char line[64];
    for (int i = 0; i < 2000; ++i) {
        std::snprintf(line, sizeof line, "%.6f %.5f\n", 1000 + i * 1e-5 + (i % 7 == 0 ? 3e-6 : 0), std::sin(i * 0.05));
        record += line;
    }
    const Ran ran = run_on(record, {"--resample"});
    ASSERT_EQ(ran.run.status, "0") << ran.run.err;
    std::istringstream copy(ran.files.at("r/r_resampled.txt"));
    double time = 0, accel = 0, previous = 0;
    int samples = 0;
    for (; copy >> time >> accel; ++samples) {
        if (samples > 0) {
            EXPECT_GT(time, previous) << "sample " << samples;
        }
        previous = time;
    }
    EXPECT_EQ(samples, 2000);
}

}  // namespace

namespace {

// A record in every form both programs accept (a byte order mark, Windows
// line ends, tabs and runs of blanks, signs, exponents, points at either
// end) gives the batch the interactive program's files, byte for byte.
TEST(BothPrograms, SameFilesForARecordBothAccept) {
    std::string record = "\xEF\xBB\xBF";
    char line[96];
    for (int i = 0; i < 300; ++i) {
        const double accel = std::exp(-i * 0.01) * std::sin(i * 0.2);
        const char* forms[] = {"%.4f\t%+.6e\r\n", "  %.4f   %.7f\r\n", "%.4f %.3E\r\n", "%.4f\t\t%.9g\r\n"};
        std::snprintf(line, sizeof line, forms[i % 4], i * 1e-4, accel * 100);
        record += line;
    }
    record += "0.0300 5.\r\n0.0301 .5\r\n";
    TempDir interactive;
    write_file(interactive.path() / "r.txt", record);
    const auto dialogue = e2e::run_program(e2e::program_path(), interactive.path(), "r.txt\n2\n1\n0.05\n6.4\n2\n100\n1\n");
    ASSERT_EQ(dialogue.status, "0") << dialogue.console;
    e2e::Listing want = e2e::list_directory(interactive.path());
    want.erase("r.txt");

    const Ran batch = run_on(record);
    ASSERT_EQ(batch.run.status, "0") << batch.run.err;
    e2e::Listing got;
    for (const auto& [name, bytes] : batch.files)
        if (name.rfind("r/", 0) == 0) got[name.substr(2)] = bytes;
    batch_test::expect_same_files(want, batch_test::classic_files(got));
}

}  // namespace

namespace {

// The failures too costly to provoke end to end (a record of millions of
// samples, a line of a mebibyte, a failing disk), worded from their data.
TEST(FailureText, ForFailuresTooCostlyToProvoke) {
    using namespace tarvelin;
    struct Case {
        PhaseOutcome run;
        const char* text;
    };
    PhaseOutcome cap;
    cap.failure = RunFailure::resampling_cap;
    cap.low = 4000001;
    cap.high = 4000000;
    PhaseOutcome too_long;
    too_long.failure = RunFailure::record_problem;
    too_long.problem.kind = RecordProblemKind::line_too_long;
    too_long.problem.line = 7;
    too_long.problem.count = 1048576;
    PhaseOutcome unreadable;
    unreadable.failure = RunFailure::record_problem;
    unreadable.problem.kind = RecordProblemKind::read_failed;
    unreadable.problem.error = EIO;
    for (const Case& c : {Case{cap, "r.txt: resampling takes at most 4000000 samples; this record has 4000001"},
                          Case{too_long, "r.txt:7: line longer than 1048576 characters"},
                          Case{unreadable, "r.txt: cannot read: Input/output error"}}) {
        RecordOutcome outcome;
        outcome.run = c.run;
        EXPECT_EQ(failure_text("r.txt", outcome), c.text);
    }
}

}  // namespace

namespace {

// Records as acquisition systems and spreadsheets write them, run as a
// campaign of one: the status, standard error whole, and each summary
// row's channel, status and unit.
struct Daq {
    const char* name;
    std::string record;
    std::vector<std::string> options;
    std::string status;
    std::string err;
    std::vector<std::string> rows;  // "channel status unit"
};

void PrintTo(const Daq& c, std::ostream* os) { *os << c.name; }

// The fields of one CSV line, quotes undone.
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::vector<std::string> summary_rows(const std::string& summary) {
    std::istringstream lines(summary);
    std::string line;
    std::getline(lines, line);
    const std::vector<std::string> header = csv_fields(line);
    const auto unit = static_cast<std::size_t>(std::find(header.begin(), header.end(), "unit") - header.begin());
    EXPECT_LT(unit, header.size());
    std::vector<std::string> rows;
    while (std::getline(lines, line)) {
        const std::vector<std::string> fields = csv_fields(line);
        EXPECT_EQ(fields.size(), header.size()) << line;
        if (unit < fields.size()) rows.push_back(fields[1] + " " + fields[2] + " " + fields[unit]);
    }
    return rows;
}

// The tone record of three channels as a DAQ's CSV export: a header of
// `names`, `edit` applied to each sample line (its number from 1), and
// `tail` after the last.
std::string daq_record(const std::string& names, const std::function<void(int, std::string&)>& edit = nullptr,
                       const std::string& tail = "") {
    std::istringstream lines(tone_record(",", 3));
    std::string text = names + "\n";
    int n = 0;
    for (std::string line; std::getline(lines, line);) {
        if (edit) edit(++n, line);
        text += line + "\n";
    }
    return text + tail;
}

// Column k (time 0) of a CSV line replaced.
void set_field(std::string& line, int k, const std::string& value) {
    std::vector<std::string> fields = csv_fields(line);
    fields[static_cast<std::size_t>(k)] = value;
    line.clear();
    for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
}

const auto dead_ay = [](int n, std::string& line) {
    if (n >= 50) set_field(line, 2, "NaN");
};

const std::string unit_error = " is not understood (g, m/s2 or ft/s2, the square also written ^2 or \xC2\xB2)\n";

class DaqRecord : public ::testing::TestWithParam<Daq> {};

TEST_P(DaqRecord, RunsItsSoundChannels) {
    const Daq& c = GetParam();
    const Ran ran = run_on(c.record, c.options);
    EXPECT_EQ(ran.run.status, c.status);
    EXPECT_EQ(ran.run.err, c.err);
    ASSERT_EQ(ran.files.count("summary.csv"), 1u);
    EXPECT_EQ(summary_rows(ran.files.at("summary.csv")), c.rows);
    // A summary line for each channel that ran, and only for those.
    std::size_t ok = 0;
    for (const std::string& row : c.rows) ok += row.find(" ok ") != std::string::npos;
    EXPECT_EQ(static_cast<std::size_t>(std::count(ran.run.out.begin(), ran.run.out.end(), '\n')), ok) << ran.run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DaqRecord,
    ::testing::Values(
        Daq{"dead_channel", daq_record("time,ax,ay,az", dead_ay), {}, "1",
            "tarvelin-batch: r.txt:51: channel 'ay': 'NaN' is not a number (column 3)\n",
            {"ax ok g", "ay failed ", "az ok g"}},
        Daq{"dead_channel_not_chosen", daq_record("time,ax,ay,az", dead_ay), {"--channels=az,ax"}, "0", "",
            {"ax ok g", "az ok g"}},
        Daq{"dead_channel_alone_chosen", daq_record("time,ax,ay,az", dead_ay), {"--channels=ay"}, "1",
            "tarvelin-batch: r.txt:51: channel 'ay': 'NaN' is not a number (column 3)\n", {"ay failed "}},
        Daq{"junk_column_not_chosen",
            daq_record("time,ax,note,az", [](int n, std::string& line) { set_field(line, 2, n % 2 ? "ok" : ""); }),
            {"--channels=ax,az"}, "0", "", {"ax ok g", "az ok g"}},
        Daq{"dead_channel_and_a_short_line",
            daq_record("time,ax,ay,az", [](int n, std::string& line) {
                dead_ay(n, line);
                if (n == 80) line = "0.0079,1";
            }),
            {}, "1",
            "tarvelin-batch: r.txt:81: '0.0079,1' has 2 fields, expected 4 fields separated by commas as on line "
            "2\n",
            {" failed "}},
        Daq{"dead_time",
            daq_record("time,ax,ay,az", [](int n, std::string& line) {
                if (n == 80) set_field(line, 0, "NaN");
            }),
            {"--channels=ax"}, "1", "tarvelin-batch: r.txt:81: 'NaN' is not a number (column 1)\n", {" failed "}},
        Daq{"cut_off_last_line", daq_record("time,ax,ay,az", nullptr, "0.0200,0.1,-0.0"), {}, "0",
            "tarvelin-batch: r.txt: warning: line 202 ('0.0200,0.1,-0.0') has 3 of 4 fields and no line break, "
            "as an acquisition stopped mid-write leaves it: dropped\n",
            {"ax ok g", "ay ok g", "az ok g"}},
        Daq{"short_last_line_with_its_break", daq_record("time,ax,ay,az", nullptr, "0.0200,0.1,-0.0\n"), {}, "1",
            "tarvelin-batch: r.txt:202: '0.0200,0.1,-0.0' has 3 fields, expected 4 fields separated by commas as "
            "on line 2\n",
            {" failed "}},
        Daq{"quoted_header", daq_record("\"time, s\",\"ax\",\"ay\",\"a \"\"z\"\"\""), {"--channels=ax,a \"z\""}, "0",
            "", {"a__z_ ok g", "ax ok g"}},
        Daq{"trailing_separators",
            daq_record("time,ax,ay,az,", [](int, std::string& line) { line += ","; }, ",,,,\n,,,,\n"), {}, "0", "",
            {"ax ok g", "ay ok g", "az ok g"}},
        Daq{"empty_rows_before_samples",
            daq_record("time,ax,ay,az", [](int n, std::string& line) {
                if (n == 100) line = ",,,\n" + line;
            }),
            {}, "1", "tarvelin-batch: r.txt:101: '' is not a number (column 1)\n", {" failed "}},
        Daq{"header_units", daq_record("time [s],ax [m/s^2],ay (g),az [ft/s\xC2\xB2]"), {}, "0", "",
            {"ax ok m/s2", "ay ok g", "az ok ft/s2"}},
        // A channel is named without its unit, or by its whole header field.
        Daq{"header_units_channels_by_name", daq_record("time [s],ax [m/s^2],ay (g),az [ft/s2]"),
            {"--channels=az [ft/s2],ax"}, "0", "", {"ax ok m/s2", "az ok ft/s2"}},
        Daq{"units_by_name_and_for_the_rest", daq_record("time,ax,ay,az [m/s2]"), {"--units=ft/s2,ax:g,az:m/s2"},
            "0", "", {"ax ok g", "ay ok ft/s2", "az ok m/s2"}},
        Daq{"unit_not_understood", daq_record("time,ax,ay (volts),az"), {}, "1",
            "tarvelin-batch: r.txt: the unit 'volts' of column 3 ('ay')" + unit_error, {" failed "}},
        Daq{"unit_of_a_column_not_chosen_not_read", daq_record("time,ax,ay (volts),az"), {"--channels=ax"}, "0",
            "", {"ax ok g"}},
        Daq{"header_and_option_disagree", daq_record("time,ax,ay [m/s^2],az"), {"--units=g"}, "1",
            "tarvelin-batch: r.txt: the header gives column 3 ('ay') in 'm/s^2', --units in 'g'\n", {" failed "}},
        Daq{"header_and_option_by_name_disagree", daq_record("time,ax,ay [m/s^2],az"), {"--units=ay:ft/s2"}, "1",
            "tarvelin-batch: r.txt: the header gives column 3 ('ay') in 'm/s^2', --units in 'ft/s2'\n",
            {" failed "}}),
    [](const ::testing::TestParamInfo<Daq>& info) { return std::string(info.param.name); });

// A channel that failed alone is in the summary rebuilt from the folders
// too, until a run of the record by the same command finds it sound.
TEST(DaqRecord, FailedChannelStaysInTheRebuiltSummary) {
    TempDir work;
    write_file(work.path() / "r.txt", daq_record("time,ax,ay,az", dead_ay));
    const std::vector<std::string> options = {"--start=100", "-o", "out", "r.txt"};
    ASSERT_EQ(run_batch(work.path(), options).status, "1");
    ASSERT_EQ(run_batch(work.path(), {"--summarize", "-o", "out"}).status, "0");
    EXPECT_EQ(summary_rows(read_file(work.path() / "out" / "summary.csv")),
              (std::vector<std::string>{"ax ok g", "ay failed ", "az ok g"}));
    write_file(work.path() / "r.txt", daq_record("time,ax,ay,az"));
    ASSERT_EQ(run_batch(work.path(), options).status, "0");
    EXPECT_FALSE(fs::exists(work.path() / "out" / "r" / "ay" / "failed.json"));
    ASSERT_EQ(run_batch(work.path(), {"--summarize", "-o", "out"}).status, "0");
    EXPECT_EQ(summary_rows(read_file(work.path() / "out" / "summary.csv")),
              (std::vector<std::string>{"ax ok g", "ay ok g", "az ok g"}));
}

// A unit from the header is the option's: the same values with the unit in
// the header or given by --units give the same files, byte for byte, and
// the unit is in run.json.
TEST(Units, FromTheHeaderAsFromTheOption) {
    std::istringstream lines(tone_record());
    std::string scaled;
    char text[64];
    double time, accel;
    while (lines >> time >> accel) {
        std::snprintf(text, sizeof text, "%.4f,%.17g\n", time, accel * 9.80665);
        scaled += text;
    }
    const Ran given = run_on("t,a\n" + scaled, {"--units=m/s2"});
    const Ran by_name = run_on("t,a\n" + scaled, {"--units=a:m/s2"});
    const Ran written = run_on("t,\"a [m/s^2]\"\n" + scaled);
    ASSERT_EQ(given.run.status, "0") << given.run.err;
    for (const Ran* ran : {&by_name, &written}) {
        ASSERT_EQ(ran->run.status, "0") << ran->run.err;
        EXPECT_EQ(ran->run.out, given.run.out);
        batch_test::expect_same_files(batch_test::classic_files(given.files), batch_test::classic_files(ran->files));
    }
    EXPECT_NE(written.files.at("r/run.json").find("\"unit\": \"m/s2\""), std::string::npos);
}

}  // namespace
