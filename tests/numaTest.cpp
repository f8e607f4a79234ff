#include "numa.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// An invented machine: nodes of ids with cores of threads each, CPUs numbered
// core by core within each node.
NumaTopology machine(int nodes, int coresPerNode, int threads) {
    NumaTopology t;
    int cpu = 0;
    for (int n = 0; n < nodes; n++) {
        NumaTopology::Node node{n, {}};
        for (int c = 0; c < coresPerNode; c++) {
            for (int h = 0; h < threads; h++)
                node.cpus.push_back(cpu++);
            t.threadsPerCore.push_back(threads);
        }
        t.nodes.push_back(node);
    }
    return t;
}

std::vector<int> list(const NumaTopology& t, int level) { return NumaPlacement::buildThreadToNode(t, level); }

TEST(NumaPlacementTest, ListFromTopology) {
    for (int level : {1, 2}) {
        EXPECT_EQ(list(machine(1, 4, 1), level), (std::vector<int>{0, 0, 0, 0})) << level;
        EXPECT_EQ(list(machine(1, 4, 2), level), std::vector<int>(8, 0)) << level;
        // Two nodes, eight cores with two hardware threads each.
        EXPECT_EQ(list(machine(2, 4, 2), level),
                  (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1}))
            << level;
    }
    // Two nodes, three cores in all: the third core gets no entry.
    NumaTopology t = machine(2, 1, 1);
    t.threadsPerCore.push_back(1);
    EXPECT_EQ(list(t, 2), (std::vector<int>{0, 1}));
    EXPECT_EQ(list(t, 1), (std::vector<int>{0, 1}));
}

TEST(NumaPlacementTest, NoNodeGivesEmptyList) {
    NumaTopology t = machine(1, 4, 2);
    t.nodes.clear();  // cores with SMT, but no node reported
    EXPECT_TRUE(list(t, 1).empty());
    EXPECT_TRUE(list(t, 2).empty());
    EXPECT_TRUE(list(NumaTopology{}, 2).empty());
    EXPECT_TRUE(list(machine(2, 4, 2), 0).empty());  // no placement at level 0
}

// Processor groups report a core with several threads as two; affinity masks
// count every thread.
TEST(NumaPlacementTest, LevelsCountHardwareThreadsApart) {
    const NumaTopology t = machine(1, 2, 4);
    EXPECT_EQ(list(t, 2).size(), 4u);
    EXPECT_EQ(list(t, 1).size(), 8u);
    // Node ids are the system's numbers, in node order.
    NumaTopology sparse = machine(2, 2, 1);
    sparse.nodes[0].id = 1;
    sparse.nodes[1].id = 3;
    EXPECT_EQ(list(sparse, 2), (std::vector<int>{1, 1, 3, 3}));
}

TEST(NumaPlacementTest, ThreadsBeyondTheList) {
    NumaPlacement p(machine(1, 4, 1));
    if (NumaPlacement::NUMA_LEVEL == 0) {
        EXPECT_TRUE(p.getThreadToNode().empty());
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(p.nodeForThread(i), -1);
            EXPECT_TRUE(p.isMainNode(i));
        }
        return;
    }
    EXPECT_EQ(p.getThreadToNode(), (std::vector<int>{0, 0, 0, 0}));
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(p.nodeForThread(i), 0);
        EXPECT_TRUE(p.isMainNode(i));
    }
    EXPECT_EQ(p.nodeForThread(4), -1);
    EXPECT_FALSE(p.isMainNode(4));
    EXPECT_EQ(p.nodeForThread(-1), -1);
    EXPECT_TRUE(p.cpusForThread(4).empty());

    NumaPlacement two(machine(2, 2, 2));
    EXPECT_TRUE(two.isMainNode(1));
    EXPECT_FALSE(two.isMainNode(2));
    EXPECT_TRUE(two.isMainNode(4));
    EXPECT_FALSE(two.isMainNode(5));
}

TEST(NumaPlacementTest, DisableEmptiesTheList) {
    NumaPlacement p(machine(2, 4, 2));
    p.disable();
    EXPECT_TRUE(p.getThreadToNode().empty());
    EXPECT_EQ(p.nodeForThread(0), -1);
    for (int i = 0; i < 20; i++)
        EXPECT_TRUE(p.isMainNode(i));
    EXPECT_TRUE(p.cpusForThread(0).empty());
}

