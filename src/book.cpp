/*
 * Looks up opening moves for a position and draws one at random by weight. The built-in lines are
 * packed into 16-bit move codes, then replayed from the start position into a static map from
 * position key to moves, shared by all Book objects. initBook does this once and runs before
 * either kind of lookup, because it also seeds the random draw. When BookFile is set the map is
 * bypassed: the file is opened anew, binary-searched by its Polyglot key, and its moves are
 * translated with the help of the position. Both sources deliver BookEntry lists, which are
 * checked against the legal moves.
 */
#include "book.hpp"
#include "moveGen.hpp"
#include "parameters.hpp"
#include "position.hpp"
#include "textio.hpp"
#include "util/output.hpp"
#include "util/timeUtil.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {
#include "polyglotRandom.inc"

constexpr uint16_t MARKED = 0x8000;  // played through, never stored

// Uniform in 0..n-1 for n > 0: the draw of Random::nextInt, over 64 bits, since
// a book file's weights for one position may add up beyond the int range.
uint64_t uniformBelow(Random& rnd, uint64_t n) {
    // Splits the 64-bit range into n equal blocks of limit values and draws again above the last
    // block, so no result is favoured. For n = 3, limit is 0x5555555555555555 and only r =
    // UINT64_MAX is redrawn. A zero n would divide by zero; getBookMove returns before that.
    const uint64_t limit = UINT64_MAX / n;
    const uint64_t bound = n * limit;
    for (;;) {
        const uint64_t r = rnd.nextU64();
        if (r < bound)
            return r / limit;
    }
}

bool isAmong(const MoveList& moves, const Move& m) {
    for (int i = 0; i < moves.size; i++)
        if (moves.m[i].equals(m))
            return true;
    return false;
}

// The error text of errno, safe to take on any thread.
std::string errorText(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace

BookFileReader::BookFileReader(const std::string& name) {
    fd = ::open64(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problemText = errorText(errno);
        return;
    }
    struct stat64 st;
    // The check is made on the open descriptor, not the name, so it describes the very file that
    // read will use. The error text is taken before close, which may change errno.
    const bool known = ::fstat64(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode) || st.st_size < 0) {
        problemText = !known                ? errorText(errno)
                      : S_ISDIR(st.st_mode) ? errorText(EISDIR)
                                            : "not a regular file";
        ::close(fd);
        fd = -1;
        return;
    }
    // Integer division drops a partial last entry: 40 bytes give 2 entries plus a problem text,
    // while 10 bytes give a problem text and no entries.
    entries = static_cast<int64_t>(st.st_size) / PolyglotBook::ENTRY_SIZE;
    if (st.st_size == 0)
        problemText = "empty";
    else if (st.st_size % PolyglotBook::ENTRY_SIZE != 0)
        problemText = "size " + std::to_string(st.st_size) + " bytes, not a multiple of 16";
}

BookFileReader::~BookFileReader() {
    if (fd >= 0)
        ::close(fd);
}

