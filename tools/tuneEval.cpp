// Fits the piece-square table entries to game results: the mean squared error between
// sigmoid(K * eval) and the result of the game, over quiet positions of many games.
//
//   tuneEval GAMES [--seed S] [--threads T] [--skip-plies P] [--holdout PERCENT] [--k K]
//            [--rounds R] [--iters I] [--rate LR] [--lambda L] [--max-change C]
//            [--max-eval E] [--pairing-offsets 0|1] [--only TABLE,...] [--max-games N]
//            [--out FILE] [--edit src/parameters.cpp]
//
// GAMES holds one game a line, tab-separated: number, white, black, result, how it ended,
// the moves in UCI form from the start position (bench/tunegames.py writes it). Games that
// ended by a fault are left out. A position enters when it lies at least P plies into the
// game, the side to move is not in check and the capture-only quiescence search returns the
// static evaluation, so that no capture changes it. Games, not positions, are split into the
// training and the held-out part, by a hash of the game number and the seed.
//
// Entries that are not ours to change stay fixed: the rows the engine's design gives and
// every entry of a parameter number that is 0. Entries sharing a parameter number stay
// equal; every value stays in its table's range. K is fitted first on the tables as they
// are. The evaluation is linear in the table entries apart from the scaling steps at its
// end, so each round fits that linear model by gradient descent (Adam, the step falling
// linearly from LR cp to 0), with each position's scale measured once, and then evaluates
// every position again exactly. L pulls the values toward those the tables start with and
// no value moves more than C from its start. Positions whose evaluation with the starting
// tables exceeds E centipawns either way are left out: the game is decided there, and a
// blunder that turns such a game says nothing about the squares. With pairing offsets every
// pairing of programs (by colour) gets a fitted constant added to White's evaluation, so that
// the difference in strength of the programs is not put on the squares each one prefers.
// The defaults made the committed tables: seed 1, P 20, 10% held out, 2 rounds of 1500
// steps from 2 cp, L 3e-8, E 800 (0 keeps every position), pairing offsets on, no bound C.
#include "computerPlayer.hpp"
#include "evaluate.hpp"
#include "moveGen.hpp"
#include "parameters.hpp"
#include "search.hpp"
#include "textio.hpp"
#include "util/random.hpp"
#include "util/timeUtil.hpp"
#include "util/util.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// How a table's entries are weighted by the game phase.
enum class Phase { PAWN_KING_MG, PAWN_KING_EG, MINOR_MG, MINOR_EG, QUEEN_MG, QUEEN_EG, ROOK };

struct TableDef {
    const char* name;
    ParamTable<64>& table;
    int piece;  // the white piece code of the pieces that read it
    Phase phase;
    std::vector<int> fixedRows;  // owner's view: row 0 is the owner's eighth rank
    bool fixedEnds;              // corner and centre values fixed, the others between them
};

std::vector<TableDef> tableDefs() {
    return {
        {"KingTableMG", KingTableMG, Piece::WKING, Phase::PAWN_KING_MG, {7}, false},
        {"KingTableEG", KingTableEG, Piece::WKING, Phase::PAWN_KING_EG, {3, 7}, false},
        {"PawnTableMG", PawnTableMG, Piece::WPAWN, Phase::PAWN_KING_MG, {1, 6}, false},
        {"PawnTableEG", PawnTableEG, Piece::WPAWN, Phase::PAWN_KING_EG, {1, 6}, false},
        {"KnightTableMG", KnightTableMG, Piece::WKNIGHT, Phase::MINOR_MG, {0}, false},
        {"KnightTableEG", KnightTableEG, Piece::WKNIGHT, Phase::MINOR_EG, {3}, false},
        {"BishopTableMG", BishopTableMG, Piece::WBISHOP, Phase::MINOR_MG, {}, false},
        {"BishopTableEG", BishopTableEG, Piece::WBISHOP, Phase::MINOR_EG, {}, true},
        {"QueenTableMG", QueenTableMG, Piece::WQUEEN, Phase::QUEEN_MG, {}, false},
        {"QueenTableEG", QueenTableEG, Piece::WQUEEN, Phase::QUEEN_EG, {}, true},
        {"RookTable", RookTable, Piece::WROOK, Phase::ROOK, {1, 7}, false},
    };
}

