/*
 * Builds endgame tables without pawns, for up to five men, by working backwards from mate, and
 * answers probes from the finished table. A position is packed into one integer: the white king's
 * square reduced by the board's symmetries, the side to move, and a square for each other man,
 * with a captured man kept on the black king's square. The generator first marks unusable indices,
 * then counts legal moves and finds mates, then spreads wins and losses to predecessors until
 * nothing changes. Probes are refused until generation has completed.
 */
#include "tbgen.hpp"

#include "bitBoard.hpp"
#include "position.hpp"
#include "util/output.hpp"
#include "util/timeUtil.hpp"

#include <algorithm>
#include <cassert>
#include <iomanip>
#include <sstream>

int TBGenIndex::symmetryFlags[64];
int TBGenIndex::kingSquare[10];
int TBGenIndex::kingIndex[64];

namespace {

struct StaticInit {
    StaticInit() { TBGenIndex::staticInitialize(); }
} staticInit;

constexpr bool onDiagonal(int sq) { return (sq & 7) == (sq >> 3); }

}  // namespace

void TBGenIndex::staticInitialize() {
    for (int sq = 0; sq < 64; sq++) {
        int f = sq & 7, r = sq >> 3, flags = 0;
        if (f >= 4) {
            flags |= 1;
            f = 7 - f;
        }
        if (r >= 4) {
            flags |= 2;
            r = 7 - r;
        }
        // The diagonal flag is judged on the file and rank already folded, so transform() must
        // apply its three steps in this same order. Square 23 (file 7, rank 2) gets flag 1, folds
        // to file 0, then gets flag 4 and ends on square 2.
        if (f < r)
            flags |= 4;
        symmetryFlags[sq] = flags;
    }
    for (int& k : kingIndex)
        k = -1;
    int kIdx = 0;
    // Squares are visited in ascending order and each new one labels its mirror images too, so the
    // lowest square stands for its group. These ten squares are the ones the symmetryFlags steps
    // lead to.
    for (int j = 0; j < 64; j++) {
        if (kingIndex[j] != -1)
            continue;
        assert(kIdx < 10);
        const int f = j & 7, r = j >> 3;
        const int files[2] = {f, 7 - f}, ranks[2] = {r, 7 - r};
        for (int fi : files) {
            for (int ri : ranks) {
                kingIndex[ri * 8 + fi] = kIdx;
                kingIndex[fi * 8 + ri] = kIdx;
            }
        }
        kingSquare[kIdx++] = j;
    }
}

TBGenIndex::Index TBGenIndex::initIndex(int nWhite, int nBlack, uint32_t value) {
    Index idx;
    idx.nPieces = nWhite + nBlack;
    idx.blackKingPos = nWhite;
    idx.value = value;
    // Man 1 takes the highest square field and the last man the lowest: with three men the shifts
    // are 6 and 0. The white king has no such field, so the masks leave it out.
    for (int i = 1; i < idx.nPieces; i++) {
        const int s = 6 * (idx.nPieces - 1 - i);
        idx.fileMask |= 7u << s;
        idx.rankMask |= 56u << s;
    }
    return idx;
}

TBGenIndex::TBGenIndex(const PieceCount& pc) {
    const int n = pc.nPieces();
    assert(n >= 2 && n <= MAX_MEN);
    int len = 0;
    auto add = [&](int piece, int count) {
        for (int i = 0; i < count; i++)
            pieces[len++] = piece;
    };
    add(Piece::WKING, 1);
    add(Piece::WKNIGHT, pc.nwn);
    add(Piece::WBISHOP, pc.nwb);
    add(Piece::WROOK, pc.nwr);
    add(Piece::WQUEEN, pc.nwq);
    blackKingPos = len;
    add(Piece::BKING, 1);
    add(Piece::BKNIGHT, pc.nbn);
    add(Piece::BBISHOP, pc.nbb);
    add(Piece::BROOK, pc.nbr);
    add(Piece::BQUEEN, pc.nbq);
    // Ten king classes times two sides times 64 for each other man: three men give 20 * 4096 =
    // 81920. Five men still fit in 32 bits, six would not.
    size = 20u << (6 * (n - 1));
    for (int i = 1; i + 1 < n; i++)
        if (pieces[i] == pieces[i + 1])
            hasDuplicates = true;
    cur = initIndex(blackKingPos, n - blackKingPos, 0);
}

