// The split-point queue against a simple reference: a flat list of split points
// whose probabilities and priorities are recomputed by plain scans, with no heap,
// no child lists and no weak pointers. Random operations are applied to both and
// every observable of every live split point is compared after each step.
#include "history.hpp"
#include "killerTable.hpp"
#include "parallel.hpp"
#include "splitPoint.hpp"
#include "textio.hpp"
#include "transpositionTable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using SpPtr = std::shared_ptr<SplitPoint>;

// Drives the real split-point queue and a slow, plain model of it through the same random
// operations and compares their whole state after each one. QueueModel owns both sides: an
// operation first acts on pd.spQueue, then makes the matching change in Reference, and check
// compares the two. Split points are known by their index in Reference::sps, which only grows, so
// an index stays valid after the real object has died. Both sides read the same statistics
// objects, so a difference comes from the queue's logic and not from its input.
struct RefMove {
    // Means "no longer to be handed out": it is also set once a move is finished or the owner has
    // reached it.
    bool canceled = false;
    bool searching = false;
    // Keeps NO_SCORE until a helper finishes the move.
    int score = NO_SCORE;
};

// The model's copy of one split point. Entries are never removed, and one whose real object is
// gone is passed over by the scans.
struct RefSp {
    int parent = -1;  // index, -1 for none
    // -1 stands for no particular move of the parent, and then the parent's own probability is
    // taken over unchanged.
    int parentMoveNo = 0;
    bool isPV = false;
    int depth = 0;
    std::vector<RefMove> moves;
    // The move the owner is on; helpers are given later ones only.
    int curr = 0;
    int alpha = 0;
    bool canceled = false;
    bool linked = false;  // a child of its parent in the tree
    bool inHeap = false;
    // Set on the first entry into the heap and never cleared, whereas inHeap ends when the work
    // runs out or is canceled.
    bool inQueue = false;
    // The chance that this split point is needed at all, and the chance that its next free move
    // is.
    double pSp = 0, pNext = 0;
    // Brought up to date only while the split point is in the heap.
    int prio = 0;
    // Weak, so that the model cannot keep alive an object the queue should have let go.
    std::weak_ptr<SplitPoint> real;
};

class Reference {
public:
    // Keeps references to the live statistics, which therefore have to outlast this object.
    Reference(const FailHighStatistics& fh0, DepthNpsStatistics& nps0) : fh(fh0), nps(nps0) {}

    std::vector<RefSp> sps;

    bool alive(int i) const { return !sps[i].real.expired(); }

