#pragma once
#include <string>
#include <vector>

#include "results/campaign_fds.h"

namespace tarvelin {

// Reads a --fds-life file: one event a line, a record's result folder
// (relative to the output folder, as "shot3" or "shot3/ax" for a channel)
// and how many times it occurs in the life (a finite number above 0),
// separated by blanks or tabs, ',' or ';' ('#' starts a comment; with
// decimal_comma, numbers have a decimal comma). At least one event.
// Returns "" with events filled, or the first error located as
// "life.txt:3: ...".
std::string read_life_file(const std::string& path, bool decimal_comma, std::vector<LifeEvent>& events);

}  // namespace tarvelin
