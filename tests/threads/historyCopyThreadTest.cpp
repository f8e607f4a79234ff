#include "history.hpp"
#include "killerTable.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// A helper copies its owner's history and killer tables while the owner keeps
// writing them: every cell is read whole, so each copied value is one the owner
// wrote at some time.
TEST(HistoryCopyThreadTest, HelperCopiesWhileOwnerWrites) {
    auto ht = std::make_unique<HistoryTable>();
    auto kt = std::make_unique<KillerMoves>();
    std::atomic<bool> done{false};
    std::thread owner([&] {
        for (int i = 0; i < 20000; i++) {
            ht->addSuccess(Piece::WKNIGHT, i % 64, 1 + i % 5);
            ht->addFail(Piece::BQUEEN, (i * 7) % 64, 2);
            kt->addKiller(i % 200, Move(i % 64, (i + 9) % 64, 0));
        }
        done = true;
    });
    auto hCopy = std::make_unique<HistoryTable>();
    auto kCopy = std::make_unique<KillerMoves>();
    int copies = 0;
    while (!done.load() || copies == 0) {
        hCopy->copyFrom(*ht);
        kCopy->copyFrom(*kt);
        copies++;
        for (int sq = 0; sq < 64; sq++) {
            ASSERT_LE(hCopy->getCount(Piece::WKNIGHT, sq), HistoryTable::MAX_COUNT);
            ASSERT_LE(hCopy->getScore(Piece::WKNIGHT, sq), HistoryTable::MAX_SCORE);
        }
    }
    owner.join();
    hCopy->copyFrom(*ht);
    kCopy->copyFrom(*kt);
    for (int p = 0; p < Piece::nPieceTypes; p++)
        for (int sq = 0; sq < 64; sq++) {
            ASSERT_EQ(hCopy->getScore(p, sq), ht->getScore(p, sq));
            ASSERT_EQ(hCopy->getCount(p, sq), ht->getCount(p, sq));
        }
    for (int ply = 0; ply < KillerMoves::MAX_PLY; ply++) {
        ASSERT_EQ(kCopy->firstKiller(ply), kt->firstKiller(ply));
        ASSERT_EQ(kCopy->secondKiller(ply), kt->secondKiller(ply));
    }
}

}  // namespace
