/*
 * Reads which CPUs belong to which NUMA node and core, deals search threads to nodes from those
 * counts, and binds a calling thread to its node's CPUs. The default constructor takes the
 * affinity mask first, readTopology reduces sysfs to the CPUs in it, and buildThreadToNode turns
 * the result into the thread list. Later bindThread asks cpusForThread for the node's CPUs and
 * hands them to setAffinity. CPU lists stay ascending on this whole path, because the binary
 * searches and the sizing of the CPU set depend on it.
 */
#include "numa.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <pthread.h>
#include <sched.h>
#include <sstream>

namespace {

// Largest CPU number accepted from sysfs; keeps a corrupt file from asking for a
// huge CPU set.
constexpr int MAX_CPU = 1 << 16;
// The affinity-mask interface holds one 64-bit mask.
constexpr int MASK_CPUS = 64;

// An empty file counts as read and gives an empty line, which parseCpuList accepts as a node
// without CPUs; a file that cannot be opened or a hard read error gives false.
bool readLine(const std::string& path, std::string& line) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::getline(in, line);
    return !in.bad();
}

// Node numbers of the "nodeN" entries of dir, ascending; empty when dir is missing.
std::vector<int> nodeIds(const std::string& dir) {
    std::vector<int> ids;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return ids;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() < 5 || name.compare(0, 4, "node") != 0)
            continue;
        if (!std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // Leaves at most six digits after "node", so atoi cannot overflow.
        if (name.size() > 10)
            continue;
        ids.push_back(std::atoi(name.c_str() + 4));
    }
    closedir(d);
    // readdir promises no order, while thread numbers are dealt to nodes in ascending id order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Binds the calling thread to cpus; the result is not examined.
void setAffinity(const std::vector<int>& cpus) {
    // Binding to an empty set is skipped, so a thread without a node keeps the affinity it has.
    if (cpus.empty())
        return;
    // The list is ascending, so its last entry decides how large the set must be: CPU 130 needs
    // room for 131 bits.
    const int n = cpus.back() + 1;
    cpu_set_t* set = CPU_ALLOC(n);
    if (!set)
        return;
    const size_t size = CPU_ALLOC_SIZE(n);
    CPU_ZERO_S(size, set);
    for (int c : cpus)
        CPU_SET_S(c, size, set);
    pthread_setaffinity_np(pthread_self(), size, set);
    CPU_FREE(set);
}

}  // namespace

// Overlaps and disorder are tolerated: "5,0-2,2" collects 5,0,1,2,2 and ends as 0,1,2,5. After a
// false return cpus may hold the parts read before the bad one, so callers must drop it.
bool NumaPlacement::parseCpuList(const std::string& text, std::vector<int>& cpus) {
    cpus.clear();
    std::string s;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            s += c;
    if (s.empty())
        return true;  // a node without CPUs
    std::istringstream in(s);
    std::string part;
    while (std::getline(in, part, ',')) {
        const size_t dash = part.find('-');
        // Six digits at most keep atoi in range; the limit itself is excluded, so 65535 passes and
        // 65536 fails. An empty part, as in "1,,2", fails too.
        auto number = [](const std::string& t, int& v) {
            if (t.empty() || t.size() > 6 ||
                !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return false;
            v = std::atoi(t.c_str());
            return v < MAX_CPU;
        };
        int lo, hi;
        if (dash == std::string::npos) {
            if (!number(part, lo))
                return false;
            // A single number is a range of one. Otherwise both ends must parse and be in order,
            // so "3-1" and "1-2-3" are malformed.
            hi = lo;
        } else if (!number(part.substr(0, dash), lo) || !number(part.substr(dash + 1), hi) || hi < lo) {
            return false;
        }
        for (int c = lo; c <= hi; c++)
            cpus.push_back(c);
    }
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    return true;
}

std::vector<int> NumaPlacement::allowedCpus() {
    std::vector<int> cpus;
    // The kernel refuses a set smaller than its own with EINVAL, so the size doubles from 1024
    // until the call succeeds or MAX_CPU is passed.
    for (int n = 1024; n <= MAX_CPU; n *= 2) {
        cpu_set_t* set = CPU_ALLOC(n);
        if (!set)
            return cpus;
        const size_t size = CPU_ALLOC_SIZE(n);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            for (int c = 0; c < n; c++)
                if (CPU_ISSET_S(c, size, set))
                    cpus.push_back(c);
            CPU_FREE(set);
            return cpus;
        }
        CPU_FREE(set);
        if (errno != EINVAL)  // EINVAL: the kernel's set is larger than ours
            return cpus;
    }
    return cpus;
}

