// Syzygy probes: the capture search around the stored values, the table look-up of a
// position (orientation, squares, index) and the lazy loading it triggers.
// Tables store values only where no capture matters, so captures and en passant are
// searched here; every move is made and unmade on the caller's own Position.
#include <algorithm>
#include <mutex>
#include <string>

#include "bitBoard.hpp"
#include "moveGen.hpp"
#include "position.hpp"
#include "syzygy/rtb-core.hpp"
#include "syzygy/rtb-probe.hpp"

using namespace rtb;

namespace {

// DTZ value standing for the WDL value (index + 2) reached by an en-passant capture.
constexpr int epDtzEquivalent[5] = {-1, -101, 0, 101, 1};

constexpr uint64_t RANKS_1_AND_8 = 0xFF000000000000FFULL;

inline int32_t materialOf(const Position& pos) { return static_cast<int32_t>(pos.materialId); }
inline uint64_t positionKey(const Position& pos) { return tableKey(materialOf(pos)); }

// How a position maps onto a table: the colour and square flips, and which stored
// side (0 or 1) holds its side to move.
struct Orientation {
    int colourMirror;
    // XORed into a square: 56 turns the ranks over and keeps the file, so square 12 becomes 52.
    int squareMirror;
    int side;
};

// A symmetric table has a single stored side, so Black to move is recast as White by flipping
// colours and ranks. Otherwise a key equal to the entry's means the board has the table's own
// colours; with any other key the colours are exchanged, so Black to move reads side 0 and White
// side 1.
Orientation orientation(const TBEntry& e, const Position& pos, uint64_t key) {
    bool blackToMove = !pos.isWhiteMove();
    if (e.symmetric)
        return blackToMove ? Orientation{8, 56, 0} : Orientation{0, 0, 0};
    if (key == e.key)
        return {0, 0, blackToMove ? 1 : 0};
    return {8, 56, blackToMove ? 0 : 1};
}

// Appends the squares of the men of codes[start..num) in list order; false when the
// board does not hold exactly those men.
bool gatherSquares(const Position& pos, const uint8_t* codes, int num, int start, const Orientation& o,
                   int squareMirror, int* sq) {
    int i = start;
    // Each pass takes the men of one code in a single sweep, so equal codes must be neighbours in
    // the list. For rook, rook, knight the first pass fills two places and the next one starts at
    // the knight.
    while (i < num) {
        uint64_t bb = pos.pieceTypeBB(enginePiece(codes[i] ^ o.colourMirror));
        if (!bb)
            return false;
        while (bb && i < num)
            sq[i++] = BitBoard::extractSquare(bb) ^ squareMirror;
        if (bb)
            return false;
    }
    return true;
}

// The leading pawns, the one with the lowest slot first; returns the folded file that
// selects the table part, or -1.
int gatherLeadingPawns(const Position& pos, uint8_t leadCode, int p0, const Orientation& o, int* sq) {
    if ((pos.pieceTypeBB(Piece::WPAWN) | pos.pieceTypeBB(Piece::BPAWN)) & RANKS_1_AND_8)
        return -1;
    uint64_t bb = pos.pieceTypeBB(enginePiece(leadCode ^ o.colourMirror));
    int i = 0;
    while (bb && i < p0)
        sq[i++] = BitBoard::extractSquare(bb) ^ o.squareMirror;
    if (i != p0 || bb)
        return -1;
    // Only the first place is settled; the other pawns keep whatever order the swaps leave. The
    // table part is picked by sq[0] alone, so a wrong first pawn would read the wrong part.
    for (int j = 1; j < p0; ++j)
        if (leadingPawnSlot[sq[j]] < leadingPawnSlot[sq[0]])
            std::swap(sq[0], sq[j]);
    return foldedFile[sq[0] & 7];
}

// Stored WDL byte (0..4) of a position, or -1.
int wdlLookup(const TBEntry& entry, const Position& pos, uint64_t key) {
    Orientation o = orientation(entry, pos, key);
    int sq[8];
    int num = entry.num;
    if (!entry.hasPawns) {
        const auto& e = static_cast<const WDLPieceEntry&>(entry);
        const SymbolDecoder* d = e.decoder[o.side];
        // Without pawns, turning the ranks over does not change a position's value, so only the
        // colour flip is applied and the squares go in as they are.
        if (!d || !gatherSquares(pos, e.pieceCodes[o.side], num, 0, o, 0, sq))
            return -1;
        uint64_t idx = SyzygyProber::pieceTableIndex(e.encodingType, e.groupSize[o.side],
                                                     e.groupFactor[o.side], num, sq);
        return SyzygyProber::decodeValue(*d, idx);
    }
    const auto& e = static_cast<const WDLPawnEntry&>(entry);
    // The part is not known until the leading pawn is, so that pawn's code is read from part 0.
    int f = gatherLeadingPawns(pos, e.file[0].pieceCodes[0][0], e.pawnCount[0], o, sq);
    if (f < 0)
        return -1;
    const auto& fl = e.file[f];
    const SymbolDecoder* d = fl.decoder[o.side];
    if (!d || !gatherSquares(pos, fl.pieceCodes[o.side], num, e.pawnCount[0], o, o.squareMirror, sq))
        return -1;
    uint64_t idx = SyzygyProber::pawnTableIndex(fl.groupSize[o.side], fl.groupFactor[o.side], num,
                                                e.pawnCount[0], e.pawnCount[1], sq);
    return SyzygyProber::decodeValue(*d, idx);
}

// Stored distance of a position whose WDL value is wdl; *success = -1 when the table
// holds the other side to move, 0 when the data is unusable.
int dtzLookup(const TBEntry& entry, const Position& pos, uint64_t key, int wdl, int* success) {
    Orientation o = orientation(entry, pos, key);
    int sq[8];
    int num = entry.num;
    int v;
    uint8_t flags;
    const uint8_t* map;
    const uint8_t* mapLength;
    const uint16_t* mapOffset;
    if (!entry.hasPawns) {
        const auto& e = static_cast<const DTZPieceEntry&>(entry);
        // Bit 0 of the flags names the one side to move that is stored. A symmetric table serves
        // both, because orientation() gives side 0 for either colour. probeDTZ answers a -1 by
        // searching one ply.
        if (!e.symmetric && (e.flags & 1) != o.side) {
            *success = -1;
            return 0;
        }
        if (!e.decoder || !gatherSquares(pos, e.pieceCodes, num, 0, o, 0, sq)) {
            *success = 0;
            return 0;
        }
        uint64_t idx = SyzygyProber::pieceTableIndex(e.encodingType, e.groupSize, e.groupFactor, num, sq);
        v = SyzygyProber::decodeValue(*e.decoder, idx);
        flags = e.flags;
        map = e.maps;
        mapLength = e.mapLength;
        mapOffset = e.mapOffset;
    } else {
        const auto& e = static_cast<const DTZPawnEntry&>(entry);
        int f = gatherLeadingPawns(pos, e.file[0].pieceCodes[0], e.pawnCount[0], o, sq);
        if (f < 0) {
            *success = 0;
            return 0;
        }
        if ((e.flags[f] & 1) != o.side) {
            *success = -1;
            return 0;
        }
        const auto& fl = e.file[f];
        if (!fl.decoder || !gatherSquares(pos, fl.pieceCodes, num, e.pawnCount[0], o, o.squareMirror, sq)) {
            *success = 0;
            return 0;
        }
        uint64_t idx = SyzygyProber::pawnTableIndex(fl.groupSize, fl.groupFactor, num, e.pawnCount[0],
                                                    e.pawnCount[1], sq);
        v = SyzygyProber::decodeValue(*fl.decoder, idx);
        flags = e.flags[f];
        map = e.maps;
        mapLength = e.mapLength[f];
        mapOffset = e.mapOffset[f];
    }
    if (v < 0) {
        *success = 0;
        return 0;
    }
    // With bit 1 set the decoded number is not yet the distance but a place in a list chosen by
    // the WDL value; the length test keeps it inside that list.
    if (flags & 2) {
        int m = dtzMapSelector[wdl + 2];
        if (!map || v >= mapLength[m]) {
            *success = 0;
            return 0;
        }
        v = map[mapOffset[m] + v];
    }
    // Unless the flag for this WDL value is set, the stored number is doubled, and for wdl 1 or -1
    // it is doubled whatever the flag says. A 7 thus becomes 14 for wdl 1 and stays 7 for wdl 2
    // with its flag set.
    if (!(flags & dtzExactFlags[wdl + 2]) || (wdl & 1))
        v *= 2;
    return v;
}

// Looks at the target square, so it must be asked before the move is made. An en-passant capture
// lands on an empty square and is not counted here, which leaves it to bestEpCapture.
bool isCapture(const Position& pos, const Move& m) { return pos.getPiece(m.to) != Piece::EMPTY; }

bool isMoverPawn(const Position& pos, const Move& m) {
    return pos.getPiece(m.from) == (pos.isWhiteMove() ? Piece::WPAWN : Piece::BPAWN);
}

// A straight pawn step cannot match by mistake: the square it would start from holds the pawn that
// has just made its double step.
bool isEpCapture(const Position& pos, const Move& m) {
    return m.to == pos.getEpSquare() && isMoverPawn(pos, m);
}

// Check evasions when in check, else every pseudo-legal move.
void fullMoveList(const Position& pos, bool inCheck, MoveList& moves) {
    moves.size = 0;
    if (inCheck)
        MoveGenerator::checkEvasions(pos, moves);
    else
        MoveGenerator::pseudoLegalMoves(pos, moves);
}

// Whether a legal move other than the en-passant captures exists.
bool hasLegalNonEpMove(Position& pos, bool inCheck, const MoveList& moves) {
    for (int i = 0; i < moves.size; ++i) {
        const Move& m = moves.m[i];
        if (!isEpCapture(pos, m) && MoveGenerator::isLegal(pos, m, inCheck))
            return true;
    }
    return false;
}

// Best value -2..2 of the legal en-passant captures, -3 when there is none; 0 in
// *success when a probe failed.
int bestEpCapture(Position& pos, bool inCheck, const MoveList& moves, int* success) {
    int best = -3;
    for (int i = 0; i < moves.size; ++i) {
        const Move& m = moves.m[i];
        if (!isEpCapture(pos, m) || !MoveGenerator::isLegal(pos, m, inCheck))
            continue;
        UndoInfo ui;
        pos.makeMove(m, ui);
        int w = -SyzygyProber::probeCaptures(pos, -2, 2, success);
        pos.unMakeMove(m, ui);
        if (*success == 0)
            return 0;
        best = std::max(best, w);
    }
    return best;
}

}  // namespace

