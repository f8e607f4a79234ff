/*
 * Exercises an intrusive max-heap of shared pointers in which an element knows its own priority,
 * slot and owning heap. Small cases insert chosen priorities and compare the exact slot order by
 * id, which pins down tie handling and both sift directions. A randomised case applies the same
 * operations to the heap and to a plain map and compares the two after every step. The lifetime
 * cases count references, since the heap shares ownership of what it holds and must let go on
 * removal, clearing and destruction.
 */
#include "util/heap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Elem : public HeapElement<Elem> {
    explicit Elem(int id0) : id(id0) {}
    int id;
};

using ElemPtr = std::shared_ptr<Elem>;

// Heap order, back links and owners of every slot.
void checkInvariants(const Heap<Elem>& h) {
    for (int i = 0; i < h.size(); i++) {
        const Elem& e = *h.at(i);
        ASSERT_EQ(e.heapIndex(), i) << "element " << e.id;
        ASSERT_EQ(e.heapOwner(), &h) << "element " << e.id;
        if (i > 0) {
            // The parent of slot i is (i - 1) / 2, so slots 3 and 4 both answer to slot 1.
            // Checking each slot against its parent alone is enough to prove that slot 0 holds a
            // highest priority. Equality is allowed.
            ASSERT_GE(h.at((i - 1) / 2)->getPriority(), e.getPriority()) << "slot " << i;
        }
    }
}

std::vector<int> ids(const Heap<Elem>& h) {
    std::vector<int> v;
    for (int i = 0; i < h.size(); i++)
        v.push_back(h.at(i)->id);
    return v;
}

// Ids equal the vector index, so the tests can go from an id read out of the heap back to its
// element with v[id].
std::vector<ElemPtr> make(int n) {
    std::vector<ElemPtr> v;
    for (int i = 0; i < n; i++)
        v.push_back(std::make_shared<Elem>(i));
    return v;
}

TEST(HeapTest, EmptyAndSingle) {
    Heap<Elem> h;
    EXPECT_TRUE(h.empty());
    EXPECT_EQ(h.size(), 0);
    auto e = std::make_shared<Elem>(7);
    EXPECT_EQ(e->heapOwner(), nullptr);
    EXPECT_EQ(e->heapIndex(), -1);
    h.insert(e, 42);
    EXPECT_FALSE(h.empty());
    EXPECT_EQ(h.front(), e);
    EXPECT_EQ(e->getPriority(), 42);
    EXPECT_EQ(e->heapIndex(), 0);
    EXPECT_EQ(e.use_count(), 2);  // the heap holds a reference
    // Removal takes a raw pointer; the local shared pointer keeps the element alive so its reset
    // links can be read afterwards.
    h.remove(e.get());
    EXPECT_TRUE(h.empty());
    EXPECT_EQ(e->heapOwner(), nullptr);
    EXPECT_EQ(e->heapIndex(), -1);
    EXPECT_EQ(e.use_count(), 1);
}

// Equal priorities never swap: sift up needs a strictly lower parent.
TEST(HeapTest, TiesKeepInsertionPlaces) {
    Heap<Elem> h;
    auto e = make(4);
    for (auto& x : e)
        h.insert(x, 5);
    EXPECT_EQ(ids(h), (std::vector<int>{0, 1, 2, 3}));
    h.insert(std::make_shared<Elem>(9), 6);  // slot 4, parent 1, then parent 0
    EXPECT_EQ(ids(h), (std::vector<int>{9, 0, 2, 3, 1}));
    checkInvariants(h);
}

// Sift down takes the right child only when strictly higher than the left.
TEST(HeapTest, SiftDownPrefersLeftOnTies) {
    Heap<Elem> h;
    auto e = make(3);
    h.insert(e[0], 10);
    h.insert(e[1], 4);
    h.insert(e[2], 4);
    h.newPriority(e[0].get(), 1);
    EXPECT_EQ(ids(h), (std::vector<int>{1, 0, 2}));
    // Raising 1 to 9 at slot 1 beats the parent's 4, so the element climbs back to the root.
    h.newPriority(e[0].get(), 9);
    EXPECT_EQ(ids(h), (std::vector<int>{0, 1, 2}));
    // 5 stays below the root's 9, so nothing moves yet; only the next sift down shows the changed
    // choice between the children.
    h.newPriority(e[2].get(), 5);  // right child now higher
    h.newPriority(e[0].get(), 1);
    EXPECT_EQ(ids(h), (std::vector<int>{2, 1, 0}));
    checkInvariants(h);
}

