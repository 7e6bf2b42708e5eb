#pragma once
#include <optional>
#include <string>
#include <vector>

#include "results/campaign_fds.h"
#include "run/record_choices.h"

namespace tarvelin {

// Everything the command line sets.
struct BatchOptions {
    std::vector<std::string> command_line;  // the arguments after the program's name, as given
    RecordChoices record;
    std::string output_dir = ".";
    long jobs = 1;
    bool quiet = false;
    bool summarize = false;  // no record needed: DIR/summary.csv from DIR's folders
    bool report = false;     // DIR/report.html after the summary
    // The test's or article's name, for the report's top and each run.json;
    // given empty, the report shows none.
    std::optional<std::string> title;
    // --fds-life: the events whose fatigue damage spectra, times their
    // occurrences, sum to DIR/campaign_fds.csv; none without it.
    std::vector<LifeEvent> fds_life;
    std::vector<std::string> records;
    std::vector<std::string> folders;  // each record's: output_dir/<name>
    std::vector<bool> folder_made;     // each record's folder made by the batch's checks
};

enum class CommandKind { run, help, version, usage_error };

struct Command {
    CommandKind kind = CommandKind::run;
    BatchOptions options;
    std::string error;  // for a usage error: the one-line message
};

// Reads the arguments after the program's name, GNU style: a long option
// may be shortened to any prefix that begins no other option's name, and
// "--" makes every later argument a record. Any value that does not parse
// or is out of range, an unknown or ambiguous option, no record, or two
// records that would share a folder is a usage error (the first one found),
// found before any record is touched; but --help or --version anywhere
// before "--" wins over any error, the first of the two if both are given.
// default_jobs is the number of cores.
Command parse_command_line(const std::vector<std::string>& args, long default_jobs);

// The folder a record's results go to: output_dir/<file name without its
// extension>.
std::string record_folder(const std::string& output_dir, const std::string& record);

extern const char* const usage_line;

// The usage line and every option with its default.
std::string help_text(long default_jobs);

}  // namespace tarvelin