std::string SyzygyProber::tableName(const Position& pos, bool mirrored) {
    std::string name;
    auto side = [&](bool white) {
        static constexpr char letters[] = "KQRBNP";
        for (int k = 0; k < 6; ++k) {
            int piece = (white ? Piece::WKING : Piece::BKING) + k;
            int n = BitBoard::bitCount(pos.pieceTypeBB(piece));
            name.append(n, letters[k]);
        }
    };
    side(!mirrored);
    name += 'v';
    side(mirrored);
    return name;
}

// Leaves *success untouched when it has an answer, so the caller must have set it to a nonzero
// value. The first thread that needs a table loads it while others that need it wait on the mutex.
int SyzygyProber::probeWDLTable(Position& pos, int* success) {
    uint64_t key = positionKey(pos);
    if (key == 0)
        return 0;  // bare kings
    WDLHashSlot* slot = findWDLSlot(key);
    if (!slot) {
        *success = 0;
        return 0;
    }
    TBEntry* entry = slot->entry;
    // This acquire load pairs with the release store below: a thread that sees ready as true also
    // sees what the loader wrote. The second test, under the mutex, keeps a finished table from
    // being loaded again.
    if (!entry->ready.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(tableMutex);
        if (!entry->ready.load(std::memory_order_relaxed)) {
            // Another thread may have given up on this orientation meanwhile.
            if (slot->key.load(std::memory_order_relaxed) != key) {
                *success = 0;
                return 0;
            }
            if (!loadWDLTable(tableName(pos, key != entry->key), *entry)) {
                // Clearing the key lets threads already waiting on the mutex notice the failure in
                // the check above instead of repeating the load.
                slot->key.store(0, std::memory_order_relaxed);
                *success = 0;
                return 0;
            }
            entry->ready.store(true, std::memory_order_release);
        }
    }
    int v = wdlLookup(*entry, pos, key);
    if (v < 0 || v > 4) {
        *success = 0;
        return 0;
    }
    return v - 2;
}