// One tunable value: the entries of one table sharing a parameter number.
struct TunedValue {
    int table;
    std::vector<std::pair<int, int>> entries;  // (index, sign)
    int lo, hi;
};

class Tables {
public:
    explicit Tables(const std::vector<std::string>& only) : defs(tableDefs()) {
        for (int t = 0; t < (int)defs.size(); t++) {
            const TableDef& d = defs[t];
            const bool tuned = only.empty() || std::find(only.begin(), only.end(), d.name) != only.end();
            entryParam.emplace_back(64, -1);
            entrySign.emplace_back(64, 0);
            std::map<int, std::vector<std::pair<int, int>>> groups;
            for (int i = 0; i < 64; i++)
                if (d.table.parNo[i] != 0)
                    groups[std::abs(d.table.parNo[i])].push_back({i, d.table.parNo[i] > 0 ? 1 : -1});
            // The corner (a8) and the centre (d5) of a table symmetric in both directions.
            const int cornerNo = std::abs(d.table.parNo[0]), centreNo = std::abs(d.table.parNo[27]);
            for (auto& [no, entries] : groups) {
                bool fixed = !tuned || (d.fixedEnds && (no == cornerNo || no == centreNo));
                for (auto& [i, sign] : entries)
                    fixed = fixed ||
                            std::find(d.fixedRows.begin(), d.fixedRows.end(), i / 8) != d.fixedRows.end();
                if (fixed)
                    continue;
                TunedValue p{t, entries, d.table.minValue, d.table.maxValue};
                if (d.fixedEnds) {
                    p.lo = std::max(p.lo, std::min(d.table.table[0], d.table.table[27]));
                    p.hi = std::min(p.hi, std::max(d.table.table[0], d.table.table[27]));
                }
                for (auto& [i, sign] : entries) {
                    entryParam[t][i] = (int)params.size();
                    entrySign[t][i] = sign;
                }
                params.push_back(p);
            }
        }
    }

    int size() const { return (int)params.size(); }
    const TunedValue& param(int i) const { return params[i]; }
    const TableDef& def(int t) const { return defs[t]; }
    int nTables() const { return (int)defs.size(); }
    int paramOf(int t, int i) const { return entryParam[t][i]; }
    int signOf(int t, int i) const { return entrySign[t][i]; }

    std::vector<int> values() const {
        std::vector<int> v;
        for (const TunedValue& p : params)
            v.push_back(p.entries[0].second * defs[p.table].table.table[p.entries[0].first]);
        return v;
    }

    // Writes the values into the tables; their listeners update the mirrored copies.
    void apply(const std::vector<int>& v) {
        for (int k = 0; k < size(); k++)
            for (auto& [i, sign] : params[k].entries)
                defs[params[k].table].table.table[i] = sign * v[k];
        for (TableDef& d : defs)
            d.table.notify();
    }

    // The table as C++ initializer text, one row a line, in the layout of src/parameters.cpp.
    std::string initializer(int t) const {
        const int* v = defs[t].table.table;
        int width = 1;
        for (int i = 0; i < 64; i++)
            width = std::max(width, (int)std::to_string(v[i]).size());
        std::string s;
        for (int r = 0; r < 8; r++) {
            s += r == 0 ? "    { " : "      ";
            for (int f = 0; f < 8; f++) {
                std::string n = std::to_string(v[8 * r + f]);
                s += std::string(width - n.size(), ' ') + n;
                if (8 * r + f < 63)
                    s += f < 7 ? ", " : ",\n";
            }
        }
        return s + " },\n";
    }

private:
    std::vector<TableDef> defs;
    std::vector<TunedValue> params;
    std::vector<std::vector<int>> entryParam;
    std::vector<std::vector<int>> entrySign;
};

