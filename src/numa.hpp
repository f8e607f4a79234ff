#pragma once
// Placement of search threads on NUMA nodes. A process-wide list from thread
// number to node; an empty list means placement is off. Built once on first use,
// afterwards only emptied by disable (before any search thread exists).
// No topology is read yet: the list is always empty, so no thread is bound and
// every thread counts as being on the main node.
#include <vector>

class NumaPlacement {
public:
    static NumaPlacement& instance();

    // Empties the list ("-nonuma").
    void disable() { threadToNode.clear(); }
    // Node of a search thread, -1 when the thread lies beyond the list.
    int nodeForThread(int threadNo) const {
        return threadNo >= 0 && threadNo < int(threadToNode.size()) ? threadToNode[threadNo] : -1;
    }
    // Binds the calling thread to the processors of threadNo's node, when it has one.
    void bindThread(int threadNo) const;
    // Whether threadNo runs on the node of thread 0; true when placement is off.
    bool isMainNode(int threadNo) const {
        return threadToNode.empty() || nodeForThread(threadNo) == threadToNode[0];
    }

private:
    NumaPlacement() = default;
    std::vector<int> threadToNode;
};