int SyzygyProber::probeDTZTable(Position& pos, int wdl, int* success) {
    uint64_t key = positionKey(pos);
    DTZHashSlot* slot = nullptr;
    for (auto& s : dtzKeyHash[keyBucket(key)])
        if (s.key == key) {
            slot = &s;
            break;
        }
    if (!slot) {
        // The table may be filed under the opposite colours. The position's own key then finds
        // nothing, so the bucket of the colour-swapped key is searched for a slot whose swappedKey
        // is this key.
        uint64_t swapped = tableKey(swapColours(materialOf(pos)));
        for (auto& s : dtzKeyHash[keyBucket(swapped)])
            if (s.key && s.swappedKey == key) {
                slot = &s;
                break;
            }
    }
    if (!slot) {
        *success = 0;
        return 0;
    }
    TBEntry* entry = slot->entry.load(std::memory_order_acquire);
    if (!entry) {
        std::lock_guard<std::mutex> lock(tableMutex);
        entry = slot->entry.load(std::memory_order_relaxed);
        if (!entry) {
            // The WDL entry tells which colours the table is named with, so without one the DTZ
            // table is not opened either.
            WDLHashSlot* w = findWDLSlot(key);
            if (!w) {
                *success = 0;
                return 0;
            }
            bool mirrored = key != w->entry->key;
            uint64_t nameKey = mirrored ? tableKey(swapColours(materialOf(pos))) : key;
            entry = loadDTZTable(tableName(pos, mirrored), nameKey);
            // Published only once the load has finished, for the acquire load above. A failed load
            // stores null, which the slot already held, so the next probe tries again.
            slot->entry.store(entry, std::memory_order_release);
            if (!entry) {
                *success = 0;
                return 0;
            }
        }
    }
    return dtzLookup(*entry, pos, key, wdl, success);
}