TEST(NumaPlacementTest, ParseCpuList) {
    std::vector<int> c;
    EXPECT_TRUE(NumaPlacement::parseCpuList("0-3,8,10-11\n", c));
    EXPECT_EQ(c, (std::vector<int>{0, 1, 2, 3, 8, 10, 11}));
    EXPECT_TRUE(NumaPlacement::parseCpuList("\n", c));
    EXPECT_TRUE(c.empty());
    EXPECT_TRUE(NumaPlacement::parseCpuList("5", c));
    EXPECT_EQ(c, (std::vector<int>{5}));
    for (const char* bad : {"a", "1-", "-1", "3-1", "1,,2", "1-2-3", "99999999", "0-70000"})
        EXPECT_FALSE(NumaPlacement::parseCpuList(bad, c)) << bad;
}

// A sysfs tree written into a scratch directory.
class FakeSys {
public:
    FakeSys() {
        root = fs::temp_directory_path() / ("olvar-numa-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~FakeSys() { fs::remove_all(root); }
    void write(const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text;
    }
    void node(int id, const std::string& cpulist) {
        write("node/node" + std::to_string(id) + "/cpulist", cpulist + "\n");
    }
    void siblings(int cpu, const std::string& cpulist, const char* file = "core_cpus_list") {
        write("cpu/cpu" + std::to_string(cpu) + "/topology/" + file, cpulist + "\n");
    }
    std::string path() const { return root.string(); }

private:
    fs::path root;
};

std::vector<int> range(int lo, int hi) {
    std::vector<int> v;
    for (int i = lo; i <= hi; i++)
        v.push_back(i);
    return v;
}

// Two sockets, four cores each with two hardware threads, Linux numbering: the
// second threads follow all first threads.
TEST(NumaPlacementTest, ReadsTwoNodeMachine) {
    FakeSys sys;
    sys.node(0, "0-3,8-11");
    sys.node(1, "4-7,12-15");
    sys.write("node/online", "0-1\n");
    sys.write("node/possible", "0-1\n");
    for (int c = 0; c < 16; c++)
        sys.siblings(c, std::to_string(c % 8) + "," + std::to_string(c % 8 + 8));
    const NumaTopology t = NumaPlacement::readTopology(sys.path(), range(0, 15));
    ASSERT_EQ(t.nodes.size(), 2u);
    EXPECT_EQ(t.nodes[0].id, 0);
    EXPECT_EQ(t.nodes[0].cpus, (std::vector<int>{0, 1, 2, 3, 8, 9, 10, 11}));
    EXPECT_EQ(t.nodes[1].cpus, (std::vector<int>{4, 5, 6, 7, 12, 13, 14, 15}));
    EXPECT_EQ(t.threadsPerCore, std::vector<int>(8, 2));
    EXPECT_EQ(list(t, 2), (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1}));

    // The process may use only 0-5: node 0 keeps 0-3 as four single-thread cores,
    // node 1 has 4 and 5.
    const NumaTopology r = NumaPlacement::readTopology(sys.path(), range(0, 5));
    ASSERT_EQ(r.nodes.size(), 2u);
    EXPECT_EQ(r.nodes[0].cpus, range(0, 3));
    EXPECT_EQ(r.nodes[1].cpus, range(4, 5));
    EXPECT_EQ(r.threadsPerCore, std::vector<int>(6, 1));
    EXPECT_EQ(list(r, 1), (std::vector<int>{0, 0, 0, 1, 1, 1}));

    // Only CPUs of node 1: node 0 is not reported.
    const NumaTopology o = NumaPlacement::readTopology(sys.path(), {6, 14});
    ASSERT_EQ(o.nodes.size(), 1u);
    EXPECT_EQ(o.nodes[0].id, 1);
    EXPECT_EQ(o.threadsPerCore, (std::vector<int>{2}));
    EXPECT_EQ(list(o, 2), (std::vector<int>{1, 1}));
}

TEST(NumaPlacementTest, ReadsOddMachines) {
    FakeSys sys;
    sys.node(0, "0-1");
    sys.node(2, "");  // memory only
    sys.node(3, "2-3");
    sys.node(5, "x-y");                              // unreadable list: ignored
    sys.write("node/nodeX/cpulist", "4\n");          // not a node directory
    sys.siblings(0, "0-1", "thread_siblings_list");  // older kernels
    sys.siblings(1, "0-1", "thread_siblings_list");
    // CPUs 2 and 3 have no topology files: a core each.
    const NumaTopology t = NumaPlacement::readTopology(sys.path(), range(0, 7));
    ASSERT_EQ(t.nodes.size(), 2u);
    EXPECT_EQ(t.nodes[0].id, 0);
    EXPECT_EQ(t.nodes[1].id, 3);
    EXPECT_EQ(t.threadsPerCore, (std::vector<int>{2, 1, 1}));
    // Three cores on two nodes give one entry each, the second thread of the SMT core one more.
    EXPECT_EQ(list(t, 2), (std::vector<int>{0, 3, 0}));
    EXPECT_EQ(list(t, 1), (std::vector<int>{0, 3, 0}));
}

TEST(NumaPlacementTest, MachineWithoutNodeDirectory) {
    FakeSys sys;
    for (int c = 0; c < 4; c++)
        sys.siblings(c, "0-3");
    const NumaTopology t = NumaPlacement::readTopology(sys.path(), range(0, 3));
    EXPECT_TRUE(t.nodes.empty());
    EXPECT_TRUE(list(t, 2).empty());
    EXPECT_TRUE(NumaPlacement::readTopology(sys.path() + "/missing", range(0, 3)).nodes.empty());
}

std::vector<int> threadAffinity() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (pthread_getaffinity_np(pthread_self(), sizeof(set), &set) != 0)
        return cpus;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &set))
            cpus.push_back(c);
    return cpus;
}

