/*
 * Counts the processors the process may use: on Windows the set bits of its affinity mask,
 * elsewhere the size of its affinity set lowered to the smallest cgroup CPU quota found. The quota
 * path starts from the text of /proc/self/mountinfo and /proc/self/cgroup, from which
 * cpu_quota_folders finds the v2 mount and the v1 mount that holds the CPU controller, places the
 * process's cgroup under each, and lists that folder and every ancestor up to the mount point.
 * quota_limit then reads cpu.max or the two CFS files in each folder. The parsers take text, not
 * paths, so they work on any text they are given.
 */
#include "platform/processors.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tarvelin {

namespace {

std::string_view trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A positive decimal integer and nothing else; 0 otherwise, an overflow
// included.
unsigned long long positive_number(std::string_view text)
{
    // Eighteen digits stay below 10^18, well inside unsigned long long, so the loop cannot
    // overflow; longer text is taken as overflow and gives 0.
    if (text.empty() || text.size() > 18) return 0;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

unsigned quota_processors(std::string_view quota, std::string_view period)
{
    const unsigned long long q = positive_number(quota);
    const unsigned long long p = positive_number(period);
    // A zero, a non-number such as v2's "max" or v1's "-1", or an overflow on either side means no
    // quota, reported as 0.
    if (q == 0 || p == 0) return 0;
    // Rounds up: quota 150000 over period 100000 gives (150000 + 99999) / 100000 = 2 processors.
    return static_cast<unsigned>(std::min<unsigned long long>((q + p - 1) / p, UINT_MAX));
}

// The fields of a line, split at spaces.
std::vector<std::string_view> fields_of(std::string_view line)
{
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        const std::size_t end = std::min(line.find(' '), line.size());
        fields.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
    return fields;
}

bool has_item(std::string_view list, std::string_view item)
{
    while (!list.empty()) {
        // "cpu,cpuacct" holds the item "cpu", but "cpuacct" on its own does not.
        const std::size_t comma = std::min(list.find(','), list.size());
        if (list.substr(0, comma) == item) return true;
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return false;
}

// mountinfo writes a space, tab, newline or backslash in a path as \ooo.
std::string unescaped(std::string_view path)
{
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Only a backslash followed by three octal digits is decoded, so \040 becomes 4*8 = 32, a
        // space; any other backslash is kept as it is.
        if (path[i] == '\\' && path.size() - i >= 4) {
            const std::string_view digits = path.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += path[i];
    }
    return out;
}

struct Mount {
    std::string root;   // the folder of the hierarchy that is mounted
    std::string point;  // where
};

// The first mount of the v2 hierarchy (v2) or of the v1 hierarchy that holds
// the CPU controller; none when there is no such mount.
bool find_mount(std::string_view mountinfo, bool v2, Mount& found)
{
    while (!mountinfo.empty()) {
        const std::size_t end = std::min(mountinfo.find('\n'), mountinfo.size());
        const std::vector<std::string_view> f = fields_of(mountinfo.substr(0, end));
        mountinfo.remove_prefix(std::min(end + 1, mountinfo.size()));
        // id parent device root point options [optional...] - type source super-options
        const auto dash = std::find(f.begin(), f.end(), "-");
        // The optional fields vary in number, so "-" is searched for rather than counted: six
        // fields must come before it (root is f[3], point f[4]) and three after it (type, source,
        // super-options).
        if (f.size() < 6 || dash - f.begin() < 6 || f.end() - dash < 4) continue;
        const std::string_view type = dash[1];
        const bool match = v2 ? type == "cgroup2" : type == "cgroup" && has_item(dash[3], "cpu");
        if (!match) continue;
        found = {unescaped(f[3]), unescaped(f[4])};
        return true;
    }
    return false;
}

// The process's cgroup in the v2 hierarchy (v2) or in the v1 hierarchy that
// holds the CPU controller; none when it is in no such hierarchy.
bool find_cgroup(std::string_view cgroups, bool v2, std::string& found)
{
    while (!cgroups.empty()) {
        const std::size_t end = std::min(cgroups.find('\n'), cgroups.size());
        const std::string_view line = cgroups.substr(0, end);
        cgroups.remove_prefix(std::min(end + 1, cgroups.size()));
        // hierarchy-id:controllers:path, the path itself possibly holding ':'
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        // A v2 line reads like "0::/user.slice", with id 0 and no controllers; a v1 line matches
        // when its controllers include cpu.
        const bool match = v2 ? id == "0" && controllers.empty() : has_item(controllers, "cpu");
        if (!match) continue;
        found = std::string(line.substr(second + 1));
        return true;
    }
    return false;
}

void add_folders(std::string_view mountinfo, std::string_view cgroups, bool v2, std::vector<QuotaFolder>& out)
{
    Mount mount;
    std::string cgroup;
    if (!find_mount(mountinfo, v2, mount) || !find_cgroup(cgroups, v2, cgroup) || cgroup.empty() ||
        cgroup[0] != '/')
        return;
    // Inside a container the mount's root is often the container's own
    // cgroup, or the cgroup lies outside what is mounted: then the mount
    // point itself is the nearest folder there is.
    std::string below;
    const std::string root = mount.root == "/" ? "" : mount.root;
    // A root of "/" becomes empty so that it holds every absolute cgroup, and the match must end
    // at a '/' or at the end, so root /a does not claim cgroup /ab.
    if (cgroup.compare(0, root.size(), root) == 0 && (cgroup.size() == root.size() || cgroup[root.size()] == '/'))
        below = cgroup.substr(root.size());
    while (!below.empty() && below.back() == '/') below.pop_back();
    // Lists the cgroup's folder and then each parent: point /sys/fs/cgroup with below /a/b gives
    // /sys/fs/cgroup/a/b, /sys/fs/cgroup/a and /sys/fs/cgroup.
    for (;;) {
        out.push_back({mount.point + below, v2});
        if (below.empty()) break;
        below.erase(below.rfind('/'));
    }
}

#ifndef _WIN32

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives empty text, which the parsers read as no mount, no cgroup
    // or no quota.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned affinity_processors()
{
    // sched_getaffinity fails with EINVAL when the set is too small for the kernel, so the size
    // doubles from CPU_SETSIZE up to 2^20; any other failure falls back to the online count.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const bool got = sched_getaffinity(0, size, set) == 0;
        const int count = got ? CPU_COUNT_S(size, set) : 0;
        const bool too_small = !got && errno == EINVAL;
        CPU_FREE(set);
        if (got) return static_cast<unsigned>(count);
        if (!too_small) break;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

unsigned quota_limit()
{
    unsigned least = 0;
    for (const QuotaFolder& folder : cpu_quota_folders(file_text("/proc/self/mountinfo"), file_text("/proc/self/cgroup"))) {
        const unsigned allowed = folder.v2 ? cpu_max_processors(file_text(folder.path + "/cpu.max"))
                                           : cfs_quota_processors(file_text(folder.path + "/cpu.cfs_quota_us"),
                                                                  file_text(folder.path + "/cpu.cfs_period_us"));
        // A quota of 0 means no limit, so only positive quotas compete and the smallest wins.
        if (allowed > 0 && (least == 0 || allowed < least)) least = allowed;
    }
    return least;
}

#endif

}  // namespace

// "200000 100000" gives 2, "max 100000" gives 0 for no limit, and any count of fields other than
// two gives 0.
unsigned cpu_max_processors(std::string_view cpu_max)
{
    const std::vector<std::string_view> f = fields_of(trimmed(cpu_max));
    if (f.size() != 2) return 0;
    return quota_processors(f[0], f[1]);
}

unsigned cfs_quota_processors(std::string_view quota, std::string_view period)
{
    return quota_processors(trimmed(quota), trimmed(period));
}

std::vector<QuotaFolder> cpu_quota_folders(std::string_view mountinfo, std::string_view cgroups)
{
    std::vector<QuotaFolder> folders;
    add_folders(mountinfo, cgroups, true, folders);
    add_folders(mountinfo, cgroups, false, folders);
    return folders;
}

#ifdef _WIN32

unsigned usable_processors()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        // Each pass clears the lowest set bit, so mask 0b1011 takes three passes.
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return std::max<unsigned>(info.dwNumberOfProcessors, 1);
}

#else

unsigned usable_processors()
{
    // The affinity count is never below 1, and a quota of 0 leaves it unchanged.
    const unsigned affinity = std::max(affinity_processors(), 1u);
    const unsigned quota = quota_limit();
    return quota > 0 ? std::min(affinity, quota) : affinity;
}

#endif

}  // namespace tarvelin