    // Walks up for as long as each split point hangs on its parent's first move, flipping the
    // answer at every step: a chain of three is odd, a chain of two is not. A root with
    // parentMoveNo 0 counts as a step too.
    bool oddChain(int i) const {
        bool odd = false;
        for (; i >= 0 && sps[i].parentMoveNo == 0; i = sps[i].parent)
            odd = !odd;
        return odd;
    }
    // How likely move m is to be needed while the owner is still on s.curr; PV split points use
    // statistics of their own.
    double p(int i, int m) const {
        const RefSp& s = sps[i];
        if (s.isPV)
            return fh.pvMoveNeededProbability(s.curr, m);
        return fh.getNodeTypeProbability(s.parentMoveNo, s.curr, m, oddChain(i));
    }
    // The first move after the current one that is neither canceled nor being searched, or -1.
    int firstFree(int i) const {
        const RefSp& s = sps[i];
        for (int m = s.curr + 1; m < int(s.moves.size()); m++)
            if (!s.moves[m].canceled && !s.moves[m].searching)
                return m;
        return -1;
    }
    // Normally the first free move. If that one is almost sure to be needed, the second free move
    // is preferred, provided its own chance is above 0.98 too: 0.985 skips ahead, 0.97 does not.
    // The stored pNext decides, so within recompute it is still the value from the previous round.
    int nextMove(int i) const {
        const int f1 = firstFree(i);
        if (f1 < 0 || sps[i].pNext <= 0.98)
            return f1;
        const RefSp& s = sps[i];
        for (int m = f1 + 1; m < int(s.moves.size()); m++)
            if (!s.moves[m].canceled && !s.moves[m].searching)
                return p(i, m) * s.pSp > 0.98 ? m : f1;
        return f1;
    }
    // Unlike firstFree, this counts moves that are being searched, since they may yet be given
    // back. A split point with all its moves in progress therefore stays in the heap.
    bool unfinished(int i) const {
        const RefSp& s = sps[i];
        if (s.canceled)
            return false;
        for (int m = s.curr + 1; m < int(s.moves.size()); m++)
            if (!s.moves[m].canceled)
                return true;
        return false;
    }
    // -1 marks a split point with nothing to hand out. Otherwise an efficiency of 0.8 and a pNext
    // of 0.5 give 400, with fractions cut off.
    int priority(int i) const {
        if (sps[i].canceled || firstFree(i) < 0)
            return -1;
        return int(nps.efficiency(sps[i].depth) * sps[i].pNext * 1000);
    }
    // Works from the top down: a child multiplies by its parent's pSp, so the parent must be
    // finished before the recursion reaches the child. Within one split point pSp comes first,
    // because nextMove and pNext both use it.
    void recompute(int i) {
        RefSp& s = sps[i];
        s.pSp = 1.0;
        if (s.parent >= 0)
            s.pSp = (s.parentMoveNo >= 0 ? p(s.parent, s.parentMoveNo) : 1.0) * sps[s.parent].pSp;
        const int b = nextMove(i);
        s.pNext = (b < 0 ? 0.0 : p(i, b)) * s.pSp;
        if (s.inHeap)
            s.prio = priority(i);
        // Children are found by scanning all entries; those never linked or already dead are left
        // out.
        for (int j = 0; j < int(sps.size()); j++)
            if (sps[j].parent == i && sps[j].linked && alive(j))
                recompute(j);
    }
    // Leaves the heap before the recomputation, so the priority of a finished split point is no
    // longer touched. Nothing here puts it back; only insert sets inHeap.
    void update(int i) {
        if (!unfinished(i))
            sps[i].inHeap = false;
        recompute(i);
    }
    void insert(int i) {
        RefSp& s = sps[i];
        if (s.parent >= 0) {
            // A child that arrives under a canceled parent is canceled at once and never linked,
            // so later updates of the parent do not reach it.
            if (sps[s.parent].canceled) {
                s.canceled = true;
                for (auto& m : s.moves)
                    m.canceled = true;
                return;
            }
            s.linked = true;
        }
        // Without a move beyond the current one it stays linked to its parent but does not enter
        // the heap.
        if (!unfinished(i))
            return;
        recompute(i);
        // recompute sets the priority only for members of the heap, and this one is not a member
        // yet.
        s.prio = priority(i);
        s.inHeap = true;
        s.inQueue = true;
    }
    // Cancels the whole subtree. The searching flags, the probabilities and inQueue keep their
    // values, and check expects the same of the real objects.
    void cancel(int i) {
        RefSp& s = sps[i];
        s.canceled = true;
        for (auto& m : s.moves)
            m.canceled = true;
        s.inHeap = false;
        for (int j = 0; j < int(sps.size()); j++)
            if (sps[j].parent == i && sps[j].linked && alive(j))
                cancel(j);
    }
    int maxHeapPriority() const {
        // -2 tells an empty heap from one whose members all have priority -1.
        int best = -2;
        for (int i = 0; i < int(sps.size()); i++)
            if (sps[i].inHeap && alive(i))  // the reference may miss a death inside an operation
                best = std::max(best, sps[i].prio);
        return best;
    }

private:
    const FailHighStatistics& fh;
    DepthNpsStatistics& nps;
};