TEST(NumaPlacementTest, AllowedCpusOfThisProcess) {
    const std::vector<int> allowed = NumaPlacement::allowedCpus();
    ASSERT_FALSE(allowed.empty());
    EXPECT_TRUE(std::is_sorted(allowed.begin(), allowed.end()));
    EXPECT_EQ(allowed, threadAffinity());
}

// Binding in a thread of its own, so the test process stays unbound.
TEST(NumaPlacementTest, BindsOnlyTheCallingThreadToItsNode) {
    const std::vector<int> allowed = NumaPlacement::allowedCpus();
    ASSERT_FALSE(allowed.empty());
    // Node 0 holds the first allowed CPU, node 1 the rest and a CPU nobody may use.
    NumaTopology t;
    t.nodes.push_back({0, {allowed[0]}});
    std::vector<int> rest(allowed.begin() + 1, allowed.end());
    rest.push_back(allowed.back() + 1000);
    t.nodes.push_back({1, rest});
    t.threadsPerCore = {1, 1};
    NumaPlacement p(t);
    std::vector<int> bound0, bound1, bound9;
    std::thread th([&] {
        p.bindThread(0);
        bound0 = threadAffinity();
        p.bindThread(1);
        bound1 = threadAffinity();
        p.bindThread(9);  // beyond the list: unchanged
        bound9 = threadAffinity();
    });
    th.join();
    if (NumaPlacement::NUMA_LEVEL == 0) {
        EXPECT_EQ(bound0, allowed);
        EXPECT_EQ(bound1, allowed);
        return;
    }
    EXPECT_EQ(bound0, (std::vector<int>{allowed[0]}));
    std::vector<int> want1(allowed.begin() + 1, allowed.end());
    if (NumaPlacement::NUMA_LEVEL == 1)
        want1.erase(std::lower_bound(want1.begin(), want1.end(), 64), want1.end());
    if (want1.empty())
        EXPECT_EQ(bound1, bound0);  // nothing to bind to: left as it was
    else
        EXPECT_EQ(bound1, want1);
    EXPECT_EQ(bound9, bound1);
    EXPECT_EQ(p.cpusForThread(1), want1);
    EXPECT_EQ(threadAffinity(), allowed);  // this thread untouched
}

TEST(NumaPlacementTest, ThisMachine) {
    const NumaPlacement& p = NumaPlacement::instance();
    if (NumaPlacement::NUMA_LEVEL == 0) {
        EXPECT_TRUE(p.getThreadToNode().empty());
        return;
    }
    // Whatever the machine, every entry is a node whose CPUs the process may use.
    for (int i = 0; i < int(p.getThreadToNode().size()); i++)
        EXPECT_FALSE(p.cpusForThread(i).empty()) << i;
    if (!p.getThreadToNode().empty()) {
        EXPECT_LE(p.getThreadToNode().size(), NumaPlacement::allowedCpus().size());
        EXPECT_TRUE(p.isMainNode(0));
    }
}

}  // namespace
