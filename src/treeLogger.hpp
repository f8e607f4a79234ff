#pragma once
// Search-tree log: a flat file of 22-byte records, little-endian and packed, that
// records the positions at which searches start and, for every node, a record when
// it is entered and one when it is left. Each search thread writes its own file;
// the browser ("tree FILE") reads one, completes its forward pointers in place the
// first time and lets a person walk the tree.
// Logging is off in every program: each search holds a writer, but only a build
// with OLVAR_TREE_LOG lets the search write through it.
#include "position.hpp"
#include "types.hpp"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

enum class EntryType : uint8_t {
    POSITION_INCOMPLETE = 0,  // record 0 of a file whose forward pointers are not computed yet
    POSITION_PART0 = 1,
    POSITION_PART1 = 2,
    POSITION_PART2 = 3,
    NODE_START = 4,
    NODE_END = 5,
};

// One record, decoded. Only the fields of `type` carry meaning.
struct TreeLoggerEntry {
    static constexpr int SIZE = 22;
    static constexpr uint32_t NONE = 0xFFFFFFFF;  // no next position, no end record yet

    EntryType type = EntryType::POSITION_INCOMPLETE;
    // POSITION_INCOMPLETE, POSITION_PART0: index of the next position's first record, words 0 and 1.
    // POSITION_PART1: the owner's value, words 2 and 3. POSITION_PART2: word 4.
    uint32_t nextIndex = NONE;
    uint32_t ownerValue = 0;
    uint64_t words[5] = {};
    uint8_t threadNo = 0;       // POSITION_PART2: thread that requested the position
    uint8_t smallValue = 0;     // POSITION_PART2: given by the caller
    uint32_t requestIndex = 0;  // POSITION_PART2: index at which that thread asked for it
    // NODE_START
    uint32_t endIndex = NONE;
    uint32_t parentIndex = 0;
    uint16_t move = 0;  // from bits 0-5, to bits 6-11, promotion piece code bits 12-15
    int16_t alpha = 0;
    int16_t beta = 0;
    uint8_t ply = 0;
    uint16_t depth = 0;
    // NODE_END
    uint32_t startIndex = 0;
    int16_t score = 0;
    uint8_t scoreType = 0;  // 1 exact, 2 lower bound, 3 upper bound
    int16_t evalScore = 0;
    uint64_t hashKey = 0;
    // NODE_START and NODE_END: given by the caller
    int32_t userData = 0;

    // The record's bytes. Unused bytes are zero.
    void encode(uint8_t* bytes) const;
    // False, with the entry unchanged, for a type byte above NODE_END.
    bool decode(const uint8_t* bytes);

    static uint16_t encodeMove(const Move& m) {
        return uint16_t((m.from & 63) | ((m.to & 63) << 6) | ((m.promoteTo & 15) << 12));
    }
    static Move decodeMove(uint16_t code) { return Move(code & 63, (code >> 6) & 63, (code >> 12) & 15); }
};

// One per search thread. Records pass through a buffer of 1024 and reach the file in
// one write each time it fills.
class TreeLoggerWriter {
public:
    static constexpr int BUFFER_RECORDS = 1024;

    TreeLoggerWriter() = default;
    ~TreeLoggerWriter() { close(); }
    TreeLoggerWriter(const TreeLoggerWriter&) = delete;
    TreeLoggerWriter& operator=(const TreeLoggerWriter&) = delete;

    // Opens baseName + "." + threadNo for binary output, truncating it. A file that
    // cannot be opened leaves the stream failed and raises nothing. owner supplies the
    // value of every position's second record (its low 32 bits).
    void open(const std::string& baseName, const std::atomic<int64_t>* owner, int threadNo);
    bool isOpened() const { return opened; }
    // Whether every open and write so far succeeded.
    bool good() const { return !os.fail(); }
    uint64_t getNextIndex() const { return nextIndex; }

    // Encodes the entry into the buffer. Leaves nextIndex alone: the callers count.
    void appendEntry(const TreeLoggerEntry& e);
    // Three records; the first is POSITION_INCOMPLETE when it is the file's first.
    // Returns the index of that first record.
    uint64_t logPosition(const Position& pos, int threadNo, uint32_t requestIndex, int smallValue);
    // A node entered below parentIndex by move; returns its record index.
    uint64_t logNodeStart(uint64_t parentIndex, const Move& move, int alpha, int beta, int ply, int depth,
                          int32_t userData);
    void logNodeEnd(uint64_t startIndex, int score, int scoreType, int evalScore, uint64_t hashKey,
                    int32_t userData);
    // Writes the buffered records and closes the file.
    void close();

private:
    void flushBuffer();

    bool opened = false;
    std::ofstream os;
    uint64_t nextIndex = 0;
    const std::atomic<int64_t>* owner = nullptr;
    int threadNo = 0;
    std::unique_ptr<uint8_t[]> buffer;  // allocated at the first open
    int bufferedRecords = 0;
};

