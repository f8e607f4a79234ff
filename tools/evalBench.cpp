// Evaluation speed over a fixed set of positions: positions along random games from the
// start position (fixed seed), each evaluated with every cache slot it maps to emptied
// first, with only the evaluation cache emptied, and straight from the evaluation cache.
// Usage: evalBench [GAMES] [ROUNDS]
#include "computerPlayer.hpp"
#include "evaluate.hpp"
#include "moveGen.hpp"
#include "textio.hpp"
#include "util/random.hpp"
#include "util/timeUtil.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Plays random legal moves and stores the position after each one, so the start position itself is
// not stored. The result holds at most games * maxPlies entries, 24000 with the default 200 games
// of 120 plies.
std::vector<Position> gamePositions(int games, int maxPlies) {
    std::vector<Position> out;
    Random rnd(20261221);
    for (int g = 0; g < games; g++) {
        Position pos = TextIO::parseFen(TextIO::startPosFEN);
        for (int ply = 0; ply < maxPlies; ply++) {
            MoveList moves;
            MoveGenerator::legalMoves(pos, moves);
            // Mate or stalemate ends the game early; there would be no valid index to draw.
            if (moves.size == 0)
                break;
            UndoInfo ui;
            pos.makeMove(moves.m[rnd.nextInt(moves.size)], ui);
            out.push_back(pos);
        }
    }
    return out;
}

// The slots the evaluation reads for a position, by the same indexing as the evaluator.
void forgetEval(EvalHashTables& et, const Position& pos) {
    // The low 16 bits of the key choose the slot: a key ending in 0x12345 uses slot 0x2345. The
    // other tables stay warm.
    et.evalHash[pos.hashKeyWithClock() & 0xFFFF] = 0xFFFFFFFFFFFF0000ULL;
}
void forgetAll(EvalHashTables& et, const Position& pos) {
    // This must go too, or a hit in the evaluation cache would bypass the tables emptied below.
    forgetEval(et, pos);
    uint32_t id = pos.materialId;
    et.materialHash[(id + (id >> 16) * 40507u) & (EvalHashTables::MATERIAL_ENTRIES - 1)].id = -1;
    // The mask clears the lowest bit, giving the even index of a pair. With 8 entries the mask is
    // 6, so key 13 maps to entries 4 and 5; both are overwritten because the position may be in
    // either.
    size_t p = pos.pawnHashKey & (EvalHashTables::PAWN_ENTRIES - 2);
    et.pawnHash[p].key = et.pawnHash[p + 1].key = ~0ULL;
    // The king squares are mixed into the pawn key, so the same pawns with a moved king have
    // another key.
    uint64_t kk = pos.pawnHashKey ^ Position::pieceSquareKeys[Piece::WKING][pos.whiteKingSquare] ^
                  Position::pieceSquareKeys[Piece::BKING][pos.blackKingSquare];
    size_t k = kk & (EvalHashTables::KING_SAFETY_ENTRIES - 2);
    et.kingSafetyHash[k].key = et.kingSafetyHash[k + 1].key = ~0ULL;
}

template <typename Prepare>
double run(const char* name, const std::vector<Position>& positions, int rounds, EvalHashTables& et,
           Evaluator& ev, Prepare prepare, long long& checksum) {
    for (const Position& pos : positions)  // fill every cache once
        checksum += ev.evaluate(pos);
    double best = 0;
    for (int r = 0; r < rounds; r++) {
        double t0 = monotonicSeconds();
        for (const Position& pos : positions) {
            // Emptying happens right before each evaluation, since an earlier position may have
            // refilled a shared slot. Its cost is inside the timed span.
            prepare(et, pos);
            checksum += ev.evaluate(pos);
        }
        double t = monotonicSeconds() - t0;
        double rate = positions.size() / t;
        // The fastest round is kept, as it is the least disturbed by other load.
        if (rate > best)
            best = rate;
    }
    std::printf("%-40s %12.0f evals/s\n", name, best);
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int games = argc > 1 ? std::atoi(argv[1]) : 200;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    ComputerPlayer::initEngine();
    std::vector<Position> positions = gamePositions(games, 120);
    auto et = Evaluator::createHashTables();
    // The evaluator works on these same tables, which is why emptying slots through et affects it.
    Evaluator ev(*et);
    long long checksum = 0;
    std::printf("positions: %zu, rounds: %d (best round reported)\n", positions.size(), rounds);
    // Each run first fills the caches itself, so the order of the three does not matter. The
    // shared checksum keeps the evaluations from being optimized away.
    run("no cache (every slot emptied first)", positions, rounds, *et, ev, forgetAll, checksum);
    run("pawn, material, king caches warm", positions, rounds, *et, ev, forgetEval, checksum);
    run(
        "evaluation cache hit", positions, rounds, *et, ev, [](EvalHashTables&, const Position&) {},
        checksum);
    std::printf("checksum: %lld\n", checksum);
    std::printf("per-thread tables: %zu bytes (pawn %zu x %zu, material %zu x %zu, king safety %zu x %zu, "
                "evaluation %zu x %zu)\n",
                et->memoryUsage(), size_t(EvalHashTables::PAWN_ENTRIES), sizeof(PawnHashEntry),
                size_t(EvalHashTables::MATERIAL_ENTRIES), sizeof(MaterialHashEntry),
                size_t(EvalHashTables::KING_SAFETY_ENTRIES), sizeof(KingSafetyHashEntry),
                size_t(EvalHashTables::EVAL_ENTRIES), sizeof(uint64_t));
    return 0;
}
