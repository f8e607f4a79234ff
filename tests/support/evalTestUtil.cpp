/*
 * Builds positions for evaluation tests and looks into what an evaluation printed or cached.
 * Positions come from parsed text, colour flipping, random play or random placement; all but the
 * flip run the one-time engine set-up first. The cache lookups and forget() work out slot numbers
 * from the position's keys themselves, so these formulas must agree with each other and with the
 * tables the evaluator fills.
 */
#include "evalTestUtil.hpp"

#include "bitBoard.hpp"
#include "computerPlayer.hpp"
#include "moveGen.hpp"
#include "testData.hpp"
#include "textio.hpp"
#include "util/random.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <stdexcept>

namespace evaltest {

void setUpEngine() {
    static std::once_flag once;
    std::call_once(once, [] { ComputerPlayer::initEngine(); });
}

Position fen(const std::string& text) {
    setUpEngine();
    return TextIO::parseFen(text);
}

// XOR with 56 mirrors the rank and keeps the file, so square 8 becomes 48. Piece codes of the two
// colours lie 6 apart, which is why adding or subtracting 6 swaps them.
Position flipColours(const Position& pos) {
    Position f;
    for (int sq = 0; sq < 64; sq++) {
        int p = pos.squares[sq];
        if (p != Piece::EMPTY)
            f.setPiece(sq ^ 56, Piece::isWhite(p) ? p + 6 : p - 6);
    }
    f.setWhiteMove(!pos.whiteToMove);
    // Each right moves to the other colour on the same wing; building a fresh mask keeps a moved
    // bit from being moved back.
    int m = pos.castleMask, fm = 0;
    if (m & Position::A1_CASTLE)
        fm |= Position::A8_CASTLE;
    if (m & Position::H1_CASTLE)
        fm |= Position::H8_CASTLE;
    if (m & Position::A8_CASTLE)
        fm |= Position::A1_CASTLE;
    if (m & Position::H8_CASTLE)
        fm |= Position::H1_CASTLE;
    f.setCastleMask(fm);
    // A negative square means no en passant and has to bypass the XOR; 20 becomes 44.
    f.setEpSquare(pos.epSquare < 0 ? -1 : pos.epSquare ^ 56);
    f.setHalfMoveClock(pos.halfMoveClock);
    f.setFullMoveCounter(pos.fullMoveCounter);
    return f;
}

int evalWhite(Evaluator& ev, const Position& pos) {
    int s = ev.evaluate(pos);
    return pos.whiteToMove ? s : -s;
}

int Trace::value(const std::string& label) const {
    for (auto& l : lines)
        if (l.first == label)
            return l.second;
    throw std::runtime_error("no trace line " + label);
}

// Lines hold running totals, so a step's share is its total less the one before: 30 followed by 45
// gives 15. The first line has no predecessor and counts whole. With repeated labels the first
// match wins.
int Trace::term(const std::string& label) const {
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].first == label)
            return i == 0 ? lines[i].second : lines[i].second - lines[i - 1].second;
    throw std::runtime_error("no trace line " + label);
}

Trace trace(Evaluator& ev, const Position& pos) {
    Trace t;
    // The evaluator prints its trace to standard output, so the capture must enclose the call.
    // GoogleTest allows only one such capture at a time.
    testing::internal::CaptureStdout();
    t.result = ev.evaluateVerbose(pos);
    t.text = testing::internal::GetCapturedStdout();
    std::istringstream is(t.text);
    std::string line;
    while (std::getline(is, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // The colon stays in the label, so value() and term() must be asked with it. std::stoi
        // skips leading blanks, ignores text after the number and throws if there is none.
        t.lines.emplace_back(line.substr(0, colon + 1), std::stoi(line.substr(colon + 1)));
    }
    return t;
}

const PawnHashEntry* pawnEntry(const EvalHashTables& et, const Position& pos) {
    // Entries sit in pairs, and the mask also clears the lowest bit to reach the even slot. With 8
    // entries the mask is 6, so key 13 gives slots 4 and 5. Null means neither holds the key.
    size_t i = pos.pawnHashKey & (EvalHashTables::PAWN_ENTRIES - 2);
    for (size_t j = i; j < i + 2; j++)
        if (et.pawnHash[j].key == pos.pawnHashKey)
            return &et.pawnHash[j];
    return nullptr;
}

// Returns the slot without comparing ids, so it describes pos only if pos was the last one
// evaluated into that slot.
const MaterialHashEntry& materialEntry(const EvalHashTables& et, const Position& pos) {
    uint32_t id = pos.materialId;
    return et.materialHash[(id + (id >> 16) * 40507u) & (EvalHashTables::MATERIAL_ENTRIES - 1)];
}

const KingSafetyHashEntry* kingSafetyEntry(const EvalHashTables& et, const Position& pos) {
    // Both king squares are mixed into the pawn key, so the same pawns with a moved king give
    // another key.
    uint64_t key = pos.pawnHashKey ^ Position::pieceSquareKeys[Piece::WKING][pos.whiteKingSquare] ^
                   Position::pieceSquareKeys[Piece::BKING][pos.blackKingSquare];
    size_t i = key & (EvalHashTables::KING_SAFETY_ENTRIES - 2);
    for (size_t j = i; j < i + 2; j++)
        if (et.kingSafetyHash[j].key == key)
            return &et.kingSafetyHash[j];
    return nullptr;
}

std::vector<Position> randomGamePositions(int games, int maxPlies, uint64_t seed) {
    setUpEngine();
    std::vector<std::string> starts{TextIO::startPosFEN};
    // Keeps the text before the first " ;"; a line without it is taken whole.
    for (const std::string& line : testdata::lines("perft.epd"))
        starts.push_back(line.substr(0, line.find(" ;")));
    std::vector<Position> out;
    Random rnd(seed);
    for (int g = 0; g < games; g++) {
        // Games take the starts in turn, so fewer games than starts leave the later ones unused.
        Position pos = TextIO::parseFen(starts[g % starts.size()]);
        out.push_back(pos);
        for (int ply = 0; ply < maxPlies; ply++) {
            MoveList moves;
            MoveGenerator::legalMoves(pos, moves);
            // Mate or stalemate ends the game early, so a game yields at most maxPlies + 1
            // positions, its start included.
            if (moves.size == 0)
                break;
            UndoInfo ui;
            pos.makeMove(moves.m[rnd.nextInt(moves.size)], ui);
            out.push_back(pos);
        }
    }
    return out;
}

}  // namespace evaltest

