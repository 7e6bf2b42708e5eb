// How many records run at once under a limit on open files.
#include <gtest/gtest.h>

#include "batch/record_slots.h"

using namespace tarvelin;

namespace {

// One expectation for records_within: with `jobs` asked, an open-file `limit` and `in_use`
// descriptors already open, the number of records to run at once.
struct SlotCase {
    const char* name;
    long jobs;
    long limit;  // negative: none
    long in_use;
    long want;
};

// Every case wants between one and the jobs asked, one even when `in_use` already passes the
// limit; a negative limit leaves the jobs as asked.
const SlotCase slot_cases[] = {
    {"no_limit", 64, -1, 3, 64},
    {"limit_well_above_the_jobs", 8, 1024, 3, 8},
    {"limit_of_24_leaves_two", 8, 24, 3, 2},
    {"one_short_of_a_third", 8, 31, 3, 2},
    {"just_room_for_three", 8, 32, 3, 3},
    {"inherited_descriptors_take_their_share", 8, 64, 19, 5},
    {"no_room_at_all_still_one", 8, 5, 3, 1},
    {"more_open_than_the_limit_still_one", 8, 24, 40, 1},
    {"one_job_asked", 1, 1024, 3, 1},
};

TEST(RecordsWithin, OpenFileLimitCapsTheJobs)
{
    // A failing case prints its name beside the mismatch.
    for (const SlotCase& c : slot_cases)
        EXPECT_EQ(records_within(c.jobs, c.limit, c.in_use), c.want) << c.name;
}

}  // namespace
