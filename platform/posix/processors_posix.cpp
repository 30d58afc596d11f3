// The POSIX backend's processors: those of the affinity mask, no more than the cgroups' CPU
// quota allows.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace vexo::platform {

namespace {

// The first line of a file, or "".
std::string FirstLine(const std::string& path) {
    std::string line;
    if (FILE* f = std::fopen(path.c_str(), "re")) {
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, f)) line = buffer;
        std::fclose(f);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

// Processors that a CPU quota of `quota` per `period` microseconds allows, rounded up; 0 for
// none set.
unsigned QuotaProcessors(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    return static_cast<unsigned>((quota + period - 1) / period);
}

// The tightest CPU quota of the cgroups of this process: cgroup v2 (cpu.max, along the path to
// the root), else v1 (cpu.cfs_quota_us of the cpu controller's group); 0 for none.
unsigned CgroupProcessors() {
    unsigned tightest = 0;
    const auto take = [&](unsigned n) {
        if (n != 0 && (tightest == 0 || n < tightest)) tightest = n;
    };
    FILE* groups = std::fopen("/proc/self/cgroup", "re");
    if (!groups) return 0;
    char line[1024];
    while (std::fgets(line, sizeof line, groups)) {
        std::string entry = line;
        while (!entry.empty() && entry.back() == '\n') entry.pop_back();
        const auto first = entry.find(':'), second = entry.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = entry.substr(first + 1, second - first - 1);
        std::string group = entry.substr(second + 1);
        if (controllers.empty()) {  // v2: "0::/path"
            for (;;) {
                long long quota = 0, period = 0;
                const std::string max = FirstLine("/sys/fs/cgroup" + group + "/cpu.max");
                if (std::sscanf(max.c_str(), "%lld %lld", &quota, &period) == 2) take(QuotaProcessors(quota, period));
                if (group.empty() || group == "/") break;
                group = group.substr(0, group.find_last_of('/'));
            }
        } else if ((',' + controllers + ',').find(",cpu,") != std::string::npos) {
            for (const char* root : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
                const std::string base = std::string(root) + (group == "/" ? "" : group);
                const long long quota = std::atoll(FirstLine(base + "/cpu.cfs_quota_us").c_str());
                const long long period = std::atoll(FirstLine(base + "/cpu.cfs_period_us").c_str());
                take(QuotaProcessors(quota, period));
            }
        }
    }
    std::fclose(groups);
    return tightest;
}

}  // namespace

unsigned UsableProcessors() {
    unsigned count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
    if (count == 0) count = static_cast<unsigned>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    const unsigned quota = CgroupProcessors();
    if (quota != 0 && quota < count) count = quota;
    return count == 0 ? 1 : count;
}

}  // namespace vexo::platform