struct Sample {
    std::string fen;
    float result;  // for White: 1, 0.5, 0
    bool train;
    uint8_t pairing;      // which two programs played the game, in which colours
    float offset = 0.0f;  // the pairing's fitted strength difference, in centipawns for White
};

// Runs fn(block) for every block; the blocks are fixed by the data, not by the thread
// count, and each writes its own slot, so results do not depend on the threads.
void parallelBlocks(int nBlocks, int nThreads, const std::function<void(int)>& fn) {
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; t++)
        threads.emplace_back([&, t]() {
            for (int b = t; b < nBlocks; b += nThreads)
                fn(b);
        });
    for (std::thread& th : threads)
        th.join();
}

constexpr int BLOCKS = 256;

std::pair<size_t, size_t> blockRange(size_t n, int b) { return {n * b / BLOCKS, n * (b + 1) / BLOCKS}; }

uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

bool playUci(Position& pos, const std::string& text) {
    const Move m = TextIO::parseUciMove(text);
    MoveList ml;
    MoveGenerator::pseudoLegalMoves(pos, ml);
    MoveGenerator::removeIllegal(pos, ml);
    for (int i = 0; i < ml.size; i++)
        if (ml.m[i] == m) {
            UndoInfo ui;
            pos.makeMove(ml.m[i], ui);
            return true;
        }
    return false;
}

struct SearchTables {
    TranspositionTable tt{10};
    KillerMoves kt;
    HistoryTable ht;
    std::unique_ptr<EvalHashTables> et = Evaluator::createHashTables();
    SearchTableRefs refs{tt, kt, ht, *et};
    ParallelData pd{tt};
    TreeLoggerWriter treeLog;
};

// The quiet positions of one game.
void gamePositions(const std::vector<std::string>& moves, int skipPlies, SearchTables& st, Evaluator& ev,
                   std::vector<std::string>& out) {
    Position pos = TextIO::parseFen(TextIO::startPosFEN);
    std::vector<uint64_t> hashList(Search::MAX_PLY, 0);
    for (size_t ply = 0; ply <= moves.size(); ply++) {
        if ((int)ply >= skipPlies && !MoveGenerator::inCheck(pos)) {
            Search sc(pos, hashList, 0, st.refs, st.pd, nullptr, st.treeLog);
            const int standPat = ev.evaluate(pos);
            if (sc.quiescence(-SCORE_INFINITE, SCORE_INFINITE, 0, -1, false) == standPat)
                out.push_back(TextIO::writeFen(pos));
        }
        if (ply == moves.size() || !playUci(pos, moves[ply]))
            break;
    }
}

bool loadSamples(const std::string& file, int skipPlies, int holdout, uint64_t seed, int maxGames,
                 int nThreads, std::vector<Sample>& samples, int& nGames,
                 std::vector<std::string>& pairings) {
    std::ifstream in(file);
    if (!in)
        return false;
    struct Game {
        int number;
        float result;
        int pairing;
        std::vector<std::string> moves;
    };
    std::vector<Game> games;
    std::string line;
    while (std::getline(in, line) && (maxGames <= 0 || (int)games.size() < maxGames)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t'))
            f.push_back(field);
        int number;
        if (f.size() != 6 || !parseNumber(f[0], number))
            continue;
        const std::string& reason = f[4];
        bool fault = false;
        for (const char* bad : {"crash", "hang", "time forfeit", "illegal", "error"})
            fault = fault || reason.rfind(bad, 0) == 0;
        const float result = f[3] == "1-0" ? 1.0f : f[3] == "0-1" ? 0.0f : f[3] == "1/2-1/2" ? 0.5f : -1.0f;
        if (fault || result < 0)
            continue;
        const std::string pairing = f[1] + " - " + f[2];
        auto it = std::find(pairings.begin(), pairings.end(), pairing);
        if (it == pairings.end() && pairings.size() == 255)
            continue;
        if (it == pairings.end())
            it = pairings.insert(it, pairing);
        Game g{number, result, int(it - pairings.begin()), {}};
        splitWords(f[5], g.moves);
        games.push_back(std::move(g));
    }
    // Game order by number, so that the file's line order (which parallel play mixes) does not matter.
    std::sort(games.begin(), games.end(), [](const Game& a, const Game& b) { return a.number < b.number; });
    std::vector<std::vector<std::string>> fens(games.size());
    parallelBlocks(BLOCKS, nThreads, [&](int b) {
        auto st = std::make_unique<SearchTables>();
        Evaluator ev(*st->et);
        auto [lo, hi] = blockRange(games.size(), b);
        for (size_t g = lo; g < hi; g++)
            gamePositions(games[g].moves, skipPlies, *st, ev, fens[g]);
    });
    for (size_t g = 0; g < games.size(); g++) {
        const bool train = mix(seed * 1000003 + games[g].number) % 100 >= (uint64_t)holdout;
        for (std::string& fen : fens[g])
            samples.push_back({std::move(fen), games[g].result, train, uint8_t(games[g].pairing)});
    }
    nGames = (int)games.size();
    return true;
}

