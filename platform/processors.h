#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tarvelin {

// The processors this process may run on: those of its CPU affinity, fewer
// where a cgroup CPU quota allows less time than that, and at least 1. The
// machine's own count would overcommit a process pinned with taskset or run
// in a container with a CPU limit.
unsigned usable_processors();

// The processors a quota is worth, a part of one counting as one; 0 when the
// text sets no quota ("max", -1) or cannot be read. cpu_max is the content
// of cgroup v2's cpu.max ("quota period" or "max period"); quota and period
// those of cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us.
unsigned cpu_max_processors(std::string_view cpu_max);
unsigned cfs_quota_processors(std::string_view quota, std::string_view period);

struct QuotaFolder {
    std::string path;
    bool v2 = false;  // holds cpu.max, else cpu.cfs_quota_us and cpu.cfs_period_us
};

// The folders whose CPU quota binds this process, given the content of
// /proc/self/mountinfo and /proc/self/cgroup: for each hierarchy that holds
// the CPU controller, the process's own cgroup first and then each parent up
// to the root that is mounted. A quota set on a parent binds its children.
std::vector<QuotaFolder> cpu_quota_folders(std::string_view mountinfo, std::string_view cgroups);

}  // namespace tarvelin
