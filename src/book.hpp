#pragma once
// The opening book: proposes a move for a position before a search starts.
// Two sources: the built-in opening lines, turned once per process into a map from
// position key to the moves the lines play there; or, when the BookFile option names
// one, a book file in the Polyglot format, opened and read on every lookup (so the
// option or the file itself may change between searches).
// Nothing is locked: one thread at a time asks the book (the UCI search thread, or
// the console game's main thread).
#include "types.hpp"
#include "util/random.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class Position;

struct BookEntry {
    Move move;  // score 0
    int count;  // lines that play the move unmarked, or the file's weight
};

// Why the file that BookFile names gives no book moves (unusable), or looks like no
// Polyglot book although its whole entries are read.
struct BookFileProblem {
    std::string fileName;
    std::string reason;  // "No such file or directory", "empty", ...
    bool unusable;
};

class Book {
public:
    // Told about a problem with the book file, once per value of BookFile.
    using ProblemReporter = std::function<void(const BookFileProblem&)>;

    explicit Book(bool verbose, ProblemReporter reporter = nullptr);

    // A book move for pos, or the empty move when the book has none or refuses the
    // position (a stored move that is not legal there, or weights that add up to 0).
    // A book file that cannot be used is told to the reporter the first time it is met
    // under the current value of BookFile; a new value is told afresh.
    Move getBookMove(const Position& pos);
    // The stored moves with their counts (file weights), each as "SAN(count) ".
    std::string getAllBookMoves(const Position& pos);

    // The built-in lines: SAN words from the start position, separated by single
    // blanks. A word ending in '?' is played through but never stored as a book move.
    static constexpr int numBuiltInLines = 306;
    static const char* const builtInLines[numBuiltInLines];

    // Reseeds the move choice; for reproducible draws in tests. Building the
    // built-in book reseeds it from the clock, so call this after the first lookup.
    static void setRandomSeed(uint64_t seed) { randomSource.setSeed(seed); }

private:
    void initBook();
    static std::vector<uint8_t> encodeBuiltInLines();
    // False when a word does not name a legal move.
    static bool parseBookLine(const std::string& line, std::vector<uint8_t>& codes);
    static void addToBook(uint64_t key, const Move& move);
    // fromFile tells whether BookFile was set, which decides the weights. A problem with
    // the file goes to *problem when given.
    static std::vector<BookEntry> getBookEntries(const Position& pos, bool& fromFile,
                                                 std::optional<BookFileProblem>* problem = nullptr);
    static std::vector<BookEntry> getFileEntries(const std::string& fileName, const Position& pos,
                                                 std::optional<BookFileProblem>* problem);
    // Tells problem, if any, unless the value fileName of BookFile has been told already.
    void tellProblem(const std::string& fileName, const std::optional<BookFileProblem>& problem);
    static int entryWeight(int count, bool fromFile);
    static int promotionCode(int piece);
    static int promotionPiece(int code, bool whiteToMove);

    static std::map<uint64_t, std::vector<BookEntry>> entryMap;
    static int storedEntryCount;  // -1 until the built-in book is built
    static Random randomSource;
    // The BookFile value of the last lookup, and whether a problem with it was told.
    static std::string lookedUpFile;
    static bool problemTold;

    bool verbose;
    ProblemReporter reporter;
};

// The Polyglot book format: 16-byte big-endian entries (key, move, weight, learn)
// sorted by key, with its own position key over a published table of 781 values.
class PolyglotBook {
public:
    static constexpr int ENTRY_SIZE = 16;

    static uint64_t getHashKey(const Position& pos);
    // The move a stored move code means in pos; castling is stored as the king
    // taking its own rook and becomes the king's two-square move.
    static Move getMove(const Position& pos, uint16_t move);
    static uint16_t toPolyglotMove(const Position& pos, const Move& move);
    static void deSerialize(const uint8_t* data, uint64_t& key, uint16_t& move, uint16_t& weight);
    // Writes the 16 bytes of an entry, learn field zero.
    static void serialize(uint64_t key, uint16_t move, uint16_t weight, uint8_t* data);
};

// A book file opened for one lookup. Only regular files are read: opening does not
// wait on a FIFO or a device, and anything else counts as a file without entries.
// 64-bit offsets also in the 32-bit programs, so that large books open there too.
class BookFileReader {
public:
    explicit BookFileReader(const std::string& name);
    ~BookFileReader();
    BookFileReader(const BookFileReader&) = delete;
    BookFileReader& operator=(const BookFileReader&) = delete;

    // Whole entries in the file when it was opened; a trailing partial entry does not count.
    int64_t entryCount() const { return entries; }
    // Empty for a file of whole entries; else why it has no entries (the system's error
    // text when it cannot be opened) or does not look like a Polyglot book.
    const std::string& problem() const { return problemText; }

    // Entry i. One that cannot be read whole (a read error, a file shrunk since it was
    // opened) reads as 16 zero bytes: key 0, move 0, weight 0.
    void read(int64_t i, uint64_t& key, uint16_t& move, uint16_t& weight) const;

private:
    int fd = -1;
    int64_t entries = 0;
    std::string problemText;
};