// White's view of the evaluation of every sample with the tables as they are now.
std::vector<float> evaluateAll(const std::vector<Sample>& samples, int nThreads) {
    std::vector<float> e(samples.size());
    parallelBlocks(BLOCKS, nThreads, [&](int b) {
        auto et = Evaluator::createHashTables();  // cached scores belong to the old tables
        Evaluator ev(*et);
        auto [lo, hi] = blockRange(samples.size(), b);
        for (size_t i = lo; i < hi; i++) {
            const Position pos = TextIO::parseFen(samples[i].fen);  // piece-square sums of the new tables
            const int s = ev.evaluate(pos);
            e[i] = float(pos.isWhiteMove() ? s : -s);
        }
    });
    return e;
}

// Sparse rows: the derivative of White's piece-square score by every tuned value.
struct Features {
    std::vector<uint32_t> start{0};
    std::vector<uint16_t> param;
    std::vector<float> coef;
};

Features buildFeatures(const std::vector<Sample>& samples, const Tables& tables, int nThreads) {
    std::vector<Features> parts(BLOCKS);
    parallelBlocks(BLOCKS, nThreads, [&](int b) {
        Features& out = parts[b];
        auto et = Evaluator::createHashTables();
        Evaluator ev(*et);
        std::vector<double> row(tables.size(), 0.0);
        std::vector<int> touched;
        auto [lo, hi] = blockRange(samples.size(), b);
        for (size_t s = lo; s < hi; s++) {
            const Position pos = TextIO::parseFen(samples[s].fen);
            // The game-phase weights of the piece-square blend, 0 (end game) to 1.
            const MaterialHashEntry& me = ev.materialEntry(pos);
            const double pawnKing = me.pawnIPF / 1024.0, minor = me.minorIPF / 1024.0,
                         queen = me.queenIPF / 1024.0;
            const bool pawns = pos.whitePawnMaterial + pos.blackPawnMaterial > 0;
            const int wPawns = BitBoard::bitCount(pos.pieceTypeBB(Piece::WPAWN));
            const int bPawns = BitBoard::bitCount(pos.pieceTypeBB(Piece::BPAWN));
            for (int sq = 0; sq < 64; sq++) {
                const int p = pos.getPiece(sq);
                if (p == Piece::EMPTY)
                    continue;
                const bool white = Piece::isWhite(p);
                const int idx = white ? sq ^ 56 : sq;
                const double side = white ? 1.0 : -1.0;
                for (int t = 0; t < tables.nTables(); t++) {
                    const TableDef& d = tables.def(t);
                    const int k = tables.paramOf(t, idx);
                    if (k < 0 || d.piece != Piece::makeWhite(p))
                        continue;
                    double c = 0;
                    switch (d.phase) {
                    case Phase::PAWN_KING_MG:
                        c = pawns ? pawnKing : 0;
                        break;
                    case Phase::PAWN_KING_EG:
                        c = pawns ? 1 - pawnKing : 0;
                        break;
                    case Phase::MINOR_MG:
                        c = minor;
                        break;
                    case Phase::MINOR_EG:
                        c = 1 - minor;
                        break;
                    case Phase::QUEEN_MG:
                        c = queen;
                        break;
                    case Phase::QUEEN_EG:
                        c = 1 - queen;
                        break;
                    case Phase::ROOK:
                        c = std::min(white ? bPawns : wPawns, 6) / 6.0;
                        break;
                    }
                    if (row[k] == 0)
                        touched.push_back(k);
                    row[k] += side * tables.signOf(t, idx) * c;
                }
            }
            std::sort(touched.begin(), touched.end());
            for (int k : touched) {
                if (std::abs(row[k]) > 1e-9) {
                    out.param.push_back(uint16_t(k));
                    out.coef.push_back(float(row[k]));
                }
                row[k] = 0;
            }
            touched.clear();
            out.start.push_back(uint32_t(out.param.size()));
        }
    });
    Features f;
    for (Features& p : parts) {
        const uint32_t base = f.start.back();
        for (size_t i = 1; i < p.start.size(); i++)
            f.start.push_back(base + p.start[i]);
        f.param.insert(f.param.end(), p.param.begin(), p.param.end());
        f.coef.insert(f.coef.end(), p.coef.begin(), p.coef.end());
    }
    return f;
}