namespace evaltest {
// Places the pieces at random and starts again whenever a position breaks a rule, until count have
// passed. "KRPvKR" gives White three pieces and, after the v, Black two.
std::vector<Position> randomMaterialPositions(const std::string& material, int count, uint64_t seed) {
    setUpEngine();
    std::vector<int> pieces;
    bool white = true;
    for (char c : material) {
        if (c == 'v') {
            white = false;
            continue;
        }
        const int p = TextIO::pieceOfLetter(c, white);
        if (p < 0)
            throw std::runtime_error("bad material " + material);
        pieces.push_back(p);
    }
    Random rnd(seed);
    std::vector<Position> out;
    while ((int)out.size() < count) {
        Position pos;
        bool ok = true;
        for (int p : pieces) {
            int sq;
            int tries = 0;
            do {
                sq = rnd.nextInt(64);
                if (++tries > 1000)
                    break;
            } while (pos.squares[sq] != Piece::EMPTY ||
                     ((p == Piece::WPAWN || p == Piece::BPAWN) && (sq < 8 || sq >= 56)));
            // Still occupied means the tries ran out; the whole position is dropped rather than a
            // piece overwritten.
            if (pos.squares[sq] != Piece::EMPTY) {
                ok = false;
                break;
            }
            pos.setPiece(sq, p);
        }
        if (!ok)
            continue;
        pos.setWhiteMove(rnd.nextInt(2) == 0);
        const uint64_t occ = pos.whiteBB | pos.blackBB;
        if (BitBoard::getKingDistance(pos.whiteKingSquare, pos.blackKingSquare) <= 1)
            continue;
        // The king tested belongs to the side that is not to move: Black's when White is to move.
        bool oppInCheck = pos.whiteToMove ? MoveGenerator::sqAttacked<true>(pos, pos.blackKingSquare, occ)
                                          : MoveGenerator::sqAttacked<false>(pos, pos.whiteKingSquare, occ);
        if (oppInCheck)
            continue;
        out.push_back(pos);
    }
    return out;
}
}  // namespace evaltest

namespace evaltest {
// Overwrites one evaluation slot, one material slot and both slots of the pawn and king-safety
// pairs, since an entry may sit in either half. Other positions sharing these slots lose their
// entries too.
void forget(EvalHashTables& et, const Position& pos) {
    const uint64_t key = pos.hashKeyWithClock();
    et.evalHash[key & 0xFFFF] = 0xFFFFFFFFFFFF0000ULL;
    uint32_t id = pos.materialId;
    et.materialHash[(id + (id >> 16) * 40507u) & (EvalHashTables::MATERIAL_ENTRIES - 1)].id = -1;
    size_t p = pos.pawnHashKey & (EvalHashTables::PAWN_ENTRIES - 2);
    et.pawnHash[p].key = et.pawnHash[p + 1].key = ~0ULL;
    uint64_t kk = pos.pawnHashKey ^ Position::pieceSquareKeys[Piece::WKING][pos.whiteKingSquare] ^
                  Position::pieceSquareKeys[Piece::BKING][pos.blackKingSquare];
    size_t k = kk & (EvalHashTables::KING_SAFETY_ENTRIES - 2);
    et.kingSafetyHash[k].key = et.kingSafetyHash[k + 1].key = ~0ULL;
}
}  // namespace evaltest
