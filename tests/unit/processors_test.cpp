// The processors the program may use: cgroup CPU quotas read from their
// files, the folders that hold them, and the affinity of the calling thread.
#include <gtest/gtest.h>

#include <sched.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/processors.h"
#include "platform/thread_count.h"

using namespace tarvelin;

namespace {

// A cgroup v2 cpu.max text and the count expected; 0 stands both for "max" and for text that must
// be refused.
struct CpuMaxCase {
    const char* text;
    unsigned processors;
};

TEST(CpuQuota, CgroupV2CpuMax)
{
    // Quota over period, rounded up: 150000 / 100000 gives 2, 250000 / 100000 gives 3, 1 / 1000000
    // gives 1. Padding spaces are accepted; a third field, no period, a zero on either side, a
    // sign, an exponent or an overflowing quota give 0.
    const CpuMaxCase cases[] = {
        {"max 100000\n", 0},
        {"max", 0},
        {"50000 100000\n", 1},     // half a processor is still one
        {"100000 100000\n", 1},
        {"150000 100000\n", 2},
        {"400000 100000", 4},
        {"1 1000000\n", 1},
        {"  250000   100000  \n", 3},
        {"", 0},
        {"garbage", 0},
        {"50000", 0},              // no period
        {"50000 100000 7", 0},
        {"-1 100000", 0},
        {"50000 0", 0},
        {"0 100000", 0},
        {"5e4 100000", 0},
        {"99999999999999999999999 100000", 0},
    };
    // Quoted so that spaces and newlines in a failing text show.
    for (const CpuMaxCase& c : cases) EXPECT_EQ(cpu_max_processors(c.text), c.processors) << '"' << c.text << '"';
}

struct CfsCase {
    const char* quota;
    const char* period;
    unsigned processors;
};

TEST(CpuQuota, CgroupV1CfsQuota)
{
    // A quota of -1 means no limit and gives 0; otherwise quota over period is rounded up as in
    // v2.
    const CfsCase cases[] = {
        {"-1\n", "100000\n", 0},
        {"50000\n", "100000\n", 1},
        {"150000\n", "100000\n", 2},
        {"300000", "100000", 3},
        {"150000\n", "", 0},   // a file that could not be read
        {"", "100000\n", 0},
        {"lots\n", "100000\n", 0},
        {"150000\n", "0\n", 0},
    };
    for (const CfsCase& c : cases)
        EXPECT_EQ(cfs_quota_processors(c.quota, c.period), c.processors) << '"' << c.quota << "\" / \"" << c.period << '"';
}

// mountinfo and cgroups follow the /proc/self/mountinfo and /proc/self/cgroup layouts; folders run
// from the process's own cgroup up to the mount point.
struct FolderCase {
    const char* name;
    const char* mountinfo;
    const char* cgroups;
    std::vector<std::pair<std::string, bool>> folders;  // path, v2
};

const char* const v2_host_mounts =
    "22 1 259:1 / / rw,relatime shared:1 - ext4 /dev/root rw\n"
    "25 22 0:23 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";

// Mixed v1 and v2: cpu,cpuacct and cpuset hierarchies under a tmpfs, and cgroup2 at unified.
const char* const v1_mounts =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:10 - cgroup cgroup rw,cpu,cpuacct\n"
    "34 31 0:31 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
    "40 31 0:37 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

// Only the part of the cgroup path below the mount's root is appended, and a path outside that
// root gives the mount point alone. In the mixed case the v2 folders come first and the cpuset and
// name=systemd lines add nothing. \040 in a mount point becomes a space, and a cgroup line is
// split at its first two colons only.
const FolderCase folder_cases[] = {
    {"v2_service", v2_host_mounts, "0::/system.slice/build.service\n",
     {{"/sys/fs/cgroup/system.slice/build.service", true}, {"/sys/fs/cgroup/system.slice", true}, {"/sys/fs/cgroup", true}}},
    {"v2_root", v2_host_mounts, "0::/\n", {{"/sys/fs/cgroup", true}}},
    // A container with its own cgroup namespace sees its cgroup as the root.
    {"v2_container_namespace", "612 600 0:26 / /sys/fs/cgroup ro,nosuid - cgroup2 cgroup rw\n", "0::/\n",
     {{"/sys/fs/cgroup", true}}},
    // One without: the mount's root is the container's cgroup.
    {"v2_container_mounted_at_its_cgroup",
     "612 600 0:26 /docker/abc /sys/fs/cgroup ro,nosuid - cgroup2 cgroup rw\n", "0::/docker/abc\n",
     {{"/sys/fs/cgroup", true}}},
    {"v2_cgroup_outside_the_mount", "612 600 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup rw\n",
     "0::/user.slice\n", {{"/sys/fs/cgroup", true}}},
    {"v1_cpu_with_cpuacct", v1_mounts,
     "12:cpuset:/\n4:cpu,cpuacct:/user.slice/job\n1:name=systemd:/user.slice\n0::/user.slice\n",
     {{"/sys/fs/cgroup/unified/user.slice", true}, {"/sys/fs/cgroup/unified", true},
      {"/sys/fs/cgroup/cpu,cpuacct/user.slice/job", false}, {"/sys/fs/cgroup/cpu,cpuacct/user.slice", false},
      {"/sys/fs/cgroup/cpu,cpuacct", false}}},
    // cpuacct and cpuset name "cpu" only as part of a longer word.
    {"v1_without_cpu_controller",
     "33 31 0:30 / /sys/fs/cgroup/cpuacct rw - cgroup cgroup rw,cpuacct\n"
     "34 31 0:31 / /sys/fs/cgroup/cpuset rw - cgroup cgroup rw,cpuset\n",
     "3:cpuacct:/a\n2:cpuset:/a\n", {}},
    {"escaped_mount_point", "25 22 0:23 / /sys/fs/my\\040cgroup rw - cgroup2 cgroup2 rw\n", "0::/a\n",
     {{"/sys/fs/my cgroup/a", true}, {"/sys/fs/my cgroup", true}}},
    {"path_with_colon", v2_host_mounts, "0::/a:b\n", {{"/sys/fs/cgroup/a:b", true}, {"/sys/fs/cgroup", true}}},
    {"no_cgroup_mounted", "22 1 259:1 / / rw - ext4 /dev/root rw\n", "0::/a\n", {}},
    {"nothing_readable", "", "", {}},
    {"garbage", "cgroup2 cgroup2 - -\n- - -\n", "::\n0:/x\nnonsense\n", {}},
};

TEST(CpuQuota, FoldersFromTheProcessOwnCgroupUpToTheRoot)
{
    for (const FolderCase& c : folder_cases) {
        std::vector<std::pair<std::string, bool>> got;
        // Reduced to pairs so the whole list compares and prints at once.
        for (const QuotaFolder& f : cpu_quota_folders(c.mountinfo, c.cgroups)) got.emplace_back(f.path, f.v2);
        EXPECT_EQ(got, c.folders) << c.name;
    }
}

// usable_processors counts the affinity of the calling thread, which the
// test narrows to one processor and then gives back.
TEST(UsableProcessors, FollowTheAffinity)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    const unsigned all = usable_processors();
    EXPECT_GE(all, 1u);
    EXPECT_LE(all, static_cast<unsigned>(CPU_COUNT(&before)));

    cpu_set_t one;
    CPU_ZERO(&one);
    // Keep only the lowest-numbered processor of the original mask.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned pinned = usable_processors();
    // The variable is copied and removed so worker_thread_count works from the one processor
    // alone; the copy survives unsetenv, which may invalidate the pointer getenv returned.
    const char* setting = std::getenv("TARVELIN_THREADS");
    const std::string saved = setting ? setting : "";
    unsetenv("TARVELIN_THREADS");
    const int threads = worker_thread_count();
    if (setting) setenv("TARVELIN_THREADS", saved.c_str(), 1);
    // Restored before the checks, so later tests in this thread run on the full mask.
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);

    EXPECT_EQ(pinned, 1u);
    EXPECT_EQ(threads, 1);
    // Back to the first count, so the mask is read at each call rather than kept from the first.
    EXPECT_EQ(usable_processors(), all);
}

}  // namespace