double sigmoid(double k, double e) { return 1.0 / (1.0 + std::exp(-k * e)); }

// Mean squared error over the training or the held-out samples.
double meanError(const std::vector<Sample>& samples, const std::vector<float>& e, double k, bool train,
                 int nThreads) {
    std::vector<double> sum(BLOCKS, 0.0), n(BLOCKS, 0.0);
    parallelBlocks(BLOCKS, nThreads, [&](int b) {
        auto [lo, hi] = blockRange(samples.size(), b);
        for (size_t i = lo; i < hi; i++)
            if (samples[i].train == train) {
                const double d = double(samples[i].result) - sigmoid(k, e[i] + samples[i].offset);
                sum[b] += d * d;
                n[b] += 1;
            }
    });
    double s = 0, c = 0;
    for (int b = 0; b < BLOCKS; b++) {
        s += sum[b];
        c += n[b];
    }
    return c > 0 ? s / c : 0;
}

// K in the usual form: sigmoid(K * eval) = 1 / (1 + 10^(-K * eval / 400)).
constexpr double K_UNIT = 2.302585092994046 / 400.0;

double fitK(const std::vector<Sample>& samples, const std::vector<float>& e, int nThreads) {
    double a = 0.05, b = 4.0;
    const double g = (std::sqrt(5.0) - 1) / 2;
    double x1 = b - g * (b - a), x2 = a + g * (b - a);
    double f1 = meanError(samples, e, x1 * K_UNIT, true, nThreads);
    double f2 = meanError(samples, e, x2 * K_UNIT, true, nThreads);
    while (b - a > 1e-4) {
        if (f1 < f2) {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - g * (b - a);
            f1 = meanError(samples, e, x1 * K_UNIT, true, nThreads);
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + g * (b - a);
            f2 = meanError(samples, e, x2 * K_UNIT, true, nThreads);
        }
    }
    return (a + b) / 2;
}

struct Options {
    std::string games;
    uint64_t seed = 1;
    int threads = 4;
    int skipPlies = 20;
    int holdout = 10;
    double k = 0;
    int rounds = 2;
    int iters = 1500;
    double rate = 2.0;
    double lambda = 3e-8;
    int maxChange = 0;
    int maxEval = 800;
    bool pairingOffsets = true;
    std::vector<std::string> only;
    int maxGames = 0;
    std::string out;
    std::string edit;
};

bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a.rfind("--", 0) != 0) {
            o.games = a;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const std::string v = argv[++i];
        if (a == "--seed")
            o.seed = std::strtoull(v.c_str(), nullptr, 10);
        else if (a == "--threads")
            o.threads = std::max(1, std::atoi(v.c_str()));
        else if (a == "--skip-plies")
            o.skipPlies = std::atoi(v.c_str());
        else if (a == "--holdout")
            o.holdout = std::clamp(std::atoi(v.c_str()), 1, 99);
        else if (a == "--k")
            o.k = std::atof(v.c_str());
        else if (a == "--rounds")
            o.rounds = std::max(0, std::atoi(v.c_str()));
        else if (a == "--iters")
            o.iters = std::max(1, std::atoi(v.c_str()));
        else if (a == "--rate")
            o.rate = std::atof(v.c_str());
        else if (a == "--lambda")
            o.lambda = std::atof(v.c_str());
        else if (a == "--max-change")
            o.maxChange = std::max(0, std::atoi(v.c_str()));
        else if (a == "--max-eval")
            o.maxEval = std::max(0, std::atoi(v.c_str()));
        else if (a == "--pairing-offsets")
            o.pairingOffsets = std::atoi(v.c_str()) != 0;
        else if (a == "--only") {
            std::stringstream ss(v);
            std::string name;
            while (std::getline(ss, name, ','))
                o.only.push_back(name);
        } else if (a == "--max-games")
            o.maxGames = std::atoi(v.c_str());
        else if (a == "--out")
            o.out = v;
        else if (a == "--edit")
            o.edit = v;
        else
            return false;
    }
    return !o.games.empty();
}

