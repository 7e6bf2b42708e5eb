#pragma once
#include <string>
#include <string_view>

namespace tarvelin {

// A name (a record's path, a folder) as run.json, the summary and the
// report write it. Their formats hold UTF-8 only, and a file name on Linux
// is any bytes: text that is valid UTF-8 is kept as it is; in any other,
// each byte that is not part of a valid UTF-8 sequence is written as \xNN
// and each backslash as \\, so that two names that differ stay different
// and a name reads the same in every row that shows it.
std::string table_text(std::string_view text);

}  // namespace tarvelin
