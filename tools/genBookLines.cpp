// Writes src/bookLines.cpp: the engine's 306 built-in opening lines, drawn from two
// real sources of opening theory that Debian ships:
//   - the ECO classification of scid-data (/usr/share/scid/data/scid.eco): named
//     opening variations, which give the lines their variety;
//   - the Polyglot book of gnuchess-book (/usr/share/games/gnuchess/book.bin), whose
//     weights come from real games: it judges every move and continues the lines.
//
// Usage: genBookLines [SCID_ECO [BOOK_BIN]] > src/bookLines.cpp   (statistics on stderr)
//
// How the lines are made:
//   1. Lines are chosen per first move, in fixed numbers: 183 open with e4, 17 with Nf3,
//      63 with d4, 21 with c4, and 22 with a marked first move (g3, Nc3, f4, b3, Nf3),
//      lines that teach the engine replies to openings it does not play itself; the
//      marked Nf3 lines leave 1.Nf3 the weight of its 17 lines.
//   2. Every ECO variation that opens with a group's move is a candidate, scored by how
//      often real games follow it: the product over its moves of the move's share of the
//      position's weight in book.bin. Picks go greedily to the best score, which shrinks
//      by PENALTY for every line already taken from the same three-character ECO code
//      (and, in the marked group, with the same first move), so the lines spread over
//      many openings.
//   3. A candidate is played as far as book.bin knows its positions, then continued
//      with book.bin's most played move while the position has MIN_EXTEND_WEIGHT of game
//      weight (down to 2 while the line is shorter than MIN_WORDS), never into a position
//      the line has seen, up to 36 words and 143 characters, without promotions.
//   4. A move is stored only when it is sound: book.bin plays it in that position in at
//      least SOUND_SHARE of the weight. Other moves are marked '?': played through to
//      reach the later positions, never proposed. A line does not end in a marked move.
//   5. A line is skipped when it repeats a beginning of another line, ends in a position
//      the chosen lines reach already, or adds fewer than MIN_NEW new positions (the
//      last rule is dropped when a group runs out of candidates).
//   6. Output order: the groups as listed (so the first moves appear as e4, Nf3, d4, c4),
//      each by the ECO code of the last named position of its lines.
// Two lines are fixed and lead their groups (the first line of all, and a d4 line with
// a marked 2.g3); their marks are kept as written and hold for every line through the
// same positions. Where they differ from book.bin the tool says so on stderr.
#include "book.hpp"
#include "computerPlayer.hpp"
#include "moveGen.hpp"
#include "position.hpp"
#include "textio.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr double SOUND_SHARE = 0.1;    // of the position's game weight, for a stored move
constexpr double PENALTY = 0.3;        // per line already taken from the same ECO code
constexpr int MIN_EXTEND_WEIGHT = 25;  // game weight a position needs to be continued
constexpr size_t MIN_WORDS = 10;       // shorter lines are continued down to weight 2
constexpr size_t MIN_NEW = 5;          // positions a line must add to the chosen ones
constexpr int MAX_WORDS = 36;
constexpr size_t MAX_CHARS = 143;

const char* const FIXED_LINES[] = {
    "e4 e5 Nf3 d6? d4 exd4 Nxd4 Nf6 Nc3 Be7 Bf4 O-O Qd2 d5 exd5 Nxd5 Nxd5 Qxd5 Nb5 Qe4+",
    "d4 e6 g3? d5 Bg2 c5",
};

struct Group {
    std::vector<std::string> firsts;  // first moves
    bool marked;                      // first move marked
    int count;
};
// In output order: the first unmarked moves appear as e4, Nf3, d4, c4.
const Group GROUPS[] = {
    {{"e4"}, false, 183},
    {{"Nf3"}, false, 17},
    {{"d4"}, false, 63},
    {{"c4"}, false, 21},
    {{"g3", "Nc3", "f4", "Nf3", "b3"}, true, 22},
};

struct BookMove {
    Move move;
    int weight;
};
struct RawEntry {
    uint16_t move;
    uint16_t weight;
};
std::unordered_map<uint64_t, std::vector<RawEntry>> realBook;

bool loadBook(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return false;
    uint8_t buf[PolyglotBook::ENTRY_SIZE];
    while (in.read(reinterpret_cast<char*>(buf), sizeof(buf))) {
        uint64_t key;
        uint16_t move, weight;
        PolyglotBook::deSerialize(buf, key, move, weight);
        realBook[key].push_back({move, weight});
    }
    return true;
}