// Statistics that differ per seed; some make late moves almost sure to be needed,
// so that helpers skip ahead.
void fillStatistics(std::mt19937& rng, FailHighStatistics& fh, DepthNpsStatistics& nps) {
    const int lows = int(rng() % 400);
    for (int i = 0; i < lows; i++)
        fh.recordResult(int(rng() % 3) - 1, 3, false, rng() & 1);
    const int highs = int(rng() % 60);
    for (int i = 0; i < highs; i++)
        fh.recordResult(int(rng() % 3) - 1, int(rng() % 16), true, rng() & 1);
    for (int i = 0; i < 50; i++)
        fh.recordPvResult(-1, false);
    for (int i = 0; i < int(rng() % 20); i++)
        fh.recordPvResult(int(rng() % 6), true);
    nps.setNps0(1000);
    // Depths 7 to 11 can get samples; depth 12, which create() may also draw, gets none.
    for (int d = 7; d < 12; d++)
        for (int i = 0; i < int(rng() % 300); i++)
            nps.addSearch(d, 100 + rng() % 1000, 1.0, 0.0);
}

// Owns the real queue and its model, plays the parts of owner and helpers in a single thread, and
// holds the references that both would hold.
class QueueModel {
public:
    explicit QueueModel(unsigned seed)
        : rng(seed), tt(8), pd(tt), ref(pd.fhInfo, pd.npsInfo), pos(TextIO::parseFen(TextIO::startPosFEN)) {
        fillStatistics(rng, pd.fhInfo, pd.npsInfo);
    }

    // Gives 0 to n - 1; n must be positive, because it is used as a divisor.
    int pick(int n) { return int(rng() % unsigned(n)); }

    void create() {
        RefSp r;
        SpPtr parent;
        // Parent: none, or a split point the test still holds.
        std::vector<int> cand;
        for (int i = 0; i < int(held.size()); i++)
            if (held[i])
                cand.push_back(i);
        // Two times in three a new split point gets a parent, if one is still held.
        if (!cand.empty() && pick(3) != 0) {
            r.parent = cand[pick(int(cand.size()))];
            parent = held[r.parent];
        }
        // Draws -1 to 5; half of the time the value is then replaced by 0.
        r.parentMoveNo = pick(7) - 1;
        if (pick(2) == 0)
            r.parentMoveNo = 0;  // long first-move chains
        r.isPV = pick(4) == 0;
        r.depth = 7 + pick(6);
        r.alpha = pick(100);
        SearchPlyInfo pi;
        // A PV split point gets a window of 50, any other the minimal window of 1.
        auto sp = std::make_shared<SplitPoint>(0, parent, r.parentMoveNo, pos, hashList, 0, pi, kt, ht,
                                               r.alpha, r.isPV ? r.alpha + 50 : r.alpha + 1, 4, r.depth);
        int n = 0;
        const int moves = 1 + pick(8);
        for (int k = 0; k < moves; k++) {
            // n rises by 1 to 3. Steps of 1 and 3 add moves 0 and 3, which leaves 1 and 2 as
            // fillers.
            n += 1 + (pick(4) == 0 ? pick(3) : 0);  // gaps become fillers
            sp->addMove(n - 1, SplitMoveEntry(Move(8, 16, 0), 0, r.depth - 1, -1, false));
        }
        // Sized after the moves have been added, so that the fillers have a counterpart in the
        // model too.
        r.moves.resize(sp->spMoves.size());
        r.real = sp;
        // sps and held grow together, so one index fits both.
        ref.sps.push_back(r);
        held.push_back(sp);
        pd.spQueue.add(sp);
        ref.insert(int(ref.sps.size()) - 1);
    }

    // A helper takes work when the reference says some is free.
    void take() {
        // Covers an empty heap (-2) as well as one with nothing free (-1).
        if (ref.maxHeapPriority() < 0)
            return;  // takeWork would wait
        int moveNo = -1, prio = 0;
        double pUseful = 0;
        SpPtr sp = pd.spQueue.takeWork(moveNo, pd.fhInfo, prio, pUseful);
        const int i = indexOf(sp.get());
        ASSERT_GE(i, 0);
        ASSERT_TRUE(ref.sps[i].inHeap);
        // Priorities are compared, not indexes, because with equal priorities the queue may pick
        // either split point.
        EXPECT_EQ(ref.sps[i].prio, ref.maxHeapPriority()) << "not the top";
        EXPECT_EQ(prio, ref.sps[i].prio);
        // The expected move has to be worked out before it is marked as searched; afterwards
        // nextMove would name another.
        EXPECT_EQ(moveNo, ref.nextMove(i));
        ref.sps[i].moves[moveNo].searching = true;
        ref.update(i);
        EXPECT_DOUBLE_EQ(pUseful, ref.p(i, moveNo) * ref.sps[i].pSp);
        // The stored pointer keeps the split point alive while a helper is busy with it, even if
        // the owner drops it.
        taken.push_back({sp, moveNo});
    }