// Mirrors man 1 and those after it all at once: an XOR turns file f into 7 - f or does the same
// for ranks, and the shifts exchange file and rank. The white king's class is not touched, being
// the same for every mirror image.
void TBGenIndex::transform(int flags) {
    uint32_t v = cur.value;
    if (flags & 1)
        v ^= cur.fileMask;
    if (flags & 2)
        v ^= cur.rankMask;
    if (flags & 4)
        v = ((v & cur.fileMask) << 3) | ((v & cur.rankMask) >> 3) | (v & ~(cur.fileMask | cur.rankMask));
    cur.value = v;
}

void TBGenIndex::setSquare(int man, int square) {
    if (man == 0) {
        // The class alone loses the king's actual square, so the other men are mirrored by the
        // same symmetry. Squares are in the new frame from here on; whatever is known in the old
        // frame must be set before this call.
        const int s = kingShift() + 1;
        cur.value = (cur.value & ~(15u << s)) | (uint32_t(kingIndex[square]) << s);
        transform(symmetryFlags[square]);
    } else if (man == cur.blackKingPos) {
        // The absent men share the king's square and move with it.
        const int old = getSquare(man);
        for (int i = 1; i < cur.nPieces; i++)
            if (getSquare(i) == old)
                setField(i, square);
    } else {
        setField(man, square);
    }
}

// Puts equal men in ascending square order, so that exchanging them does not give a second index:
// knights on 40 and 12 are stored as 12 and 40. It relies on equal men being neighbours in pieces.
void TBGenIndex::sortIdentical() {
    const int n = cur.nPieces;
    for (int i = 1; i < n - 1; i++) {
        for (int j = i + 1; j < n && pieces[j] == pieces[i]; j++) {
            const int si = getSquare(i), sj = getSquare(j);
            if (sj < si) {
                setField(i, sj);
                setField(j, si);
            }
        }
    }
}

uint32_t TBGenIndex::canonicalize(bool sort) {
    if (sort)
        sortIdentical();
    // The diagonal mirror leaves a king on the diagonal in place, so two values describe one
    // position and the smaller is kept. Equal men are sorted again because the mirror can change
    // their order.
    if (onDiagonal(getSquare(0))) {
        const uint32_t v0 = cur.value;
        transform(4);
        if (sort)
            sortIdentical();
        if (v0 < cur.value)
            cur.value = v0;
    }
    return cur.value;
}

// An index is usable when no two present men share a square and canonicalising gives it back. On
// true cur is unchanged; on false it may have been rewritten.
bool TBGenIndex::isValidCanonical() {
    const int bk = getSquare(cur.blackKingPos);
    const int wk = getSquare(0);
    if (bk == wk)
        return false;
    uint64_t used = BitBoard::bit(wk);
    for (int i = 1; i < cur.nPieces; i++) {
        if (i == cur.blackKingPos)
            continue;
        const int s = getSquare(i);
        if (s == bk)
            continue;
        if (used & BitBoard::bit(s))
            return false;
        used |= BitBoard::bit(s);
    }
    const uint32_t v0 = cur.value;
    return canonicalize(hasDuplicates) == v0;
}

