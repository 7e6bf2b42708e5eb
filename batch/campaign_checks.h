#pragma once
#include <string>

#include "batch/options.h"

namespace tarvelin {

// The checks across the whole batch, for what no record's own run can see
// because it knows only its own record:
// - a record that another record would write over: a spectrum file, the
//   fatigue file or (when resampling) the resampled copy in the other's
//   folder;
// - a record whose folder would be a record, itself included (a record
//   without an extension, with the output folder its own);
// - two records whose folders are one folder by two names (a link, or a file
//   system that does not tell case apart).
// A record's own results reaching it are left to its run, which refuses them
// before creating anything, as the interactive program does.
//
// Files compare as same_file compares them; folders by identity, so the
// missing ones are created to be compared. On a clash they are removed again
// and nothing is left written; otherwise they stay for the records, and
// options.folder_made tells which record folders were made here. Returns the
// usage error for the first clash found, or "" when there is none.
std::string find_campaign_clash(BatchOptions& options);

}  // namespace tarvelin
