#pragma once
// The counting behind the two rook-ending tables, shared by their generator and its test.
// A set bit: the side with the rook (KR v KP) or with rook and pawn (KRP v KR) wins, by the
// Syzygy tables and not spoilt by the fifty-move rule, in more than half of the legal
// placements of the rooks. Legal: men on different squares, kings not adjacent, the side
// not to move not in check.
#include "bitBoard.hpp"
#include "moveGen.hpp"
#include "position.hpp"
#include "syzygy/rtb-probe.hpp"

#include <atomic>
#include <cstdint>

namespace rookgen {

inline bool legal(const Position& pos) {
    if (BitBoard::getKingDistance(pos.whiteKingSquare, pos.blackKingSquare) <= 1)
        return false;
    const uint64_t occ = pos.whiteBB | pos.blackBB;
    // The side not to move must not be in check.
    return pos.whiteToMove ? !MoveGenerator::sqAttacked<true>(pos, pos.blackKingSquare, occ)
                           : !MoveGenerator::sqAttacked<false>(pos, pos.whiteKingSquare, occ);
}

// 1: White wins (not spoilt by the fifty-move rule), 0: anything else, -1: no answer.
inline int whiteWins(Position& pos) {
    int ok = 0;
    int wdl = SyzygyProber::probeWDL(pos, &ok);
    if (!ok)
        return -1;
    return (pos.whiteToMove ? wdl == 2 : wdl == -2) ? 1 : 0;
}

inline std::atomic<bool> failed{false};

// KR v KP for one (k, P, side) slice: all K and rook squares.
inline void krkpSlice(int k, int p, bool btm, uint8_t* table) {
    for (int K = 0; K < 64; K++) {
        if (K == k || K == p)
            continue;
        int wins = 0, legalCount = 0;
        for (int r = 0; r < 64; r++) {
            if (r == K || r == k || r == p)
                continue;
            Position pos;
            pos.setPiece(K, Piece::WKING);
            pos.setPiece(r, Piece::WROOK);
            pos.setPiece(k, Piece::BKING);
            pos.setPiece(p, Piece::BPAWN);
            pos.setWhiteMove(!btm);
            if (!legal(pos))
                continue;
            legalCount++;
            int w = whiteWins(pos);
            if (w < 0)
                failed = true;
            wins += w > 0;
        }
        if (legalCount > 0 && 2 * wins > legalCount) {
            int byte = (p - 8) * 8 + (K >> 3) + 384 * (k & 7) + 1536 * (k >> 3) + (btm ? 12288 : 0);
            table[byte] |= uint8_t(1 << (K & 7));
        }
    }
}

// KRP v KR for one (P, side, K) word: all black king and rook squares.
inline uint64_t krpkrWord(int p, bool btm, int K) {
    uint64_t word = 0;
    if (K == p)
        return 0;
    for (int k = 0; k < 64; k++) {
        if (k == K || k == p)
            continue;
        int wins = 0, legalCount = 0;
        for (int wr = 0; wr < 64; wr++) {
            if (wr == K || wr == k || wr == p)
                continue;
            for (int br = 0; br < 64; br++) {
                if (br == K || br == k || br == p || br == wr)
                    continue;
                Position pos;
                pos.setPiece(K, Piece::WKING);
                pos.setPiece(wr, Piece::WROOK);
                pos.setPiece(p, Piece::WPAWN);
                pos.setPiece(k, Piece::BKING);
                pos.setPiece(br, Piece::BROOK);
                pos.setWhiteMove(!btm);
                if (!legal(pos))
                    continue;
                legalCount++;
                int w = whiteWins(pos);
                if (w < 0)
                    failed = true;
                wins += w > 0;
            }
        }
        if (legalCount > 0 && 2 * wins > legalCount)
            word |= 1ULL << k;
    }
    return word;
}

}  // namespace rookgen