// Missing men are put on the black king's square, so a position with fewer men finds its place in
// the same table. A man left over, pawns included, makes the answer false.
bool TBGenIndex::fromPosition(const Position& pos) {
    uint64_t bb[Piece::nPieceTypes];
    for (int p = 0; p < Piece::nPieceTypes; p++)
        bb[p] = pos.pieceBB[p];
    const int wk = pos.whiteKingSquare, bk = pos.blackKingSquare;
    if (wk < 0 || bk < 0)
        return false;
    bb[Piece::WKING] &= ~BitBoard::bit(wk);
    bb[Piece::BKING] &= ~BitBoard::bit(bk);
    cur.value = 0;
    setField(cur.blackKingPos, bk);
    for (int i = 1; i < cur.nPieces; i++) {
        if (i == cur.blackKingPos)
            continue;
        uint64_t& b = bb[pieces[i]];
        setField(i, b ? BitBoard::extractSquare(b) : bk);
    }
    // The white king comes last because its transform has to mirror the men already placed.
    setSquare(0, wk);
    if (pos.whiteToMove)
        flipSide();
    for (int p = 1; p < Piece::nPieceTypes; p++)
        if (bb[p])
            return false;
    canonicalize(hasDuplicates);
    return isValidCanonical();
}

bool TBGenIndex::fromPositionNoCastling(const Position& pos) {
    if (pos.castleMask != 0)
        return false;
    return fromPosition(pos);
}

void TBGenIndex::toPosition(Position& pos) const {
    int target[64];
    std::fill(std::begin(target), std::end(target), Piece::EMPTY);
    const int bk = getSquare(cur.blackKingPos);
    for (int i = 0; i < cur.nPieces; i++) {
        const int s = getSquare(i);
        if (i != 0 && i != cur.blackKingPos && s == bk)
            continue;
        target[s] = pieces[i];
    }
    for (int sq = 0; sq < 64; sq++)
        if (pos.squares[sq] != target[sq])
            pos.setPiece(sq, target[sq]);
    pos.setWhiteMove(whiteToMove());
}

uint64_t TBGenIndex::occupied() const {
    uint64_t occ = 0;
    for (int i = 0; i < cur.nPieces; i++)
        occ |= BitBoard::bit(getSquare(i));
    return occ;
}

uint64_t TBGenIndex::attacks(int man, uint64_t occ) const {
    const int sq = getSquare(man);
    switch (Piece::makeWhite(pieces[man])) {
    case Piece::WKING:
        return BitBoard::kingAttacks[sq];
    case Piece::WKNIGHT:
        return BitBoard::knightAttacks[sq];
    case Piece::WBISHOP:
        return BitBoard::bishopAttacks(sq, occ);
    case Piece::WROOK:
        return BitBoard::rookAttacks(sq, occ);
    default:
        return BitBoard::bishopAttacks(sq, occ) | BitBoard::rookAttacks(sq, occ);
    }
}

// True means the side to move could take the king, so the position cannot arise in play. The
// attackers tested include that side's own king, which catches adjacent kings too.
bool TBGenIndex::sideNotToMoveInCheck() const {
    const bool wtm = whiteToMove();
    const int first = wtm ? 0 : cur.blackKingPos;
    const int last = wtm ? cur.blackKingPos : cur.nPieces;
    const int bk = getSquare(cur.blackKingPos);
    const uint64_t king = BitBoard::bit(wtm ? bk : getSquare(0));
    const uint64_t occ = occupied();
    for (int m = first; m < last; m++) {
        if (m != 0 && m != cur.blackKingPos && getSquare(m) == bk)
            continue;
        if (attacks(m, occ) & king)
            return true;
    }
    return false;
}

// Element 256 holds the number of entries and stays out of the sort; generate sets it to 0 before
// each fill.
void TBGenIndex::sortList(uint32_t list[LIST_SIZE]) { std::sort(list, list + list[256]); }

