#pragma once
// Placement of search threads on NUMA nodes. A process-wide list from thread
// number to node; an empty list means placement is off. Built once on first use
// from the machine's topology, afterwards only emptied by disable ("-nonuma",
// before any search thread exists), and read without a lock. Each thread binds
// only itself.
//
// The NUMA level of the build decides how: 2 counts a core with several hardware
// threads as two and binds to a node's whole processor set, however many
// processors it has; 1 counts every hardware thread of a core and can express
// only processors 0..63 (one 64-bit affinity mask); 0 (the 32-bit programs) has
// no placement at all. Level 1 counts the cores of processors 0..63 only.
//
// Over Linux: the nodes and their CPUs come from the node directory of sysfs,
// the cores from each CPU's topology directory, both restricted to the CPUs the
// process may use; binding is pthread_setaffinity_np.
#include <string>
#include <vector>

#ifndef OLVAR_NUMA_LEVEL
#define OLVAR_NUMA_LEVEL 0
#endif

// The processors of a machine as the placement list needs them.
struct NumaTopology {
    struct Node {
        int id;                 // the system's node number
        std::vector<int> cpus;  // usable CPUs, ascending
    };
    std::vector<Node> nodes;          // nodes with at least one usable CPU, by ascending id
    std::vector<int> threadsPerCore;  // per core with a usable CPU: its usable hardware threads
};

class NumaPlacement {
public:
    static constexpr int NUMA_LEVEL = OLVAR_NUMA_LEVEL;
    static constexpr const char* SYS_ROOT = "/sys/devices/system";

    // The singleton, built from this machine on first use.
    static NumaPlacement& instance();

    // Placement over a given topology at this build's level (tests use invented machines).
    explicit NumaPlacement(const NumaTopology& topo);
    NumaPlacement(const NumaPlacement&) = delete;
    NumaPlacement& operator=(const NumaPlacement&) = delete;

    // Empties the list ("-nonuma").
    void disable() { threadToNode.clear(); }
    // Node of a search thread, -1 when the thread lies beyond the list.
    int nodeForThread(int threadNo) const {
        return threadNo >= 0 && threadNo < int(threadToNode.size()) ? threadToNode[threadNo] : -1;
    }
    // Binds the calling thread to the processors of threadNo's node, when it has one.
    // A failed binding leaves the thread as it was.
    void bindThread(int threadNo) const;
    // Whether threadNo runs on the node of thread 0; true when placement is off.
    bool isMainNode(int threadNo) const {
        return threadToNode.empty() || nodeForThread(threadNo) == threadToNode[0];
    }

    const std::vector<int>& getThreadToNode() const { return threadToNode; }
    // CPUs that bindThread (threadNo) binds to: its node's CPUs that the process
    // may use (at level 1 only those below 64); empty when it binds nothing.
    std::vector<int> cpusForThread(int threadNo) const;

    // The thread-to-node list of a topology as the given level counts it: each node
    // gets cores / nodes entries in node order, then the second hardware threads
    // are dealt to the nodes in turn. No node gives an empty list.
    static std::vector<int> buildThreadToNode(const NumaTopology& topo, int numaLevel);
    // Reads the topology under sysRoot (normally SYS_ROOT), keeping only the CPUs of
    // allowedCpus. A missing node directory gives no nodes.
    static NumaTopology readTopology(const std::string& sysRoot, const std::vector<int>& allowedCpus);
    // The CPUs the calling thread may run on, ascending; empty on failure.
    static std::vector<int> allowedCpus();
    // Parses a sysfs CPU list ("0-3,8,10-11"); false when malformed.
    static bool parseCpuList(const std::string& text, std::vector<int>& cpus);

private:
    NumaPlacement();

    std::vector<int> threadToNode;
    NumaTopology topo;
    std::vector<int> allowed;  // CPUs the process may use, read when the placement was built
};
