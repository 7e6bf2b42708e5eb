#pragma once
#include <optional>
#include <string>
#include <vector>

namespace tarvelin {

// failed.json: a record's latest run failed. It stands in the record's
// folder beside any results an earlier run left there (which stay on disk
// but are no longer current), so that a summary rebuilt from the folders
// alone shows the failure whichever run or job wrote them; the record's
// next success removes it.
inline constexpr const char* failure_record_name = "failed.json";

struct FailureRecord {
    std::string program;
    std::vector<std::string> command_line;
    std::string failed_utc;  // ISO 8601, to the second
    std::string record;      // absolute
    std::string channel;     // the channel that failed, when it is one of several
    std::string message;     // as on the record's error line
};

// The document's text: an object with program, version, command_line,
// failed_utc, record (path, channel: null unless one of several failed)
// and message.
std::string failure_record_text(const FailureRecord& failure);

// A failure record's text read back; none when it is not one.
std::optional<FailureRecord> parse_failure_record(const std::string& text);

// Writes folder/failed.json whole (see replace_whole_file). Returns 0, or
// the errno of what failed.
int write_failure_record(const std::string& folder, const FailureRecord& failure);

// Removes folder/failed.json, if there is one.
void remove_failure_record(const std::string& folder);

}  // namespace tarvelin
