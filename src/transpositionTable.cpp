#include "transpositionTable.hpp"

#include "bitBoard.hpp"
#include "moveGen.hpp"
#include "position.hpp"
#include "textio.hpp"
#include "util/output.hpp"
#include "util/util.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <iomanip>
#include <new>
#include <sstream>

int64_t TranspositionTable::minGenTimeMillis = 3000;

namespace {

constexpr int MIN_LOG2_SIZE = 2;  // one bucket

// 32-bit programs: a quarter of the address space, so that the helper threads'
// stacks and tables and the rest of the program still fit beside the table.
constexpr uint64_t MAX_BYTES_32BIT = uint64_t(1) << 30;

bool isMateScore(int s) { return s > MATE_THRESHOLD || s < -MATE_THRESHOLD; }

// The score decides the node for this bound type and window.
bool boundCuts(BoundType type, int s, int alpha, int beta) {
    return type == BoundType::EXACT || (type == BoundType::LOWER && s >= beta) ||
           (type == BoundType::UPPER && s <= alpha);
}

// a is less valuable than the current victim b (so a becomes the victim).
bool lessValuable(const TTEntry& a, const TTEntry& b, int generation) {
    bool aCur = a.getGeneration() == generation;
    bool bCur = b.getGeneration() == generation;
    if (aCur != bCur)
        return !aCur;
    bool aExact = a.getType() == BoundType::EXACT;
    bool bExact = b.getType() == BoundType::EXACT;
    if (aExact != bExact)
        return !aExact;
    return a.getDepth() < b.getDepth();
}

// The stored move when it is one of the legal moves of pos.
bool legalStoredMove(Position& pos, const TTEntry& ent, Move& m) {
    m = ent.getMove();
    MoveList moves;
    MoveGenerator::legalMoves(pos, moves);
    for (int i = 0; i < moves.size; i++)
        if (moves.m[i].equals(m))
            return true;
    return false;
}

bool contains(const std::vector<uint64_t>& keys, uint64_t key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

bool TTEntry::isCutOff(int alpha, int beta, int ply, int depth) const {
    BoundType type = getType();
    if (type == BoundType::EMPTY)
        return false;
    int raw = rawScore();
    int s = getScore(ply);
    int storedDepth = getDepth();
    if (!isMateScore(raw))
        return storedDepth >= depth && boundCuts(type, s, alpha, beta);
    // A mate found within the stored depth holds whatever depth is asked for.
    if (storedDepth >= depth || storedDepth >= SCORE_INFINITE - std::abs(raw))
        return boundCuts(type, s, alpha, beta);
    return (s > MATE_THRESHOLD && s >= beta && (type == BoundType::EXACT || type == BoundType::LOWER)) ||
           (s < -MATE_THRESHOLD && s <= alpha && (type == BoundType::EXACT || type == BoundType::UPPER));
}

TranspositionTable::TranspositionTable(int log2Size) { resize(log2Size); }

TranspositionTable::~TranspositionTable() = default;

int TranspositionTable::maxLog2Size() {
    uint64_t budget = physicalMemoryBytes() / 4 * 3;
    if (budget == 0)
        budget = UINT64_MAX;
    if constexpr (sizeof(void*) < 8)
        budget = std::min<uint64_t>(budget, MAX_BYTES_32BIT);
    int n = MIN_LOG2_SIZE;
    while (n < 62 && (uint64_t(sizeof(TTSlot)) << (n + 1)) <= budget)
        n++;
    return n;
}

void TranspositionTable::resize(int log2Size) {
    log2Size = std::max(log2Size, MIN_LOG2_SIZE);
    if (log2Size > maxLog2Size())
        throw std::bad_alloc();
    const uint64_t newCount = uint64_t(1) << log2Size;
    // Fresh pages are zero and the kept entries stay where they are: no copy, no
    // clearing, however big the table. On failure the old table is untouched.
    if (newCount != slotCount) {
        memory.resize(size_t(newCount * sizeof(TTSlot)));
        // Zeroed memory holds valid empty slots: two zero words each.
        table = static_cast<TTSlot*>(memory.data());
        slotCount = newCount;
    }
    tbGen.reset();  // its bytes lay in the old array
    generation = 0;
    setIndexMask(slotCount);
    idleCount = 0;
}

void TranspositionTable::clear() {
    tbGen.reset();
    setIndexMask(slotCount);
    idleCount = 0;
    memory.zero();
}

void TranspositionTable::storeEntry(uint64_t key, const Move& m, BoundType type, int ply, int depth,
                                    int evalScore) {
    TTSlot* bucket = &table[key & indexMask];
    int victim = 0;
    TTEntry victimEnt;
    bool hit = false;
    for (int i = 0; i < 4; i++) {
        TTEntry e;
        e.data = bucket[i].data.load();
        e.key = bucket[i].keyXorData.load() ^ e.data;
        if (e.key == key) {
            victim = i;
            victimEnt = e;
            hit = true;
            break;
        }
        if (i == 0 || lessValuable(e, victimEnt, generation)) {
            victim = i;
            victimEnt = e;
        }
    }

    TTEntry ent;
    if (hit) {
        const TTEntry& old = victimEnt;
        if (old.getDepth() > std::max(depth, 0) && old.getType() == type) {
            if (type == BoundType::EXACT)
                return;
            int oldScore = old.getScore(ply);
            if ((type == BoundType::LOWER && oldScore >= m.score) ||
                (type == BoundType::UPPER && oldScore <= m.score))
                return;
        }
        ent.data = old.data;
        if (m.from != m.to)
            ent.setMove(m);
    } else {
        ent.setMove(m);
    }
    ent.setScore(m.score, ply);
    ent.setDepth(depth);
    ent.setGeneration(generation);
    ent.setType(type);
    ent.setEvalScore(evalScore);
    writeSlot(bucket[victim], key, ent.data);
}

void TranspositionTable::probe(uint64_t key, TTEntry& result) {
    TTSlot* bucket = &table[key & indexMask];
    for (int i = 0; i < 4; i++) {
        uint64_t data = bucket[i].data.load();
        if ((bucket[i].keyXorData.load() ^ data) != key)
            continue;
        TTEntry e{key, data};
        if (e.getGeneration() != generation) {
            e.setGeneration(generation);
            writeSlot(bucket[i], key, e.data);
        }
        result = e;
        return;
    }
    result.setType(BoundType::EMPTY);
}

std::string TranspositionTable::pvTextFromTable(const Position& rootPos) {
    Position pos = rootPos;
    TTEntry ent;
    probe(pos.hashKeyWithClock(), ent);
    if (ent.getType() == BoundType::EMPTY)
        return {};
    std::string text;
    std::vector<uint64_t> keysMet;  // positions after each move; the root is not among them
    bool repeated = false;
    bool first = true;
    while (true) {
        Move m;
        if (!legalStoredMove(pos, ent, m) || repeated)
            break;
        if (!first)
            text += ' ';
        first = false;
        if (ent.getType() == BoundType::UPPER)
            text += '<';
        else if (ent.getType() == BoundType::LOWER)
            text += '>';
        text += TextIO::formatMoveText(pos, m, false);
        UndoInfo ui;
        pos.makeMove(m, ui);
        repeated = contains(keysMet, pos.hashKey);
        keysMet.push_back(pos.hashKey);
        probe(pos.hashKeyWithClock(), ent);
        if (ent.getType() == BoundType::EMPTY)
            break;
    }
    return text;
}

void TranspositionTable::pvMovesFromTable(const Position& rootPos, const Move& first, std::vector<Move>& pv) {
    assert(!first.isEmpty());
    Position pos = rootPos;
    std::vector<uint64_t> keysMet;
    Move m = first;
    while (true) {
        pv.push_back(m);
        UndoInfo ui;
        pos.makeMove(m, ui);
        if (contains(keysMet, pos.hashKey))
            break;
        keysMet.push_back(pos.hashKey);
        TTEntry ent;
        probe(pos.hashKeyWithClock(), ent);
        if (ent.getType() == BoundType::EMPTY || !legalStoredMove(pos, ent, m))
            break;
    }
}

uint8_t* prepareStorage(TTStorage& storage, std::size_t size) {
    TranspositionTable& table = storage.table;
    assert(table.byteSize() > size);
    storage.offset = table.byteSize() - size;
    // The slots are plain 64-bit words in memory; the generated table reuses
    // their bytes while the table keeps its buckets out of this range.
    return reinterpret_cast<uint8_t*>(&table.slotAt(0)) + storage.offset;
}

void TranspositionTable::dropInTableEndgameBase() {
    tbGen.reset();
    setIndexMask(slotCount);
}

bool TranspositionTable::refreshInTableEndgameBase(const Position& pos,
                                                   const std::atomic<int64_t>& maxTimeMillis) {
    const bool qualifies = BitBoard::bitCount(pos.occupiedBB()) <= 4 &&
                           (pos.pieceTypeBB(Piece::WPAWN) | pos.pieceTypeBB(Piece::BPAWN)) == 0;
    if (!qualifies) {
        if (!tbGen)
            return false;
        // Positions after captures from the root may still reach the table for a while.
        if (idleCount++ > 3) {
            dropInTableEndgameBase();
            idleCount = 0;
            return false;
        }
        return true;
    }

    int score;
    if (tbGen && tbGen->probe(pos, 0, score)) {
        idleCount = 0;
        return true;
    }
    const int64_t limit = maxTimeMillis.load(std::memory_order_relaxed);
    if (limit >= 0 && limit < minGenTimeMillis)
        return false;
    // The four-man tables take 5 MiB: the table keeps at least a quarter of 8 MiB.
    if (byteSize() < (uint64_t(8) << 20))
        return false;

    auto count = [&pos](int piece) { return BitBoard::bitCount(pos.pieceTypeBB(piece)); };
    PieceCount pc;
    pc.nwq = count(Piece::WQUEEN);
    pc.nwr = count(Piece::WROOK);
    pc.nwb = count(Piece::WBISHOP);
    pc.nwn = count(Piece::WKNIGHT);
    pc.nbq = count(Piece::BQUEEN);
    pc.nbr = count(Piece::BROOK);
    pc.nbb = count(Piece::BBISHOP);
    pc.nbn = count(Piece::BKNIGHT);
    tbGen.reset();
    // Until it is complete nobody probes it; the table's mask still covers the tail,
    // but no search runs during the generation.
    tbGen = std::make_unique<TBGenerator<TTStorage>>(pc, storage);
    if (tbGen->generate(maxTimeMillis, false)) {
        idleCount = 0;
        const uint64_t last = slotCount - 1;
        indexMask = (byteSize() >= (uint64_t(16) << 20) ? last >> 1 : last >> 2) & ~uint64_t(3);
        return true;
    }
    // Out of time or stopped: the half-made table is never used.
    dropInTableEndgameBase();
    const int64_t after = maxTimeMillis.load(std::memory_order_relaxed);
    if (after != 0)
        minGenTimeMillis = 2 * std::max(minGenTimeMillis, after);
    return false;
}

void TranspositionTable::dumpTableStatistics(int rootDepth) const {
    const uint64_t n = slotCount;
    uint64_t unused = 0, thisGen = 0;
    std::vector<uint64_t> depthHist(1024, 0);
    for (uint64_t i = 0; i < n; i++) {
        TTEntry e{0, table[i].data.load()};
        if (e.getType() == BoundType::EMPTY) {
            unused++;
            continue;
        }
        depthHist[e.getDepth()]++;
        if (e.getGeneration() == generation)
            thisGen++;
    }
    const double scale = 100.0 / double(n);
    std::ostringstream os;
    os << std::fixed << std::setprecision(2);
    os << "hstat: d:" << rootDepth << " size:" << n << " unused:" << unused << " (" << unused * scale
       << "%) thisGen:" << thisGen << " (" << thisGen * scale << "%)\n";
    for (int d = 0; d < 1024; d++) {
        if (depthHist[d] == 0)
            continue;
        os << "hstat:" << std::setw(4) << d << ' ' << std::setw(8) << depthHist[d] << ' ' << std::setw(6)
           << depthHist[d] * scale << '\n';
    }
    Output::diagnostic(os.str());
}