    void giveBack() {
        if (taken.empty())
            return;
        const int k = pick(int(taken.size()));
        auto [sp, m] = taken[k];
        // The helper is done with the move in either case, even if the queue is not told below.
        taken.erase(taken.begin() + k);
        const int i = indexOf(sp.get());
        if (!ref.sps[i].moves[m].searching || ref.sps[i].moves[m].canceled)
            return;  // finished, taken over or canceled: a stopped helper keeps quiet
        pd.spQueue.giveBackMove(sp, m);
        ref.sps[i].moves[m].searching = false;
        ref.update(i);
    }

    void finish() {
        if (taken.empty())
            return;
        const int k = pick(int(taken.size()));
        auto [sp, m] = taken[k];
        taken.erase(taken.begin() + k);
        const int i = indexOf(sp.get());
        // One time in five the result also ends all later moves, as a cutoff would; earlier ones
        // are left alone.
        const bool cancelRest = pick(5) == 0;
        const int score = pick(200) - 100;
        // There is no test for canceled moves here, unlike in giveBack: a late result is still
        // delivered, and its score is kept by both sides.
        pd.spQueue.finishMove(sp, m, cancelRest, score);
        RefSp& r = ref.sps[i];
        r.moves[m].score = score;
        r.moves[m].canceled = true;
        r.moves[m].searching = false;
        if (cancelRest)
            for (int j = m + 1; j < int(r.moves.size()); j++)
                r.moves[j].canceled = true;
        ref.update(i);
    }

    // The owner moves on to a later move of one of its split points.
    void ownerMoves() {
        const int i = pickHeld();
        // A split point that never entered the heap is not moved on.
        if (i < 0 || !ref.sps[i].inQueue)
            return;
        RefSp& r = ref.sps[i];
        if (r.curr + 1 >= int(r.moves.size()))
            return;
        // Goes one or two moves ahead but not past the end: with five moves and curr at 3, only 4
        // is possible.
        const int m = r.curr + 1 + pick(std::min(2, int(r.moves.size()) - r.curr - 1));
        const int a = r.alpha + pick(5) - 2;
        const int got = pd.spQueue.setCurrentMove(held[i], m, a);
        // The call returns what a helper has already found for this move, or NO_SCORE if none has
        // finished it.
        EXPECT_EQ(got, r.moves[m].score);
        // The move now belongs to the owner, so no helper may be given it.
        r.moves[m].canceled = true;
        r.curr = m;
        // The new bound is drawn from 2 below to 2 above the old one; a lower one must not take
        // effect.
        r.alpha = std::max(r.alpha, a);
        ref.update(i);
    }

    void cancel() {
        const int i = pickHeld();
        if (i < 0)
            return;
        pd.spQueue.cancel(held[i]);
        ref.cancel(i);
    }

    // The test lets go of a split point; the queue and its children may keep it.
    void drop() {
        const int i = pickHeld();
        // The slot stays as an empty pointer, so the indexes of later split points do not shift.
        if (i >= 0)
            held[i].reset();
    }