// Alpha-beta search over captures, with the stored value as one more candidate; the better of the
// two is returned. *success becomes 2 when a winning capture is at least as good as the table, 1
// otherwise and 0 on failure. It must be nonzero on entry. En-passant captures are left to the
// callers.
int SyzygyProber::probeCaptures(Position& pos, int alpha, int beta, int* success) {
    bool inCheck = MoveGenerator::inCheck(pos);
    MoveList moves;
    if (inCheck) {
        MoveGenerator::checkEvasions(pos, moves);
    } else {
        MoveGenerator::pseudoLegalCaptures(pos, moves);
        // The capture generator promotes to queen and knight only.
        int n = moves.size;
        int queen = pos.isWhiteMove() ? Piece::WQUEEN : Piece::BQUEEN;
        // n is fixed before the loop, so the added moves are not scanned again, and the size test
        // keeps both additions within the list. Quiet promotions are passed over, since only
        // captures are searched.
        for (int i = 0; i < n && moves.size + 2 <= MoveList::MAX_MOVES; ++i) {
            const Move m = moves.m[i];
            if (m.promoteTo == queen && isCapture(pos, m)) {
                moves.addMove(m.from, m.to, queen + 1);  // rook
                moves.addMove(m.from, m.to, queen + 2);  // bishop
            }
        }
    }
    for (int i = 0; i < moves.size; ++i) {
        const Move& m = moves.m[i];
        if (!isCapture(pos, m) || !MoveGenerator::isLegal(pos, m, inCheck))
            continue;
        UndoInfo ui;
        pos.makeMove(m, ui);
        int v = -probeCaptures(pos, -beta, -alpha, success);
        pos.unMakeMove(m, ui);
        if (*success == 0)
            return 0;
        if (v > alpha) {
            if (v >= beta) {
                *success = 2;
                return v;
            }
            alpha = v;
        }
    }
    int v = probeWDLTable(pos, success);
    if (*success == 0)
        return 0;
    // A tie goes to the capture, and a positive one reports 2, which lets probeDTZ answer without
    // a DTZ table. With alpha 1 on entry and a stored 0 the bound itself comes back, so a narrow
    // window yields a limit and not an exact value.
    if (alpha >= v) {
        *success = alpha > 0 ? 2 : 1;
        return alpha;
    }
    *success = 1;
    return v;
}