// The stored moves of pos with their weights, as moves of pos (castling, promotion
// pieces); moves that are not legal there are dropped.
std::vector<BookMove> bookMoves(const Position& pos) {
    std::vector<BookMove> ret;
    auto it = realBook.find(PolyglotBook::getHashKey(pos));
    if (it == realBook.end())
        return ret;
    const MoveList legal = MoveGenerator::legalMoves(pos);
    for (const RawEntry& raw : it->second) {
        const Move m = PolyglotBook::getMove(pos, raw.move);
        for (int i = 0; i < legal.size; i++)
            if (legal.m[i].equals(m))
                ret.push_back({m, raw.weight});
    }
    return ret;
}

using MoveKey = std::pair<uint64_t, int>;  // position key, move
MoveKey moveKey(const Position& pos, const Move& m) {
    return {pos.hashKey, m.from + 64 * m.to + 4096 * m.promoteTo};
}

// The marks of the fixed lines; true = sound there.
std::map<MoveKey, bool> fixedVerdicts;

enum class Verdict { SOUND, MARKED, UNKNOWN };

// Unknown when book.bin has no moves for the position.
Verdict judge(const Position& pos, const Move& m) {
    auto f = fixedVerdicts.find(moveKey(pos, m));
    if (f != fixedVerdicts.end())
        return f->second ? Verdict::SOUND : Verdict::MARKED;
    const std::vector<BookMove> moves = bookMoves(pos);
    if (moves.empty())
        return Verdict::UNKNOWN;
    int total = 0, w = 0;
    for (const BookMove& bm : moves) {
        total += bm.weight;
        if (bm.move.equals(m))
            w += bm.weight;
    }
    return w > 0 && w >= SOUND_SHARE * total ? Verdict::SOUND : Verdict::MARKED;
}

// Share of real games that play m in pos; a small floor for moves the book lacks.
double share(const Position& pos, const Move& m) {
    const std::vector<BookMove> moves = bookMoves(pos);
    double total = 0, w = 0;
    for (const BookMove& bm : moves) {
        total += bm.weight;
        if (bm.move.equals(m))
            w += bm.weight;
    }
    if (total <= 0)
        return 0;
    return std::max(w, 0.5) / (total + 0.5);
}

struct EcoEntry {
    std::string code;  // full scid code, e.g. B90f
    std::string name;
    std::vector<std::string> moves;
};

std::vector<EcoEntry> readEco(const std::string& fileName) {
    std::ifstream in(fileName);
    std::vector<EcoEntry> ret;
    std::string text, line;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        text += line + "\n";
    }
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            i++;
    };
    while (true) {
        skipSpace();
        if (i >= text.size())
            break;
        EcoEntry e;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
            e.code += text[i++];
        skipSpace();
        if (i < text.size() && text[i] == '"') {
            const size_t end = text.find('"', i + 1);
            e.name = text.substr(i + 1, end - i - 1);
            i = end + 1;
        }
        const size_t star = text.find('*', i);
        if (star == std::string::npos)
            break;
        std::istringstream moves(text.substr(i, star - i));
        i = star + 1;
        std::string w;
        while (moves >> w) {
            size_t p = 0;
            while (p < w.size() && (std::isdigit(static_cast<unsigned char>(w[p])) || w[p] == '.'))
                p++;
            if (p < w.size())
                e.moves.push_back(w.substr(p));
        }
        ret.push_back(e);
    }
    return ret;
}

struct Line {
    std::vector<std::string> words;  // SAN, '?' for marked
    std::vector<std::string> plain;  // SAN without marks
    std::vector<uint64_t> keys;      // position after each move
    std::string code, name;
    double score = 0;
    bool fixed = false;
};