NumaTopology NumaPlacement::readTopology(const std::string& sysRoot, const std::vector<int>& allowed) {
    NumaTopology topo;
    auto isAllowed = [&](int c) { return std::binary_search(allowed.begin(), allowed.end(), c); };

    std::vector<int> usable;  // allowed CPUs that lie in some node
    for (int id : nodeIds(sysRoot + "/node")) {
        std::string line;
        std::vector<int> cpus;
        if (!readLine(sysRoot + "/node/node" + std::to_string(id) + "/cpulist", line) ||
            !parseCpuList(line, cpus))
            continue;
        cpus.erase(std::remove_if(cpus.begin(), cpus.end(), [&](int c) { return !isAllowed(c); }),
                   cpus.end());
        if (cpus.empty())
            continue;  // memory only, or none of its CPUs may be used
        // Copied before the next line moves cpus away.
        usable.insert(usable.end(), cpus.begin(), cpus.end());
        topo.nodes.push_back({id, std::move(cpus)});
    }

    // Cores: CPUs that list the same hardware-thread siblings share one. A CPU
    // whose siblings cannot be read is a core of its own.
    std::map<int, int> coreThreads;  // first sibling -> usable threads
    // Hardware threads of one core list the same siblings, so the first sibling serves as the
    // core's key. If CPUs 0 and 4 both list "0,4", key 0 counts 2; if just CPU 4 is usable, key 0
    // still stands for the core but counts 1.
    for (int c : usable) {
        const std::string dir = sysRoot + "/cpu/cpu" + std::to_string(c) + "/topology/";
        std::string line;
        std::vector<int> siblings;
        int key = c;
        if ((readLine(dir + "core_cpus_list", line) || readLine(dir + "thread_siblings_list", line)) &&
            parseCpuList(line, siblings) && !siblings.empty())
            key = siblings.front();
        coreThreads[key]++;
    }
    for (const auto& [key, n] : coreThreads)
        topo.threadsPerCore.push_back(n);
    return topo;
}

// With 2 nodes and 4 cores of 2 threads, logical is 8: each node first gets 2 entries, then the 4
// extra threads alternate, giving 0,0,1,1,0,1,0,1 for node ids 0 and 1.
std::vector<int> NumaPlacement::buildThreadToNode(const NumaTopology& topo, int numaLevel) {
    std::vector<int> list;
    const int nodes = int(topo.nodes.size());
    if (numaLevel <= 0 || nodes == 0)
        return list;
    const int cores = int(topo.threadsPerCore.size());
    int logical = 0;
    // A core with 4 threads counts as 2 from level 2 on, but as 4 at level 1.
    for (int t : topo.threadsPerCore)
        logical += numaLevel >= 2 ? (t > 1 ? 2 : 1) : t;
    for (int n = 0; n < nodes; n++)
        for (int i = 0; i < cores / nodes; i++)
            list.push_back(topo.nodes[n].id);
    for (int j = 0; j < logical - cores; j++)
        list.push_back(topo.nodes[j % nodes].id);
    return list;
}

// threadToNode is initialised before the member topo, so it is built from the parameter. The mask
// still comes from the real machine and filters the given nodes in cpusForThread.
NumaPlacement::NumaPlacement(const NumaTopology& topo0)
    : threadToNode(buildThreadToNode(topo0, NUMA_LEVEL)), topo(topo0), allowed(allowedCpus()) {}

NumaPlacement::NumaPlacement() {
    if constexpr (NUMA_LEVEL > 0) {
        // Read before any thread of the process is bound.
        allowed = allowedCpus();
        // Only this copy is cut to the mask's range; allowed keeps the full set.
        std::vector<int> seen = allowed;
        if (NUMA_LEVEL == 1)  // a 64-bit mask sees processors 0..63 only
            seen.erase(std::lower_bound(seen.begin(), seen.end(), MASK_CPUS), seen.end());
        topo = readTopology(SYS_ROOT, seen);
        threadToNode = buildThreadToNode(topo, NUMA_LEVEL);
    }
}

// A function-local static is initialised once even when several threads arrive together.
NumaPlacement& NumaPlacement::instance() {
    static NumaPlacement inst;
    return inst;
}

std::vector<int> NumaPlacement::cpusForThread(int threadNo) const {
    const int node = nodeForThread(threadNo);
    if (node < 0)
        return {};
    std::vector<int> cpus;
    for (const auto& n : topo.nodes) {
        if (n.id != node)
            continue;
        // Filters again, since a topology passed to the public constructor has not been through
        // readTopology.
        for (int c : n.cpus)
            if ((NUMA_LEVEL >= 2 || c < MASK_CPUS) && std::binary_search(allowed.begin(), allowed.end(), c))
                cpus.push_back(c);
    }
    return cpus;
}

void NumaPlacement::bindThread(int threadNo) const {
    if constexpr (NUMA_LEVEL > 0)
        setAffinity(cpusForThread(threadNo));
    else
        (void)threadNo;
}