int SyzygyProber::probeWDL(Position& pos, int* success) {
    *success = 1;
    int v = probeCaptures(pos, -2, 2, success);
    if (pos.getEpSquare() == -1)
        return v;
    if (*success == 0)
        return 0;
    bool inCheck = MoveGenerator::inCheck(pos);
    MoveList moves;
    fullMoveList(pos, inCheck, moves);
    int x = bestEpCapture(pos, inCheck, moves, success);
    if (*success == 0)
        return 0;
    if (x == -3)
        return v;
    if (x >= v)
        return x;
    // With no other legal move the table sees a stalemate although the en-passant capture is
    // forced. A stored 0 and a best capture of -2 then give -2, but 0 if another legal move
    // exists.
    if (v != 0)
        return v;
    // A draw only if the side may decline the losing en-passant captures.
    return hasLegalNonEpMove(pos, inCheck, moves) ? 0 : x;
}

// Goes from the cheapest answer to the dearest: draw, deciding capture, winning pawn move, table,
// and a one-ply search when the table holds the other side. En-passant captures of the position
// itself are merged last.
int SyzygyProber::probeDTZ(Position& pos, int* success) {
    *success = 1;
    int wdl = probeCaptures(pos, -2, 2, success);
    bool inCheck = MoveGenerator::inCheck(pos);
    MoveList moves;
    bool haveMoves = false;
    int d = 0;
    if (*success == 0 || wdl == 0) {
        d = 0;
    } else if (*success == 2) {
        d = wdl == 2 ? 1 : 101;  // a capture decides
    } else {
        bool done = false;
        if (wdl > 0) {
            // A pawn move that keeps the value zeroes the clock at once.
            fullMoveList(pos, inCheck, moves);
            haveMoves = true;
            for (int i = 0; i < moves.size && !done; ++i) {
                const Move& m = moves.m[i];
                // Equal files keep this to straight pawn moves. Ordinary captures have already
                // been found to fall short of wdl, and en passant is merged at the end.
                if (!isMoverPawn(pos, m) || (m.from & 7) != (m.to & 7) ||
                    !MoveGenerator::isLegal(pos, m, inCheck))
                    continue;
                UndoInfo ui;
                pos.makeMove(m, ui);
                int w = -probeWDL(pos, success);
                pos.unMakeMove(m, ui);
                if (*success == 0) {
                    d = 0;
                    done = true;
                } else if (w == wdl) {
                    d = wdl == 2 ? 1 : 101;
                    done = true;
                }
            }
        }
        if (!done) {
            int r = probeDTZTable(pos, wdl, success);
            if (*success > 0) {
                // For r = 14 this gives 15 with wdl 2, 115 with wdl 1 and -15 with wdl -2.
                d = 1 + r + ((wdl & 1) ? 100 : 0);
                if (wdl < 0)
                    d = -d;
            } else if (*success == 0) {
                d = 0;
            } else if (wdl > 0) {
                // The table holds the other side: one more ply than the best quiet piece move.
                int best = 65535;
                // The pawn step above has filled moves, as it runs for every positive wdl. A quiet
                // piece move keeps the material, so the child reads the same table with the side
                // that is stored. Captures and straight pawn moves were already found not to keep
                // the value.
                for (int i = 0; i < moves.size; ++i) {
                    const Move& m = moves.m[i];
                    if (isCapture(pos, m) || isMoverPawn(pos, m) || !MoveGenerator::isLegal(pos, m, inCheck))
                        continue;
                    UndoInfo ui;
                    pos.makeMove(m, ui);
                    int w = -probeDTZ(pos, success);
                    pos.unMakeMove(m, ui);
                    if (*success == 0) {
                        best = 65535;
                        break;
                    }
                    if (w > 0)
                        best = std::min(best, w + 1);
                }
                // No move keeps the win: the tables contradict each other, so no answer.
                if (best == 65535) {
                    *success = 0;
                    d = 0;
                } else {
                    *success = 1;
                    d = best;
                }
            } else {
                fullMoveList(pos, inCheck, moves);
                haveMoves = true;
                // The losing side holds out as long as it can, so the most negative value is
                // taken. The starting -1 is also the answer for a side that is already mated.
                int best = -1;
                for (int i = 0; i < moves.size; ++i) {
                    const Move& m = moves.m[i];
                    if (!MoveGenerator::isLegal(pos, m, inCheck))
                        continue;
                    UndoInfo ui;
                    pos.makeMove(m, ui);
                    int w;
                    // A nonzero clock means a quiet piece move: the child is probed and one ply
                    // added, so a child at 14 gives -15. After a capture or pawn move the value
                    // alone decides. For wdl -1, a move that hands the opponent a full win scores
                    // 0, which the minimum ignores; another scores -101.
                    if (pos.getHalfMoveClock() != 0)
                        w = -probeDTZ(pos, success) - 1;
                    else if (wdl == -2)
                        w = -1;
                    else
                        w = probeCaptures(pos, 1, 2, success) == 2 ? 0 : -101;
                    pos.unMakeMove(m, ui);
                    if (*success == 0)
                        break;
                    best = std::min(best, w);
                }
                if (*success == 0) {
                    d = 0;
                } else {
                    *success = 1;
                    d = best;
                }
            }
        }
    }

    if (pos.getEpSquare() == -1)
        return d;
    if (*success == 0)
        return 0;
    if (!haveMoves)
        fullMoveList(pos, inCheck, moves);
    int x = bestEpCapture(pos, inCheck, moves, success);
    if (*success == 0)
        return 0;
    if (x > -3) {
        // The capture resets the clock, so its value alone fixes its distance, and it replaces d
        // only where it serves the mover better. With d = -15, a capture worth -1 gives -101, a
        // loss the 50-move rule saves.
        int e = epDtzEquivalent[x + 2];
        if (d < -100) {
            if (e >= 0)
                d = e;
        } else if (d < 0) {
            if (e >= 0 || e < -100)
                d = e;
        } else if (d > 100) {
            if (e > 0)
                d = e;
        } else if (d > 0) {
            if (e == 1)
                d = e;
        } else if (e >= 0 || !hasLegalNonEpMove(pos, inCheck, moves)) {
            // With d at 0 and no other legal move the capture is forced, so even a losing one sets
            // the answer.
            d = e;
        }
    }
    return d;
}