    void check(const std::string& where) {
        int inHeap = 0;
        for (int i = 0; i < int(ref.sps.size()); i++) {
            // Locking keeps the object alive during the comparison.
            SpPtr sp = ref.sps[i].real.lock();
            if (!sp)
                continue;  // the heap holds its elements, so a dead one is in none
            const RefSp& r = ref.sps[i];
            ASSERT_EQ(sp->heapOwner() != nullptr, r.inHeap) << where << " sp " << i;
            if (r.inHeap) {
                inHeap++;
                EXPECT_EQ(sp->getPriority(), r.prio) << where << " sp " << i;
            }
            EXPECT_EQ(sp->canceled.load(), r.canceled) << where << " sp " << i;
            EXPECT_EQ(sp->inQueue, r.inQueue) << where << " sp " << i;
            EXPECT_EQ(sp->currMoveNo.load(), r.curr) << where << " sp " << i;
            EXPECT_EQ(sp->alpha.load(), r.alpha) << where << " sp " << i;
            EXPECT_DOUBLE_EQ(sp->pSpUseful.load(), r.pSp) << where << " sp " << i;
            EXPECT_DOUBLE_EQ(sp->pNextMoveUseful.load(), r.pNext) << where << " sp " << i;
            for (int m = 0; m < int(r.moves.size()); m++) {
                EXPECT_EQ(sp->spMoves[m].canceled.load(), r.moves[m].canceled)
                    << where << " sp " << i << " m " << m;
                EXPECT_EQ(sp->spMoves[m].searching.load(), r.moves[m].searching)
                    << where << " sp " << i << " m " << m;
                EXPECT_EQ(sp->spMoves[m].score.load(), r.moves[m].score)
                    << where << " sp " << i << " m " << m;
            }
        }
        EXPECT_EQ(pd.spQueue.heapSize(), inHeap) << where;
        const Heap<SplitPoint>& h = pd.spQueue.getHeap();
        // In an array heap the parent of k is at (k - 1) / 2, so 4 is compared with 1; no parent
        // may have a lower priority than its child.
        for (int k = 1; k < h.size(); k++)
            ASSERT_GE(h.at((k - 1) / 2)->getPriority(), h.at(k)->getPriority()) << where;
        // For an empty heap the queue answers -1 where the model has -2.
        EXPECT_EQ(pd.spQueue.topPriority(), inHeap ? ref.maxHeapPriority() : -1) << where;
    }

    void run(int steps) {
        for (int step = 0; step < steps; step++) {
            // Of 16 values, 3 create, 5 take work, 2 each give back, finish and move the owner on,
            // and 1 each cancels and drops. Until a split point exists, every draw creates one.
            const int op = pick(16);
            if (op < 3 || ref.sps.empty())
                create();
            else if (op < 8)
                take();
            else if (op < 10)
                giveBack();
            else if (op < 12)
                finish();
            else if (op < 14)
                ownerMoves();
            else if (op < 15)
                cancel();
            else
                drop();
            check("step " + std::to_string(step) + " op " + std::to_string(op));
            // A failed ASSERT leaves only the function it stands in, so the run has to be stopped
            // here, before later steps bury the first difference.
            if (::testing::Test::HasFailure())
                return;
        }
    }

private:
    // A dead entry locks to null, so a new object at a reused address is not taken for the old
    // one.
    int indexOf(const SplitPoint* sp) const {
        for (int i = 0; i < int(ref.sps.size()); i++)
            if (ref.sps[i].real.lock().get() == sp)
                return i;
        return -1;
    }
    // Chooses among the slots that still hold a pointer, or returns -1 if none does.
    int pickHeld() {
        std::vector<int> cand;
        for (int i = 0; i < int(held.size()); i++)
            if (held[i])
                cand.push_back(i);
        return cand.empty() ? -1 : cand[pick(int(cand.size()))];
    }

    // The order of these members matters, since they are built in it: pd needs tt, and ref binds
    // to statistics inside pd.
    std::mt19937 rng;
    TranspositionTable tt;
    ParallelData pd;
    Reference ref;
    Position pos;
    std::vector<uint64_t> hashList{1, 2, 3};
    KillerMoves kt;
    HistoryTable ht;
    // Indexed like Reference::sps, with null once dropped.
    std::vector<SpPtr> held;                   // the owners' references
    std::vector<std::pair<SpPtr, int>> taken;  // moves helpers are searching
};

// Runs 40 seeds of up to 400 steps each. The first seed that fails ends the test, and its number
// together with the step in the message is enough to repeat the run.
TEST(SplitPointQueueModelTest, MatchesReference) {
    for (unsigned seed = 1; seed <= 40; seed++) {
        QueueModel model(seed);
        model.run(400);
        ASSERT_FALSE(::testing::Test::HasFailure()) << "seed " << seed;
    }
}

}  // namespace