std::string join(const std::vector<std::string>& w) {
    std::string s;
    for (const auto& x : w)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

bool isPromotion(const Move& m) { return m.promoteTo != Piece::EMPTY; }

std::vector<uint64_t> positionKeys(const std::vector<std::string>& plain) {
    std::vector<uint64_t> keys;
    Position pos = TextIO::parseFen(TextIO::startPosFEN);
    for (const auto& w : plain) {
        const Move m = TextIO::parseMoveText(pos, w);
        UndoInfo ui;
        pos.makeMove(m, ui);
        keys.push_back(pos.hashKey);
    }
    return keys;
}

// The ECO variation a line ends in: the last position of the line that closes one
// (transpositions included).
std::unordered_map<uint64_t, const EcoEntry*> ecoByKey;

void classify(Line& line) {
    line.keys = positionKeys(line.plain);
    for (uint64_t k : line.keys) {
        auto it = ecoByKey.find(k);
        if (it != ecoByKey.end()) {
            line.code = it->second->code;
            line.name = it->second->name;
        }
    }
}

// Builds a line from an ECO variation; an empty line when it cannot serve.
Line makeLine(const EcoEntry& e, const Group& g) {
    Line line;
    line.code = e.code;
    line.name = e.name;
    Position pos = TextIO::parseFen(TextIO::startPosFEN);
    double score = 1;
    for (size_t ply = 0; ply < e.moves.size(); ply++) {
        const Move m = TextIO::parseMoveText(pos, e.moves[ply]);
        if (m.isEmpty() || isPromotion(m))
            break;
        const std::string san = TextIO::formatMoveText(pos, m, false);
        Verdict v;
        if (ply == 0)
            v = g.marked ? Verdict::MARKED : Verdict::SOUND;
        else
            v = judge(pos, m);
        if (v == Verdict::UNKNOWN)
            break;  // beyond what real games tell: the line ends here
        score *= share(pos, m);
        line.words.push_back(san + (v == Verdict::MARKED ? "?" : ""));
        line.plain.push_back(san);
        UndoInfo ui;
        pos.makeMove(m, ui);
    }
    // Continue with the most played move, never into a position the line has seen.
    const std::vector<uint64_t> played = positionKeys(line.plain);
    std::set<uint64_t> seen(played.begin(), played.end());
    seen.insert(TextIO::parseFen(TextIO::startPosFEN).hashKey);
    while (static_cast<int>(line.words.size()) < MAX_WORDS) {
        const std::vector<BookMove> moves = bookMoves(pos);
        int total = 0;
        const BookMove* best = nullptr;
        for (const BookMove& bm : moves) {
            total += bm.weight;
            if (!best || bm.weight > best->weight)
                best = &bm;
        }
        const int needed = line.words.size() < MIN_WORDS ? 2 : MIN_EXTEND_WEIGHT;
        if (!best || total < needed || isPromotion(best->move))
            break;
        if (judge(pos, best->move) != Verdict::SOUND)
            break;
        const std::string san = TextIO::formatMoveText(pos, best->move, false);
        if (join(line.words).size() + 1 + san.size() > MAX_CHARS)
            break;
        UndoInfo ui;
        pos.makeMove(best->move, ui);
        if (!seen.insert(pos.hashKey).second)
            break;
        line.words.push_back(san);
        line.plain.push_back(san);
    }
    while (line.words.size() > MAX_WORDS || join(line.words).size() > MAX_CHARS) {
        line.words.pop_back();
        line.plain.pop_back();
    }
    // A marked last move adds nothing to the book.
    while (!line.words.empty() && line.words.back().back() == '?') {
        line.words.pop_back();
        line.plain.pop_back();
    }
    if (line.words.size() < 3)
        line.words.clear();
    else
        classify(line);
    line.score = score;
    return line;
}

bool isPrefix(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

Line fixedLine(const std::string& text) {
    Line line;
    std::istringstream is(text);
    std::string w;
    while (is >> w) {
        line.words.push_back(w);
        line.plain.push_back(w.back() == '?' ? w.substr(0, w.size() - 1) : w);
    }
    line.fixed = true;
    return line;
}

// Records the marks of a fixed line.
void learnFixed(Line& line) {
    Position pos = TextIO::parseFen(TextIO::startPosFEN);
    for (size_t i = 0; i < line.words.size(); i++) {
        const Move m = TextIO::parseMoveText(pos, line.plain[i]);
        if (m.isEmpty()) {
            std::fprintf(stderr, "fixed line does not parse: %s\n", join(line.words).c_str());
            std::exit(1);
        }
        if (i > 0) {  // the first move's mark belongs to the group
            const bool sound = line.words[i].back() != '?';
            const Verdict v = judge(pos, m);
            if (v != (sound ? Verdict::SOUND : Verdict::MARKED))
                std::fprintf(stderr, "fixed line, move %zu (%s): book.bin says %s\n", i + 1,
                             line.words[i].c_str(),
                             v == Verdict::SOUND    ? "sound"
                             : v == Verdict::MARKED ? "marked"
                                                    : "unknown");
            fixedVerdicts[moveKey(pos, m)] = sound;
        }
        UndoInfo ui;
        pos.makeMove(m, ui);
    }
    classify(line);
}

std::string cString(const std::string& s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            r += '\\';
        r += c;
    }
    return r + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string ecoName = argc > 1 ? argv[1] : "/usr/share/scid/data/scid.eco";
    const std::string bookName = argc > 2 ? argv[2] : "/usr/share/games/gnuchess/book.bin";
    ComputerPlayer::initEngine();
    const std::vector<EcoEntry> eco = readEco(ecoName);
    if (eco.empty() || !loadBook(bookName)) {
        std::fprintf(stderr, "cannot read %s or %s\n", ecoName.c_str(), bookName.c_str());
        return 1;
    }

    for (const EcoEntry& e : eco) {
        Position pos = TextIO::parseFen(TextIO::startPosFEN);
        bool ok = true;
        for (const auto& w : e.moves) {
            const Move m = TextIO::parseMoveText(pos, w);
            if (m.isEmpty()) {
                ok = false;
                break;
            }
            UndoInfo ui;
            pos.makeMove(m, ui);
        }
        if (ok && !ecoByKey.count(pos.hashKey))
            ecoByKey[pos.hashKey] = &e;
    }

    std::vector<Line> fixed;
    for (const char* t : FIXED_LINES) {
        fixed.push_back(fixedLine(t));
        learnFixed(fixed.back());
    }

    std::vector<Line> chosen;
    std::set<uint64_t> covered;  // positions the chosen lines reach
    const int nGroups = sizeof(GROUPS) / sizeof(GROUPS[0]);
    for (int gi = 0; gi < nGroups; gi++) {
        const Group& g = GROUPS[gi];
        std::vector<Line> picked;
        auto opensGroup = [&g](const std::string& first) {
            return std::find(g.firsts.begin(), g.firsts.end(), first) != g.firsts.end();
        };
        for (Line& f : fixed) {
            if (opensGroup(f.plain[0]) && (f.words[0].back() == '?') == g.marked) {
                covered.insert(f.keys.begin(), f.keys.end());
                picked.push_back(f);
            }
        }
        // Candidates: every variation that opens with the group's move.
        std::vector<Line> candidates;
        for (const EcoEntry& e : eco) {
            if (e.moves.empty() || !opensGroup(e.moves[0]))
                continue;
            Line l = makeLine(e, g);
            if (!l.words.empty())
                candidates.push_back(l);
        }
        // Picks so far per ECO code and per first move, which lower a candidate's score.
        std::map<std::string, int> perCode, perFirst;
        auto count = [&](const Line& l) {
            perCode[l.code.substr(0, 3)]++;
            perFirst[l.plain[0]]++;
        };
        for (const Line& l : picked)
            count(l);
        size_t minNew = MIN_NEW;
        while (static_cast<int>(picked.size()) < g.count) {
            int best = -1;
            double bestScore = -1;
            for (size_t i = 0; i < candidates.size(); i++) {
                const Line& c = candidates[i];
                bool dup = false;
                for (const Line& p : chosen)
                    dup = dup || isPrefix(c.plain, p.plain) || isPrefix(p.plain, c.plain);
                for (const Line& p : picked)
                    dup = dup || isPrefix(c.plain, p.plain) || isPrefix(p.plain, c.plain);
                size_t fresh = 0;
                for (uint64_t k : c.keys)
                    fresh += covered.count(k) == 0;
                if (dup || fresh < minNew || covered.count(c.keys.back()))
                    continue;
                double s = c.score * std::pow(PENALTY, perCode[c.code.substr(0, 3)]);
                if (g.firsts.size() > 1)
                    s *= std::pow(PENALTY, perFirst[c.plain[0]]);
                if (s > bestScore) {
                    bestScore = s;
                    best = static_cast<int>(i);
                }
            }
            if (best < 0 && minNew > 1) {
                minNew = 1;  // few lines left that reach new ground: take those that reach any
                continue;
            }
            if (best < 0) {
                std::fprintf(stderr, "group %s: only %zu lines\n", g.firsts[0].c_str(), picked.size());
                return 1;
            }
            count(candidates[best]);
            covered.insert(candidates[best].keys.begin(), candidates[best].keys.end());
            picked.push_back(candidates[best]);
            candidates.erase(candidates.begin() + best);
        }
        // ECO order within the group, the fixed lines first.
        std::stable_sort(picked.begin(), picked.end(), [](const Line& a, const Line& b) {
            return a.fixed != b.fixed ? a.fixed : a.code < b.code;
        });
        chosen.insert(chosen.end(), picked.begin(), picked.end());
    }

    if (static_cast<int>(chosen.size()) != Book::numBuiltInLines) {
        std::fprintf(stderr, "%zu lines\n", chosen.size());
        return 1;
    }
    int words = 0, marked = 0;
    size_t longest = 0;
    for (const Line& l : chosen) {
        words += static_cast<int>(l.words.size());
        for (const auto& w : l.words)
            marked += w.back() == '?';
        longest = std::max(longest, join(l.words).size());
    }
    std::fprintf(stderr, "%zu lines, %d words, %d marked, longest %zu characters\n", chosen.size(), words,
                 marked, longest);

    std::printf("// Generated by tools/genBookLines from the ECO classification of scid-data and\n");
    std::printf("// the Polyglot book of gnuchess-book; do not edit. A word ending in '?' is\n");
    std::printf("// played through but never proposed.\n");
    std::printf("#include \"book.hpp\"\n\n");
    std::printf("const char* const Book::builtInLines[Book::numBuiltInLines] = {\n");
    for (const Line& l : chosen)
        std::printf("    %s,  // %s %s\n", cString(join(l.words)).c_str(), l.code.c_str(), l.name.c_str());
    std::printf("};\n");
    return 0;
}