// Moves that leave the mover's own king attacked are listed too; generate drops them by their
// IN_CHECK mark. Different moves can give the same index, and the final sort makes such repeats
// neighbours, so that the caller can skip them.
void TBGenIndex::successors(uint32_t list[LIST_SIZE]) {
    const uint64_t occ = occupied();
    const int bk = getSquare(cur.blackKingPos);
    const uint32_t saved = cur.value;
    const bool wtm = whiteToMove();
    const int first = wtm ? 0 : cur.blackKingPos;
    const int last = wtm ? cur.blackKingPos : cur.nPieces;
    const int oppFirst = wtm ? cur.blackKingPos + 1 : 1;
    const int oppLast = wtm ? cur.nPieces : cur.blackKingPos;
    for (int m = first; m < last; m++) {
        if (m != 0 && m != cur.blackKingPos && getSquare(m) == bk)
            continue;
        uint64_t atk = attacks(m, occ);
        while (atk) {
            const int t = BitBoard::extractSquare(atk);
            // A white man placed on this square would read as captured.
            if (t == bk)
                continue;
            if (occ & BitBoard::bit(t)) {
                int victim = -1;
                for (int o = oppFirst; o < oppLast; o++) {
                    if (getSquare(o) == t) {
                        victim = o;
                        break;
                    }
                }
                if (victim < 0)
                    continue;
                // The victim is marked absent before the mover is placed: setSquare then carries
                // it along with a moving black king, or mirrors it with the rest when the white
                // king moves.
                setField(victim, bk);
            }
            setSquare(m, t);
            flipSide();
            assert(list[256] < 256);
            list[list[256]++] = canonicalize(hasDuplicates);
            cur.value = saved;
        }
    }
    sortList(list);
}

void TBGenIndex::predecessors(uint32_t list[LIST_SIZE]) {
    const uint64_t occ = occupied();
    const int bk = getSquare(cur.blackKingPos);
    const uint32_t saved = cur.value;
    const bool wtm = whiteToMove();
    // The side not to move made the last move; it may have captured men of the side to move.
    const int first = wtm ? cur.blackKingPos : 0;
    const int last = wtm ? cur.nPieces : cur.blackKingPos;
    const int capFirst = wtm ? 1 : cur.blackKingPos + 1;
    const int capLast = wtm ? cur.blackKingPos : cur.nPieces;
    int captured[MAX_MEN];
    int nCaptured = 0;
    for (int c = capFirst; c < capLast; c++)
        if (getSquare(c) == bk)
            captured[nCaptured++] = c;
    auto append = [&]() {
        flipSide();
        assert(list[256] < 256);
        list[list[256]++] = canonicalize(hasDuplicates);
        cur.value = saved;
    };
    for (int m = first; m < last; m++) {
        if (m != 0 && m != cur.blackKingPos && getSquare(m) == bk)
            continue;
        const int u = getSquare(m);
        uint64_t targets = attacks(m, occ) & ~occ;
        while (targets) {
            const int w = BitBoard::extractSquare(targets);
            setSquare(m, w);
            append();
            for (int k = 0; k < nCaptured; k++) {
                const int c = captured[k];
                if (m == cur.blackKingPos) {
                    // The absent men move with the king; the taken man stays behind.
                    setSquare(m, w);
                    setField(c, u);
                } else {
                    // For the white king this frame is the one its transform applies to.
                    setField(c, u);
                    setSquare(m, w);
                }
                append();
            }
        }
    }
    sortList(list);
}

uint8_t* prepareStorage(VectorStorage& storage, std::size_t size) {
    storage.vec.resize(size, TBGenCode::FRESH);
    return storage.vec.data();
}

template <typename Storage>
TBGenerator<Storage>::TBGenerator(const PieceCount& pieceCount, Storage& storage0, int mateLimit0)
    : pc(pieceCount), storage(storage0), mateLimit(std::clamp(mateLimit0, 1, MAX_MATE_MOVES)) {
    assert(pieceCount.nwq >= 0);
    assert(pieceCount.nwr >= 0);
    assert(pieceCount.nwb >= 0);
    assert(pieceCount.nwn >= 0);
    assert(pieceCount.nbq >= 0);
    assert(pieceCount.nbr >= 0);
    assert(pieceCount.nbb >= 0);
    assert(pieceCount.nbn >= 0);
    assert(pieceCount.nPieces() <= 5);
    size = TBGenIndex(pc).size;
    bytes = prepareStorage(storage, size);
}

