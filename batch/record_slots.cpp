#include "batch/record_slots.h"

#include <algorithm>

#include "platform/open_files.h"

namespace tarvelin {

namespace {

// Past a few thousand descriptors in use, a record more or less no longer
// matters, so the count stops there.
constexpr long most_counted = 4096;

}  // namespace

long records_within(long jobs, long limit, long in_use)
{
    if (limit < 0) return jobs;
    const long free = limit - in_use - descriptors_for_the_process;
    return std::clamp(free / descriptors_per_record, 1L, std::max(jobs, 1L));
}

long records_at_once(long jobs)
{
    const long limit = open_file_limit();
    // Counting takes a call per possible descriptor: with room for the
    // records whatever the count could be, it is not needed.
    if (limit < 0 || limit - most_counted - descriptors_for_the_process >= jobs * descriptors_per_record) return jobs;
    return records_within(jobs, limit, descriptors_in_use(std::min(limit, most_counted)));
}

}  // namespace tarvelin