void BookFileReader::read(int64_t i, uint64_t& key, uint16_t& move, uint16_t& weight) const {
    uint8_t buf[PolyglotBook::ENTRY_SIZE];
    size_t got = 0;
    const off64_t offset = static_cast<off64_t>(i * PolyglotBook::ENTRY_SIZE);
    // pread may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // until 16 bytes are in, the file ends or a real error occurs. It leaves the descriptor's file
    // position alone, so entries can be read in any order.
    while (fd >= 0 && got < sizeof(buf)) {
        const ssize_t n = ::pread64(fd, buf + got, sizeof(buf) - got, offset + static_cast<off64_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    // A partly filled buffer is wiped, so that half an entry is never decoded as a key or move.
    if (got != sizeof(buf))
        std::memset(buf, 0, sizeof(buf));
    PolyglotBook::deSerialize(buf, key, move, weight);
}

std::map<uint64_t, std::vector<BookEntry>> Book::entryMap;
int Book::storedEntryCount = -1;
Random Book::randomSource;
std::string Book::lookedUpFile;
bool Book::problemTold = false;

Book::Book(bool verbose0, ProblemReporter reporter0) : verbose(verbose0), reporter(std::move(reporter0)) {}

void Book::initBook() {
    if (storedEntryCount >= 0)
        return;
    const int64_t t0 = monotonicMillis();
    entryMap.clear();
    randomSource.setSeed(static_cast<uint64_t>(monotonicMillis()));
    storedEntryCount = 0;

    const std::vector<uint8_t> codes = encodeBuiltInLines();
    const Position startPos = TextIO::parseFen(TextIO::startPosFEN);
    Position pos = startPos;
    // Each code is two bytes, high byte first: from in bits 0-5, to in bits 6-11, promotion in
    // bits 12-14, MARKED in bit 15. The bytes 0x07 0x0C give 1804, which is from 12 (e2) and to 28
    // (e4).
    for (size_t i = 0; i + 1 < codes.size(); i += 2) {
        const int d = (codes[i] << 8) | codes[i + 1];
        // Zero ends a line. No move encodes as zero, since that would go from a1 to a1.
        if (d == 0) {
            pos = startPos;
            continue;
        }
        const Move m(d & 63, (d >> 6) & 63, promotionPiece((d >> 12) & 7, pos.whiteToMove), 0);
        // The move is filed under the key of the position before it is made. A marked move is
        // skipped here but still made below, so that the later moves of its line are filed under
        // the right positions.
        if ((d & MARKED) == 0)
            addToBook(pos.hashKey, m);
        UndoInfo ui;
        pos.makeMove(m, ui);
    }

    if (verbose) {
        char buf[64];
        std::snprintf(buf, sizeof(buf), " (parse time:%.3f)", (monotonicMillis() - t0) / 1000.0);
        Output::diagnostic("Book moves:" + std::to_string(storedEntryCount) + buf);
    }
}

std::vector<uint8_t> Book::encodeBuiltInLines() {
    std::vector<uint8_t> codes;
    for (int i = 0; i < numBuiltInLines; i++) {
        if (!parseBookLine(builtInLines[i], codes)) {
            Output::diagnostic("Book parse error, line:" + std::to_string(i));
            std::abort();  // the lines are fixed data: a build that cannot read them is broken
        }
    }
    return codes;
}

// Appends the codes of one line and a zero code as terminator. On failure the codes of the words
// already read stay in the vector, so the caller must not go on using it; encodeBuiltInLines
// aborts.
bool Book::parseBookLine(const std::string& line, std::vector<uint8_t>& codes) {
    Position pos = TextIO::parseFen(TextIO::startPosFEN);
    std::vector<std::string> words;
    splitWords(line, words);
    for (std::string word : words) {
        uint16_t flag = 0;
        if (!word.empty() && word.back() == '?') {
            word.pop_back();
            flag = MARKED;
        }
        const Move m = TextIO::parseMoveText(pos, word);
        if (m.isEmpty())
            return false;
        // The fields do not overlap, so adding them is the same as combining bits: e2-e4 is 12 +
        // 64 * 28 = 1804, and with the mark 34572 (0x870C).
        const uint16_t code =
            static_cast<uint16_t>(m.from + 64 * m.to + (promotionCode(m.promoteTo) << 12) + flag);
        codes.push_back(static_cast<uint8_t>(code >> 8));
        codes.push_back(static_cast<uint8_t>(code & 0xff));
        UndoInfo ui;
        pos.makeMove(m, ui);
    }
    codes.push_back(0);
    codes.push_back(0);
    return true;
}

// A move met again in the same position only raises its count. storedEntryCount therefore counts
// distinct pairs of position and move: two lines that both open with e4 add one entry with count
// 2.
void Book::addToBook(uint64_t key, const Move& move) {
    std::vector<BookEntry>& entries = entryMap[key];
    for (BookEntry& e : entries) {
        if (e.move.equals(move)) {
            e.count++;
            return;
        }
    }
    entries.push_back({move, 1});
    storedEntryCount++;
}

std::vector<BookEntry> Book::getBookEntries(const Position& pos, bool& fromFile,
                                            std::optional<BookFileProblem>* problem) {
    // A named file replaces the built-in book completely; if it is unusable or lacks the position,
    // the result is empty and the built-in lines are not consulted.
    const std::string fileName = UciParams::bookFile->stringValue();
    fromFile = !fileName.empty();
    if (fromFile)
        return getFileEntries(fileName, pos, problem);
    // find, unlike operator[], does not insert an empty list for every position asked about.
    auto it = entryMap.find(pos.hashKey);
    return it == entryMap.end() ? std::vector<BookEntry>() : it->second;
}

std::vector<BookEntry> Book::getFileEntries(const std::string& fileName, const Position& pos,
                                            std::optional<BookFileProblem>* problem) {
    std::vector<BookEntry> ret;
    const BookFileReader file(fileName);
    const int64_t n = file.entryCount();
    if (problem && !file.problem().empty())
        *problem = BookFileProblem{fileName, file.problem(), n == 0};
    const uint64_t key = PolyglotBook::getHashKey(pos);
    uint64_t k;
    uint16_t move, weight;

    // First entry whose key is not below key.
    int64_t lo = -1, hi = n;
    // Entries up to lo have smaller keys, and entries from hi on do not; -1 and n stand for the
    // ends and are never read. With keys 10, 20, 20, 30 and key 20, mid is 1, then 0, and hi ends
    // at 1. An empty file skips both loops.
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        file.read(mid, k, move, weight);
        if (k < key)
            lo = mid;
        else
            hi = mid;
    }
    for (int64_t i = hi; i < n; i++) {
        file.read(i, k, move, weight);
        if (k != key)
            break;
        ret.push_back({PolyglotBook::getMove(pos, move), weight});
    }
    return ret;
}

int Book::entryWeight(int count, bool fromFile) {
    if (fromFile)
        return count;
    // Computes 100 * count^0.75 + 1, which damps popular moves: count 1 weighs 101 and count 16
    // weighs 801, about eight times as much instead of sixteen. File weights are used unchanged,
    // so a file move of weight 0 is never drawn.
    const double c = count;
    return static_cast<int>(std::sqrt(std::sqrt(c)) * std::sqrt(c) * 100.0 + 1.0);
}

// These codes serve only the built-in lines. Polyglot numbers the pieces the other way round, from
// knight 1 to queen 4, so the two must not be mixed.
int Book::promotionCode(int piece) {
    switch (Piece::makeWhite(piece)) {
    case Piece::WQUEEN:
        return 1;
    case Piece::WROOK:
        return 2;
    case Piece::WBISHOP:
        return 3;
    case Piece::WKNIGHT:
        return 4;
    default:
        return 0;
    }
}

int Book::promotionPiece(int code, bool whiteToMove) {
    int p;
    switch (code) {
    case 1:
        p = Piece::WQUEEN;
        break;
    case 2:
        p = Piece::WROOK;
        break;
    case 3:
        p = Piece::WBISHOP;
        break;
    case 4:
        p = Piece::WKNIGHT;
        break;
    default:
        return Piece::EMPTY;
    }
    return whiteToMove ? p : Piece::makeBlack(p);
}

void Book::tellProblem(const std::string& fileName, const std::optional<BookFileProblem>& problem) {
    // The name and flag are static, so a problem told through one Book object is not repeated by
    // another. Changing the option from A to B and back to A tells A's problem again if a lookup
    // was made under B.
    if (fileName != lookedUpFile) {
        lookedUpFile = fileName;
        problemTold = false;
    }
    if (problem && reporter && !problemTold) {
        problemTold = true;
        reporter(*problem);
    }
}

Move Book::getBookMove(const Position& pos) {
    initBook();
    bool fromFile;
    std::optional<BookFileProblem> problem;
    const std::vector<BookEntry> entries = getBookEntries(pos, fromFile, &problem);
    // Must come before the test for empty entries, since an unusable file always yields none.
    tellProblem(UciParams::bookFile->stringValue(), problem);
    if (entries.empty())
        return Move();

    const MoveList legal = MoveGenerator::legalMoves(pos);
    uint64_t total = 0;  // 64 bits: a file may hold many heavy entries for one key
    for (const BookEntry& e : entries) {
        if (!isAmong(legal, e.move))
            return Move();  // a stored move that cannot be played: no book move here at all
        total += static_cast<uint64_t>(entryWeight(e.count, fromFile));
    }
    if (total == 0)
        return Move();

    // r lies in 0..total-1 and picks the entry whose running sum first exceeds it. With weights
    // 101 and 801, r from 0 to 100 takes the first move and 101 to 901 the second.
    const uint64_t r = uniformBelow(randomSource, total);
    uint64_t sum = 0;
    for (const BookEntry& e : entries) {
        sum += static_cast<uint64_t>(entryWeight(e.count, fromFile));
        if (sum > r)
            return e.move;
    }
    return Move();
}

// Looks the position up independently of getBookMove, reading a book file again. It shows raw
// counts, not the weights used for the draw, and passes no problem on.
std::string Book::getAllBookMoves(const Position& pos) {
    initBook();
    bool fromFile;
    const std::vector<BookEntry> entries = getBookEntries(pos, fromFile);
    std::string ret;
    if (entries.empty())
        return ret;
    const MoveList legal = MoveGenerator::legalMoves(pos);
    for (const BookEntry& e : entries) {
        // SAN needs a playable move; a file's stored move that is not one is shown as
        // coordinates instead of being played on the board.
        ret += isAmong(legal, e.move) ? TextIO::formatMoveText(pos, e.move, false)
                                      : TextIO::formatUciMove(e.move);
        ret += '(';
        ret += std::to_string(e.count);
        ret += ") ";
    }
    return ret;
}

// XORs one table value per feature: 0-767 for pieces on squares, 768-771 for castling rights,
// 772-779 for the en passant file, 780 for White to move. A white pawn on e2 uses 64 * 1 + 12 =
// 76. Empty squares must be skipped, as their kind is -1.
uint64_t PolyglotBook::getHashKey(const Position& pos) {
    // Piece kinds in the table: black pawn 0, white pawn 1, black knight 2, ... white king 11.
    static constexpr int kind[Piece::nPieceTypes] = {-1, 11, 9, 7, 5, 3, 1, 10, 8, 6, 4, 2, 0};
    uint64_t key = 0;
    for (int sq = 0; sq < 64; sq++) {
        const int p = pos.squares[sq];
        if (p != Piece::EMPTY)
            key ^= polyglotRandom[64 * kind[p] + sq];
    }
    if (pos.h1Castle())
        key ^= polyglotRandom[768];
    if (pos.a1Castle())
        key ^= polyglotRandom[769];
    if (pos.h8Castle())
        key ^= polyglotRandom[770];
    if (pos.a8Castle())
        key ^= polyglotRandom[771];
    if (pos.epSquare >= 0)
        key ^= polyglotRandom[772 + Square::getX(pos.epSquare)];
    if (pos.whiteToMove)
        key ^= polyglotRandom[780];
    return key;
}

// Here the target is in the low six bits and the origin above it, the reverse of the built-in
// codes: e2-e4 is 28 + 64 * 12 = 796. The result may be illegal in pos, so callers test it before
// playing it.
Move PolyglotBook::getMove(const Position& pos, uint16_t move) {
    const int from = (move >> 6) & 63;
    int to = move & 63;
    int prom;
    switch ((move >> 12) & 7) {
    case 1:
        prom = Piece::WKNIGHT;
        break;
    case 2:
        prom = Piece::WBISHOP;
        break;
    case 3:
        prom = Piece::WROOK;
        break;
    case 4:
        prom = Piece::WQUEEN;
        break;
    default:
        prom = Piece::EMPTY;
        break;
    }
    if (prom != Piece::EMPTY && !pos.whiteToMove)
        prom = Piece::makeBlack(prom);
    // The king must really stand on its home square, otherwise a rook going from e1 to h1 would be
    // turned into a move to g1.
    if (from == E1 && pos.squares[E1] == Piece::WKING) {
        if (to == H1)
            to = G1;
        else if (to == A1)
            to = C1;
    } else if (from == E8 && pos.squares[E8] == Piece::BKING) {
        if (to == H8)
            to = G8;
        else if (to == A8)
            to = C8;
    }
    return Move(from, to, prom, 0);
}

uint16_t PolyglotBook::toPolyglotMove(const Position& pos, const Move& move) {
    int to = move.to;
    const int p = pos.squares[move.from];
    // The reverse of the castling step in getMove: a king on e1 or e8 reaches the g or c file only
    // by castling, so g1 becomes h1 and c1 becomes a1.
    if ((move.from == E1 && p == Piece::WKING) || (move.from == E8 && p == Piece::BKING)) {
        if (Square::getX(to) == 6)
            to += 1;
        else if (Square::getX(to) == 2)
            to -= 2;
    }
    int prom;
    switch (Piece::makeWhite(move.promoteTo)) {
    case Piece::WQUEEN:
        prom = 4;
        break;
    case Piece::WROOK:
        prom = 3;
        break;
    case Piece::WBISHOP:
        prom = 2;
        break;
    case Piece::WKNIGHT:
        prom = 1;
        break;
    default:
        prom = 0;
        break;
    }
    return static_cast<uint16_t>(to | (move.from << 6) | (prom << 12));
}

// Reads the fields high byte first whatever the processor's byte order. The last four of the 16
// bytes, the learn field, are ignored.
void PolyglotBook::deSerialize(const uint8_t* data, uint64_t& key, uint16_t& move, uint16_t& weight) {
    key = 0;
    for (int i = 0; i < 8; i++)
        key = (key << 8) | data[i];
    move = static_cast<uint16_t>((data[8] << 8) | data[9]);
    weight = static_cast<uint16_t>((data[10] << 8) | data[11]);
}

void PolyglotBook::serialize(uint64_t key, uint16_t move, uint16_t weight, uint8_t* data) {
    for (int i = 0; i < 8; i++)
        data[i] = static_cast<uint8_t>(key >> (56 - 8 * i));
    data[8] = static_cast<uint8_t>(move >> 8);
    data[9] = static_cast<uint8_t>(move & 0xff);
    data[10] = static_cast<uint8_t>(weight >> 8);
    data[11] = static_cast<uint8_t>(weight & 0xff);
    std::memset(data + 12, 0, 4);
}