template <typename Storage>
bool TBGenerator<Storage>::generate(int64_t maxTimeMillis, bool verbose) {
    const std::atomic<int64_t> limit{maxTimeMillis};
    return generate(limit, verbose);
}

template <typename Storage>
bool TBGenerator<Storage>::generate(const std::atomic<int64_t>& maxTimeMillis, bool verbose) {
    complete = false;
    iteration.store(0, std::memory_order_relaxed);
    const double start = monotonicSeconds();
    // The limit is read live, so that a stop (0) or a ponderhit reaches the
    // generation. The two passes keep to 30 per cent of it; the iterations, which
    // take about as long again, give up at 60 per cent, so that the move keeps
    // time for its search.
    auto outOfTime = [&](double secondsPerLimitMilli) {
        // A negative value means no limit. With 1000 ms the passes give up after 0.3 s and the
        // iterations after 0.6 s, both counted from start.
        const int64_t lim = maxTimeMillis.load(std::memory_order_relaxed);
        return lim >= 0 && monotonicSeconds() - start > double(lim) * secondsPerLimitMilli;
    };
    constexpr double passBudget = 0.0003, iterationBudget = 0.0006;
    auto stopped = [&]() { return maxTimeMillis.load(std::memory_order_relaxed) == 0; };

    TBGenIndex idx(pc);
    uint8_t* const t = bytes;
    const uint32_t nBlocks = size / 64;
    std::vector<uint8_t> bitmaps[2] = {std::vector<uint8_t>(nBlocks, 0), std::vector<uint8_t>(nBlocks, 0)};
    uint32_t succ[TBGenIndex::LIST_SIZE];
    uint32_t pred[TBGenIndex::LIST_SIZE];
    const uint32_t sideBit = 1u << (6 * (idx.cur.nPieces - 1));

    // This pass must cover the whole table before the next one, which reads the IN_CHECK marks of
    // successors and of the same men with the other side to move.
    for (uint32_t i = 0; i < size; i++) {
        if ((i & 0xFFFF) == 0 && outOfTime(passBudget))
            return false;
        idx.cur.value = i;
        if (!idx.isValidCanonical())
            t[i] = TBGenCode::INVALID;
        else
            t[i] = idx.sideNotToMoveInCheck() ? TBGenCode::IN_CHECK : TBGenCode::UNEXAMINED;
    }

    for (uint32_t i = 0; i < size; i++) {
        if ((i & 0xFFFF) == 0 && outOfTime(passBudget))
            return false;
        if (t[i] != TBGenCode::UNEXAMINED)
            continue;
        idx.cur.value = i;
        succ[256] = 0;
        idx.successors(succ);
        int nLegal = 0;
        for (uint32_t s = 0; s < succ[256]; s++) {
            // Equal successors count once, just as each solved successor lowers the count once in
            // the rounds below. Counting them twice would leave lost positions with moves that
            // never get refuted.
            if (s > 0 && succ[s] == succ[s - 1])
                continue;
            if (t[succ[s]] != TBGenCode::IN_CHECK)
                nLegal++;
        }
        if (nLegal > 0) {
            // The number of open moves is kept as the distance below UNEXAMINED: three legal moves
            // store UNEXAMINED - 3, and refuting the third brings the code back to UNEXAMINED.
            t[i] = uint8_t(TBGenCode::UNEXAMINED - nLegal);
        } else if (t[i ^ sideBit] == TBGenCode::IN_CHECK) {
            // There is no legal move, and with the other side to move the position is IN_CHECK, so
            // this side's king is attacked: mate, stored as 63. Without that attack it is
            // stalemate, a draw.
            t[i] = 63;
            bitmaps[0][i / 64] = 1;
        } else {
            t[i] = TBGenCode::DRAW;
        }
    }
    const double passSeconds = monotonicSeconds() - start;

    for (int k = 1;; k++) {
        if (stopped() || outOfTime(iterationBudget))
            return false;
        iteration.store(k, std::memory_order_relaxed);
        const double iterStart = monotonicSeconds();
        std::vector<uint8_t>& current = bitmaps[(k - 1) & 1];
        std::vector<uint8_t>& next = bitmaps[k & 1];
        std::fill(next.begin(), next.end(), 0);
        // Round k starts from the losses of the round before, 63 - (k - 1) = 64 - k; round 1
        // starts from the mates at 63. Wins found now get 64 + k, losses 63 - k.
        const int target = 64 - k, win = 64 + k, loss = 63 - k;
        uint64_t handled = 0, modified = 0;
        for (uint32_t b = 0; b < nBlocks; b++) {
            if (!current[b])
                continue;
            if ((b & 15) == 0 && (stopped() || outOfTime(iterationBudget)))
                return false;
            for (uint32_t i = b * 64; i < b * 64 + 64; i++) {
                if (t[i] != target)
                    continue;
                handled++;
                idx.cur.value = i;
                pred[256] = 0;
                idx.predecessors(pred);
                for (uint32_t a = 0; a < pred[256]; a++) {
                    const uint32_t p = pred[a];
                    if ((a > 0 && p == pred[a - 1]) || int8_t(t[p]) >= -1)
                        continue;
                    // A move to a lost position wins. Because k rises from round to round, the
                    // first win written is the shortest, and the test above keeps it from being
                    // replaced.
                    t[p] = uint8_t(win);
                    modified++;
                    idx.cur.value = p;
                    succ[256] = 0;
                    idx.predecessors(succ);
                    for (uint32_t c = 0; c < succ[256]; c++) {
                        const uint32_t q = succ[c];
                        if ((c > 0 && q == succ[c - 1]) || int8_t(t[q]) >= -3)
                            continue;
                        // One more move of q runs into a win for the opponent. When the count is
                        // back at UNEXAMINED, no other move is left and q is lost.
                        const int code = t[q] + 1;
                        if (code == TBGenCode::UNEXAMINED) {
                            // A loss longer than the codes can hold: the table cannot be
                            // finished, and an unfinished table never answers.
                            if (k >= mateLimit)
                                return false;
                            t[q] = uint8_t(loss);
                            next[q / 64] = 1;
                        } else {
                            t[q] = uint8_t(code);
                        }
                    }
                }
            }
        }
        if (verbose) {
            std::ostringstream line;
            line << "n: " << std::setw(2) << k << " handled: " << std::setw(8) << handled
                 << " modified: " << std::setw(8) << modified << " t: " << (monotonicSeconds() - iterStart);
            Output::diagnostic(line.str());
        }
        // Without a new win no count changes and no new loss arises, so later rounds would find
        // nothing. Positions that still have open moves are draws, since neither side can force
        // mate.
        if (modified == 0) {
            if (verbose) {
                std::ostringstream line;
                line << "t:" << passSeconds << " t2:" << (monotonicSeconds() - start - passSeconds);
                Output::diagnostic(line.str());
            }
            for (uint32_t i = 0; i < size; i++)
                if (int8_t(t[i]) < -3)
                    t[i] = TBGenCode::DRAW;
            complete = true;
            return true;
        }
    }
}

template <typename Storage>
bool TBGenerator<Storage>::probe(const Position& pos, int ply, int& score) const {
    if (!complete || pos.castleMask != 0)
        return false;
    TBGenIndex idx(pc);
    if (!idx.fromPosition(pos))
        return false;
    // Codes become mate scores that prefer shorter wins. At ply 0, code 65 (k = 1) gives 32128 -
    // 130 = 31998, and code 63, already mated, gives -126 - 31873 = -31999. When the answer is
    // false, score is not written.
    const int c = int8_t(byteAt(idx.cur.value));
    if (c > 64)
        score = 32128 - 2 * c - ply;
    else if (c > 0 && c < 64)
        score = ply - 2 * c - 31873;
    else if (c == 0)
        score = 0;
    else
        return false;
    return true;
}

// The member templates are defined in this source file, so each storage type needs its own
// instantiation here.
template class TBGenerator<VectorStorage>;
template class TBGenerator<TTStorage>;