// A file that breaks the format, or one that cannot be read or written.
class TreeLogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The pointer pass of the browser keeps at most maxPairs pending pointers and patches
// blocks of blockRecords records; tests lower both.
struct TreeLogLimits {
    size_t maxPairs = 1000000;
    int blockRecords = 512;
};

// The browser over one log file.
class TreeLoggerReader {
public:
    using Limits = TreeLogLimits;

    // The "tree" mode: opens the file, browses it, closes it. Any failure ends the mode
    // with "Error: " and its reason, and makes it return false.
    static bool main(const std::string& fileName);
    static bool main(const std::string& fileName, std::istream& in, std::ostream& out, Limits limits = {});

    explicit TreeLoggerReader(std::ostream& out, Limits limits = {});
    ~TreeLoggerReader();
    TreeLoggerReader(const TreeLoggerReader&) = delete;
    TreeLoggerReader& operator=(const TreeLoggerReader&) = delete;

    // Opens the file for reading and writing (it must exist) and completes its
    // forward pointers when record 0 says they are missing.
    void open(const std::string& fileName);
    void close();
    uint64_t getNumEntries() const { return numEntries; }

    // Completes the forward pointers, after checking that every record of the file
    // reads as part of a log.
    void buildForwardPointers();
    // Writes each value into bytes 1-4 of the record at its index, in index order.
    void applyForwardPointers(std::vector<std::pair<uint64_t, uint64_t>>& pairs);
    // The command loop.
    void browseTreeLog(std::istream& in);

    void readEntry(int64_t index, TreeLoggerEntry& entry);
    void writeEntry(int64_t index, const TreeLoggerEntry& entry);

    struct PositionInfo {
        Position pos;
        int threadNo = 0;
        uint32_t requestIndex = 0;
        int smallValue = 0;
        uint32_t ownerValue = 0;
    };
    // From any of a position's three records.
    void readPosition(int64_t index, PositionInfo& info);
    // From a NODE_START or NODE_END record; false when the node has no end record.
    bool readNodeEntries(int64_t index, TreeLoggerEntry& start, TreeLoggerEntry& end);
    int64_t getParentIndex(int64_t index);
    void getChildren(int64_t index, std::vector<int64_t>& children);
    int getChildNo(int64_t index);
    void getNodeSequence(int64_t index, std::vector<int64_t>& nodes);
    // Returns the index of the position record the moves start from.
    int64_t getMoveSequence(int64_t index, std::vector<Move>& moves);
    Position getPosition(int64_t index);
    void getNodesForHashKey(uint64_t key, std::vector<int64_t>& nodes, int64_t endIndex);
    static constexpr int CHILD_NO_UNKNOWN = -1000;
    void printNodeInfo(int64_t index, int childNo = CHILD_NO_UNKNOWN, const std::string& filter = "");
    static std::string moveToString(const Move& m);

    // Command arguments.
    static bool isMove(const std::string& cmd);
    static int getArg(const std::string& cmd, int defVal);
    static std::vector<int> getArgs(const std::string& cmd, int defVal);
    static uint64_t getHashKey(const std::string& cmd, uint64_t defKey);
    static std::string getArgStr(const std::string& cmd, const std::string& defVal);

    // The most pending pointers and bytes of pointer-pass buffers held at once.
    size_t getPeakPairs() const { return peakPairs; }
    size_t getPeakPassBytes() const { return peakPassBytes; }

private:
    void readRecords(int64_t first, int count, uint8_t* bytes);
    void writeRecords(int64_t first, int count, const uint8_t* bytes);
    void requireIndex(int64_t index);
    // Read-only, before the pointer pass writes: records of known types in their places,
    // every position one the browser can use, every index on the right side of its record
    // and aimed at a record of the right type.
    void checkIsLog();
    // One record anywhere, without moving the read-ahead window.
    void peekEntry(int64_t index, TreeLoggerEntry& entry);
    [[noreturn]] void formatError(int64_t index, const char* rule) const;
    int64_t positionStart(int64_t index, const TreeLoggerEntry& e);
    int64_t nodeStart(int64_t index, const TreeLoggerEntry& e);
    void printBestChildren(const std::vector<int64_t>& children, const std::string& filter);
    // Writes the text gathered in out to the sink in one piece (Output).
    void flushOutput();

    std::ostream& sink;
    std::ostringstream out;  // the browser's text since the last prompt
    Limits limits;
    std::string fileName;
    int fd = -1;
    uint64_t numEntries = 0;
    // Records read ahead: a record inside the window needs no system call.
    std::vector<uint8_t> cache;
    int64_t cacheFirst = 0;
    int cacheCount = 0;
    size_t peakPairs = 0;
    size_t peakPassBytes = 0;
};