// Removing from the middle: the last element takes the hole and moves up when it
// beats its new parent, else down.
TEST(HeapTest, RemoveMovesLastElementEitherWay) {
    {
        Heap<Elem> h;
        auto e = make(7);
        const int prios[] = {100, 50, 90, 10, 20, 80, 85};
        for (int i = 0; i < 7; i++)
            h.insert(e[i], prios[i]);
        EXPECT_EQ(ids(h), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
        h.remove(e[3].get());  // 85 lands below 50 and rises
        EXPECT_EQ(ids(h), (std::vector<int>{0, 6, 2, 1, 4, 5}));
        checkInvariants(h);
    }
    {
        Heap<Elem> h;
        auto e = make(7);
        const int prios[] = {100, 50, 90, 40, 45, 80, 5};
        for (int i = 0; i < 7; i++)
            h.insert(e[i], prios[i]);
        // The children of slot 1 are then 40 and 45; the higher one, id 4, moves up and id 6 ends
        // in slot 4.
        h.remove(e[1].get());  // 5 lands under 100 and sinks below 45
        EXPECT_EQ(ids(h), (std::vector<int>{0, 4, 2, 3, 6, 5}));
        checkInvariants(h);
        h.remove(e[5].get());  // the last element itself
        EXPECT_EQ(ids(h), (std::vector<int>{0, 4, 2, 3, 6}));
        checkInvariants(h);
    }
}

TEST(HeapTest, DestructorReleasesEveryElement) {
    auto e = make(20);
    std::vector<std::weak_ptr<Elem>> w;
    {
        Heap<Elem> h;
        // The first eleven priorities are 0 to 10 in mixed order and the other nine repeat earlier
        // ones, so the heap holds ties as well.
        for (int i = 0; i < 20; i++)
            h.insert(e[i], (i * 7) % 11);
        for (auto& x : e)
            w.push_back(x);
        e.clear();  // the heap holds the last references
        for (auto& x : w)
            EXPECT_FALSE(x.expired());
    }
    for (auto& x : w)
        EXPECT_TRUE(x.expired());
}

TEST(HeapTest, ClearResetsElements) {
    Heap<Elem> h;
    auto e = make(5);
    for (int i = 0; i < 5; i++)
        h.insert(e[i], i);
    h.clear();
    EXPECT_TRUE(h.empty());
    for (auto& x : e) {
        // The loop variable is a reference, so it adds nothing to the use count checked below.
        EXPECT_EQ(x->heapOwner(), nullptr);
        EXPECT_EQ(x->heapIndex(), -1);
        EXPECT_EQ(x.use_count(), 1);
    }
    h.insert(e[2], 3);  // can go back in
    EXPECT_EQ(h.front(), e[2]);
}

// Random insert, remove, re-prioritise and pop against a map of id to priority.
TEST(HeapTest, MatchesReferenceModel) {
    for (unsigned seed = 1; seed <= 20; seed++) {
        std::mt19937 rng(seed);
        Heap<Elem> h;
        auto pool = make(64);
        std::map<int, int> model;  // id -> priority of the elements in the heap
        for (int step = 0; step < 3000; step++) {
            // An operation that does not fit the current state, such as inserting an element
            // already present, does nothing, but the checks below still run.
            const int op = int(rng() % 4);
            const int id = int(rng() % pool.size());
            // The cast comes before the subtraction so that the result runs from -20 to 20 instead
            // of wrapping as unsigned.
            const int prio = int(rng() % 41) - 20;  // small range: many ties
            Elem* e = pool[id].get();
            const bool in = model.count(id) > 0;
            if (op == 0 && !in) {
                h.insert(pool[id], prio);
                model[id] = prio;
            } else if (op == 1 && in) {
                h.remove(e);
                model.erase(id);
            } else if (op == 2 && in) {
                h.newPriority(e, prio);
                model[id] = prio;
            } else if (op == 3 && !model.empty()) {
                // Starts from a real entry, not 0, because every priority in the heap may be
                // negative.
                int best = model.begin()->second;
                for (auto& [k, p] : model)
                    best = std::max(best, p);
                // Compares priorities, not ids: among ties the heap may put any of the equals in
                // front.
                ASSERT_EQ(h.front()->getPriority(), best) << "seed " << seed << " step " << step;
                // The id must be read before the removal, which puts another element in front.
                model.erase(h.front()->id);
                h.remove(h.front().get());
            }
            ASSERT_EQ(h.size(), int(model.size())) << "seed " << seed << " step " << step;
            for (auto& [k, p] : model) {
                ASSERT_EQ(pool[k]->heapOwner(), &h);
                ASSERT_EQ(pool[k]->getPriority(), p);
            }
            for (int k = 0; k < int(pool.size()); k++)
                if (!model.count(k)) {
                    ASSERT_EQ(pool[k]->heapOwner(), nullptr);
                    ASSERT_EQ(pool[k]->heapIndex(), -1);
                }
            checkInvariants(h);
            // A fatal assertion inside checkInvariants returns from that helper only, so the test
            // has to stop itself here.
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

// Popping the front repeatedly yields priorities in descending order.
TEST(HeapTest, PopsInDescendingOrder) {
    std::mt19937 rng(99);
    Heap<Elem> h;
    auto e = make(200);
    std::vector<int> prios;
    for (auto& x : e) {
        int p = int(rng() % 1000);
        prios.push_back(p);
        h.insert(x, p);
    }
    // Sorting through reverse iterators leaves the vector in descending order.
    std::sort(prios.rbegin(), prios.rend());
    std::vector<int> got;
    while (!h.empty()) {
        got.push_back(h.front()->getPriority());
        h.remove(h.front().get());
    }
    EXPECT_EQ(got, prios);
}

}  // namespace