// Replaces the value list of every table in the parameters source by the tables' values.
bool editSource(const std::string& file, const Tables& tables) {
    std::ifstream in(file);
    if (!in)
        return false;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    in.close();
    for (int t = 0; t < tables.nTables(); t++) {
        const std::string head = std::string("ParamTable<64> ") + tables.def(t).name + " {";
        auto it = std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& l) { return l.rfind(head, 0) == 0; });
        if (it == lines.end() || it + 9 > lines.end())
            return false;
        auto first = it + 1, last = it + 1;
        while (last != lines.end() && last->find('}') == std::string::npos)
            ++last;
        if (last == lines.end() || first->rfind("    {", 0) != 0)
            return false;
        std::vector<std::string> repl;
        std::stringstream ss(tables.initializer(t));
        while (std::getline(ss, line))
            repl.push_back(line);
        it = lines.erase(first, last + 1);
        lines.insert(it, repl.begin(), repl.end());
    }
    std::ofstream out(file);
    for (const std::string& l : lines)
        out << l << '\n';
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: tuneEval GAMES [--seed S] [--threads T] [--skip-plies P] [--holdout PERCENT]\n"
                     "       [--k K] [--rounds R] [--iters I] [--rate LR] [--lambda L] [--max-change C]\n"
                     "       [--max-eval E] [--pairing-offsets 0|1] [--only TABLE,...] [--max-games N]\n"
                     "       [--out FILE] [--edit src/parameters.cpp]\n");
        return 2;
    }
    ComputerPlayer::initEngine();
    Tables tables(o.only);
    const double t0 = monotonicSeconds();

    std::vector<Sample> samples;
    int nGames = 0;
    std::vector<std::string> pairings;
    if (!loadSamples(o.games, o.skipPlies, o.holdout, o.seed, o.maxGames, o.threads, samples, nGames,
                     pairings)) {
        std::fprintf(stderr, "cannot read %s\n", o.games.c_str());
        return 1;
    }
    std::vector<float> e0 = evaluateAll(samples, o.threads);
    const size_t nQuiet = samples.size();
    if (o.maxEval > 0) {
        size_t kept = 0;
        for (size_t i = 0; i < samples.size(); i++)
            if (std::abs(e0[i]) <= o.maxEval) {
                if (kept != i)
                    samples[kept] = std::move(samples[i]);
                e0[kept++] = e0[i];
            }
        samples.resize(kept);
        e0.resize(kept);
    }
    size_t nTrain = 0;
    for (const Sample& s : samples)
        nTrain += s.train;
    std::printf(
        "%d games, %zu quiet positions, %zu of them undecided: %zu training, %zu held out; %d tuned values "
        "(%.1f s)\n",
        nGames, nQuiet, samples.size(), nTrain, samples.size() - nTrain, tables.size(),
        monotonicSeconds() - t0);
    if (nTrain == 0 || nTrain == samples.size())
        return 1;

    const std::vector<int> start = tables.values();
    // The bounds of every value: its table's range, and at most C from the start.
    std::vector<double> lo(start.size()), hi(start.size());
    for (size_t i = 0; i < start.size(); i++) {
        lo[i] = tables.param(int(i)).lo;
        hi[i] = tables.param(int(i)).hi;
        if (o.maxChange > 0) {
            lo[i] = std::max(lo[i], double(start[i] - o.maxChange));
            hi[i] = std::min(hi[i], double(start[i] + o.maxChange));
        }
    }
    const double K = o.k > 0 ? o.k : fitK(samples, e0, o.threads);
    const double k = K * K_UNIT;
    const double trainBefore = meanError(samples, e0, k, true, o.threads);
    const double heldBefore = meanError(samples, e0, k, false, o.threads);
    std::printf("K = %.4f\nbefore: training %.6f, held out %.6f\n", K, trainBefore, heldBefore);

    const Features feat = buildFeatures(samples, tables, o.threads);

    // Each position's scale of a piece-square change: the exact change of its evaluation
    // under a random change of every tuned value, against that of the linear model.
    std::vector<float> scale(samples.size(), 1.0f);
    {
        Random rnd(o.seed);
        std::vector<int> plus(start), minus(start);
        std::vector<double> delta(start.size());
        for (size_t i = 0; i < start.size(); i++) {
            const TunedValue& p = tables.param(int(i));
            const int d = rnd.nextInt(2) ? 20 : -20;
            plus[i] = std::clamp(start[i] + d, p.lo, p.hi);
            minus[i] = std::clamp(start[i] - d, p.lo, p.hi);
            delta[i] = (plus[i] - minus[i]) / 2.0;
        }
        tables.apply(plus);
        const std::vector<float> ePlus = evaluateAll(samples, o.threads);
        tables.apply(minus);
        const std::vector<float> eMinus = evaluateAll(samples, o.threads);
        tables.apply(start);
        for (size_t s = 0; s < samples.size(); s++) {
            double model = 0;
            for (uint32_t j = feat.start[s]; j < feat.start[s + 1]; j++)
                model += double(feat.coef[j]) * delta[feat.param[j]];
            if (std::abs(model) >= 16)
                scale[s] = float(std::clamp(double(ePlus[s] - eMinus[s]) / (2 * model), 0.0, 1.1));
        }
    }

    // theta: the tuned values, then (with pairing offsets) one offset per pairing. The
    // offsets take up the difference in strength of the programs, which the tables would
    // otherwise learn from the squares that one program likes more than another.
    const int P = tables.size();
    const int nOffsets = o.pairingOffsets ? int(pairings.size()) : 0;
    std::vector<double> theta(start.begin(), start.end());
    theta.resize(P + nOffsets, 0.0);
    lo.resize(P + nOffsets, -400.0);
    hi.resize(P + nOffsets, 400.0);
    std::vector<int> current = start;
    std::vector<float> e = e0;
    const size_t n = samples.size();
    // Adam on the linear model around the current integer tables; the values from index
    // `first` on change, the others stay.
    auto descend = [&](int first, int iters, double lr) {
        const int T = P + nOffsets;
        std::vector<double> m(T, 0.0), v(T, 0.0);
        const double b1 = 0.9, b2 = 0.999;
        for (int it = 1; it <= iters; it++) {
            std::vector<std::vector<double>> grads(BLOCKS);
            parallelBlocks(BLOCKS, o.threads, [&](int b) {
                std::vector<double>& g = grads[b];
                g.assign(T, 0.0);
                auto [from, to] = blockRange(n, b);
                for (size_t s = from; s < to; s++) {
                    if (!samples[s].train)
                        continue;
                    double d = 0;
                    for (uint32_t j = feat.start[s]; j < feat.start[s + 1]; j++)
                        d += double(feat.coef[j]) * (theta[feat.param[j]] - current[feat.param[j]]);
                    const double offset = nOffsets ? theta[P + samples[s].pairing] : 0.0;
                    const double x = double(e[s]) + offset + double(scale[s]) * d;
                    const double p = sigmoid(k, x);
                    const double dx = -2 * (double(samples[s].result) - p) * p * (1 - p) * k;
                    for (uint32_t j = feat.start[s]; j < feat.start[s + 1]; j++)
                        g[feat.param[j]] += dx * double(scale[s]) * double(feat.coef[j]);
                    if (nOffsets)
                        g[P + samples[s].pairing] += dx;
                }
            });
            // The step falls linearly to nothing, so that the last values settle.
            const double rate = lr * (iters - it + 1) / iters;
            for (int i = first; i < T; i++) {
                double g = 0;
                for (int b = 0; b < BLOCKS; b++)
                    g += grads[b][i];
                g = g / double(nTrain) + (i < P ? 2 * o.lambda * (theta[i] - start[i]) : 0.0);
                m[i] = b1 * m[i] + (1 - b1) * g;
                v[i] = b2 * v[i] + (1 - b2) * g * g;
                const double mh = m[i] / (1 - std::pow(b1, it)), vh = v[i] / (1 - std::pow(b2, it));
                theta[i] -= rate * mh / (std::sqrt(vh) + 1e-12);
                theta[i] = std::clamp(theta[i], lo[i], hi[i]);
            }
        }
        for (Sample& s : samples)
            s.offset = nOffsets ? float(theta[P + s.pairing]) : 0.0f;
    };
    if (nOffsets) {
        descend(P, 300, 5.0);
        std::printf("pairing offsets, White's view:");
        for (int i = 0; i < nOffsets; i++)
            std::printf("%s %s %+.1f", i ? "," : "", pairings[i].c_str(), theta[P + i]);
        std::printf("\nbefore, with the offsets: training %.6f, held out %.6f\n",
                    meanError(samples, e0, k, true, o.threads), meanError(samples, e0, k, false, o.threads));
    }
    for (int round = 0; round < o.rounds; round++) {
        descend(0, o.iters, o.rate);
        // What the linear model expects of the rounded values, to compare with the exact result.
        std::vector<float> expected(n);
        for (size_t s = 0; s < n; s++) {
            double d = 0;
            for (uint32_t j = feat.start[s]; j < feat.start[s + 1]; j++)
                d += double(feat.coef[j] * (std::lround(theta[feat.param[j]]) - current[feat.param[j]]));
            expected[s] = float(double(e[s]) + double(scale[s]) * d);
        }
        for (int i = 0; i < P; i++)
            current[i] = int(std::lround(theta[i]));
        tables.apply(current);
        e = evaluateAll(samples, o.threads);
        std::printf("round %d: training %.6f, held out %.6f; the linear model expected %.6f, %.6f (%.1f s)\n",
                    round + 1, meanError(samples, e, k, true, o.threads),
                    meanError(samples, e, k, false, o.threads),
                    meanError(samples, expected, k, true, o.threads),
                    meanError(samples, expected, k, false, o.threads), monotonicSeconds() - t0);
        std::fflush(stdout);
    }
    std::printf("after: training %.6f, held out %.6f\n", meanError(samples, e, k, true, o.threads),
                meanError(samples, e, k, false, o.threads));
    if (nOffsets) {
        for (Sample& s : samples)
            s.offset = 0.0f;
        std::printf("after, without the offsets: training %.6f, held out %.6f\n",
                    meanError(samples, e, k, true, o.threads), meanError(samples, e, k, false, o.threads));
    }

    std::string text;
    for (int t = 0; t < tables.nTables(); t++)
        text += std::string(tables.def(t).name) + "\n" + tables.initializer(t);
    std::printf("%s", text.c_str());
    if (!o.out.empty()) {
        std::ofstream out(o.out);
        out << text;
    }
    if (!o.edit.empty() && !editSource(o.edit, tables)) {
        std::fprintf(stderr, "cannot edit %s\n", o.edit.c_str());
        return 1;
    }
    return 0;
}
