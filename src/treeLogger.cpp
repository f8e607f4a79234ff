// 64-bit file offsets in the 32-bit programs too: logs pass 2 GB quickly.
#define _FILE_OFFSET_BITS 64

#include "treeLogger.hpp"

#include "moveGen.hpp"
#include "textio.hpp"
#include "util/output.hpp"
#include "util/util.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <iomanip>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stores the low byte first whatever the byte order of the host, so a log written on one machine
// reads the same on another: 0x1234 becomes 0x34, 0x12. The get functions below undo exactly this
// order.
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; i++)
        p[i] = uint8_t(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Each byte is widened to 32 bits before its shift. As a plain int, a top byte of 0x80 or more
// shifted by 24 would run into the sign bit.
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

// Relies on the order of the enumerators: the position records come first, up to POSITION_PART2,
// and the two node records after them. A type added in between would change the meaning of this
// test.
bool isPositionType(EntryType t) { return t <= EntryType::POSITION_PART2; }
// Record 0 is POSITION_INCOMPLETE until the pointer pass has finished and POSITION_PART0
// afterwards, so both mark the start of a position.
bool isFirstPositionType(EntryType t) {
    return t == EntryType::POSITION_INCOMPLETE || t == EntryType::POSITION_PART0;
}

constexpr int SZ = TreeLoggerEntry::SIZE;
// Number of records readEntry fetches in one go, which keeps a scan of the whole file from making
// one system call per record.
constexpr int CACHE_RECORDS = 4096;

const char* const helpText =
    "  p              - Print move sequence\n"
    "  n              - Print node info corresponding to move sequence\n"
    "  l [move]       - List child nodes, optionally only for one move\n"
    "  lb [move]      - List best child nodes, optionally only for one move\n"
    "  lp th idx      - List positions requested by thread th at index idx\n"
    "  d [n1 [n2...]] - Go to child \"n\"\n"
    "  move           - Go to child \"move\", if unique\n"
    "  u [levels]     - Move up\n"
    "  h [key]        - Find nodes with current or given hash key\n"
    "  hp [key]       - Find nodes with current or given hash key before current node\n"
    "  num            - Go to node \"num\"\n"
    "  q              - Quit\n"
    "  ?              - Print this help\n";

}  // namespace

// ---------------------------------------------------------------------------------------
// Records

void TreeLoggerEntry::encode(uint8_t* b) const {
    // Cleared first because no type fills the whole record in every case. The bytes left over are
    // then zero instead of whatever the buffer held before.
    std::memset(b, 0, SZ);
    b[0] = uint8_t(type);
    switch (type) {
    case EntryType::POSITION_INCOMPLETE:
    case EntryType::POSITION_PART0:
        // The forward pointer sits at byte 1 here and in NODE_START. applyForwardPointers patches
        // those four bytes in the raw record without decoding it, so the two layouts must keep the
        // pointer at the same offset.
        put32(b + 1, nextIndex);
        put64(b + 5, words[0]);
        put64(b + 13, words[1]);
        break;
    case EntryType::POSITION_PART1:
        put32(b + 1, ownerValue);
        // The five words of a position image are spread over its three records: words 0 and 1 in
        // the first, 2 and 3 in the second, 4 in the third. readPosition collects them again in
        // that order.
        put64(b + 5, words[2]);
        put64(b + 13, words[3]);
        break;
    case EntryType::POSITION_PART2:
        put64(b + 1, words[4]);
        b[9] = threadNo;
        b[10] = smallValue;
        put32(b + 11, requestIndex);
        break;
    case EntryType::NODE_START:
        put32(b + 1, endIndex);
        put32(b + 5, parentIndex);
        put16(b + 9, move);
        // Bounds and scores are cut to 16 bits. Going through uint16_t and back through int16_t in
        // decode keeps the sign: -5 is stored as 0xFFFB and read as -5. Values outside
        // -32768..32767 do not survive.
        put16(b + 11, uint16_t(alpha));
        put16(b + 13, uint16_t(beta));
        b[15] = ply;
        put16(b + 16, depth);
        put32(b + 18, uint32_t(userData));
        break;
    case EntryType::NODE_END:
        put32(b + 1, startIndex);
        put16(b + 5, uint16_t(score));
        b[7] = scoreType;
        put16(b + 8, uint16_t(evalScore));
        put64(b + 10, hashKey);
        put32(b + 18, uint32_t(userData));
        break;
    }
}

bool TreeLoggerEntry::decode(const uint8_t* b) {
    // The type byte is checked before anything is assigned, so a failed decode leaves the entry as
    // it was. The range test needs NODE_END to be the highest enumerator.
    if (b[0] > uint8_t(EntryType::NODE_END))
        return false;
    type = EntryType(b[0]);
    // Only the fields of the decoded type are set. An entry that is reused for several records
    // still holds old values in its other fields, so callers must look at the type before they
    // read a field.
    switch (type) {
    case EntryType::POSITION_INCOMPLETE:
    case EntryType::POSITION_PART0:
        nextIndex = get32(b + 1);
        words[0] = get64(b + 5);
        words[1] = get64(b + 13);
        break;
    case EntryType::POSITION_PART1:
        ownerValue = get32(b + 1);
        words[2] = get64(b + 5);
        words[3] = get64(b + 13);
        break;
    case EntryType::POSITION_PART2:
        words[4] = get64(b + 1);
        threadNo = b[9];
        smallValue = b[10];
        requestIndex = get32(b + 11);
        break;
    case EntryType::NODE_START:
        endIndex = get32(b + 1);
        parentIndex = get32(b + 5);
        move = get16(b + 9);
        alpha = int16_t(get16(b + 11));
        beta = int16_t(get16(b + 13));
        ply = b[15];
        depth = get16(b + 16);
        userData = int32_t(get32(b + 18));
        break;
    case EntryType::NODE_END:
        startIndex = get32(b + 1);
        score = int16_t(get16(b + 5));
        scoreType = b[7];
        evalScore = int16_t(get16(b + 8));
        hashKey = get64(b + 10);
        userData = int32_t(get32(b + 18));
        break;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Writer

void TreeLoggerWriter::open(const std::string& baseName, const std::atomic<int64_t>* owner0, int threadNo0) {
    // Flushes and closes a log that is still open, so its buffered records go to the old file
    // before the counters below start again from zero.
    close();
    // Drops error flags left by an earlier file.
    os.clear();
    // Unbuffered: the record buffer below is the only one, so a full buffer is one write.
    os.rdbuf()->pubsetbuf(nullptr, 0);
    // Each thread number gets its own file: base name "log" and thread 3 give "log.3". An existing
    // file of that name is emptied.
    os.open(baseName + "." + std::to_string(threadNo0), std::ios::binary | std::ios::out | std::ios::trunc);
    // The buffer is allocated once and kept for later calls of open. appendEntry writes into it
    // without a check, so open has to come before any logging call.
    if (!buffer)
        buffer = std::make_unique<uint8_t[]>(size_t(BUFFER_RECORDS) * SZ);
    bufferedRecords = 0;
    // Record indices count from the start of this file. They are what parent, start, end and next
    // pointers hold.
    nextIndex = 0;
    owner = owner0;
    threadNo = threadNo0;
    opened = true;
}

void TreeLoggerWriter::appendEntry(const TreeLoggerEntry& e) {
    // On entry there is room for at least one record, because the buffer is flushed as soon as it
    // becomes full. This method does not advance nextIndex; its callers do so once per appended
    // record to keep index and file position in step.
    e.encode(&buffer[size_t(bufferedRecords) * SZ]);
    if (++bufferedRecords == BUFFER_RECORDS)
        flushBuffer();
}

void TreeLoggerWriter::flushBuffer() {
    if (bufferedRecords > 0)
        os.write(reinterpret_cast<const char*>(buffer.get()), std::streamsize(bufferedRecords) * SZ);
    bufferedRecords = 0;
}

uint64_t TreeLoggerWriter::logPosition(const Position& pos, int threadNo0, uint32_t requestIndex,
                                       int smallValue) {
    Position::SerializeData data;
    // A position takes three consecutive records, and the index of the first one is returned. The
    // caller passes that index as parentIndex for the nodes searched from this position.
    pos.serialize(data);
    const uint64_t first = nextIndex;
    TreeLoggerEntry e;
    // Only the very first record of a file gets the INCOMPLETE type. It tells the reader that the
    // forward pointers have not been computed yet.
    e.type = nextIndex == 0 ? EntryType::POSITION_INCOMPLETE : EntryType::POSITION_PART0;
    // The next position is not known yet, so the link is left unset. buildForwardPointers fills it
    // in, and for the last position of the file it stays NONE.
    e.nextIndex = TreeLoggerEntry::NONE;
    // All five words are copied once. The same entry is then encoded three times with a different
    // type, and encode picks the fields that belong to each.
    std::copy(std::begin(data.v), std::end(data.v), std::begin(e.words));
    appendEntry(e);
    nextIndex++;
    e.type = EntryType::POSITION_PART1;
    // A snapshot of the shared counter, cut to its low 32 bits. Relaxed order is enough because no
    // other memory is read on the strength of this value.
    e.ownerValue = owner ? uint32_t(owner->load(std::memory_order_relaxed)) : 0;
    appendEntry(e);
    nextIndex++;
    e.type = EntryType::POSITION_PART2;
    e.threadNo = uint8_t(threadNo0);
    e.smallValue = uint8_t(smallValue);
    e.requestIndex = requestIndex;
    appendEntry(e);
    nextIndex++;
    return first;
}

uint64_t TreeLoggerWriter::logNodeStart(uint64_t parentIndex, const Move& move, int alpha, int beta, int ply,
                                        int depth, int32_t userData) {
    TreeLoggerEntry e;
    e.type = EntryType::NODE_START;
    // The end of the node lies in the future and this record may reach the disk before it is
    // known. The writer never goes back, so the reader derives the pointer later from the matching
    // NODE_END.
    e.endIndex = TreeLoggerEntry::NONE;
    e.parentIndex = uint32_t(parentIndex);
    e.move = TreeLoggerEntry::encodeMove(move);
    e.alpha = int16_t(alpha);
    e.beta = int16_t(beta);
    e.ply = uint8_t(ply);
    e.depth = uint16_t(depth);
    e.userData = userData;
    appendEntry(e);
    // Returns the index of the record just appended, before the increment. It is needed twice: as
    // startIndex for logNodeEnd and as parentIndex for the child nodes.
    return nextIndex++;
}

void TreeLoggerWriter::logNodeEnd(uint64_t startIndex, int score, int scoreType, int evalScore,
                                  uint64_t hashKey, int32_t userData) {
    TreeLoggerEntry e;
    e.type = EntryType::NODE_END;
    // The back-pointer is the only link between the two records of a node. Between them lie the
    // records of its subtree, possibly very many.
    e.startIndex = uint32_t(startIndex);
    e.score = int16_t(score);
    e.scoreType = uint8_t(scoreType);
    e.evalScore = int16_t(evalScore);
    e.hashKey = hashKey;
    e.userData = userData;
    appendEntry(e);
    nextIndex++;
}

void TreeLoggerWriter::close() {
    // May be called repeatedly, and open calls it on a writer that was never opened; only the
    // first call after an open does any work.
    if (!opened)
        return;
    // Must come before the stream is closed, or the records since the last full buffer would be
    // lost.
    flushBuffer();
    opened = false;
    os.close();
}

// ---------------------------------------------------------------------------------------
// Reader: file access

TreeLoggerReader::TreeLoggerReader(std::ostream& out0, Limits limits0) : sink(out0), limits(limits0) {
    // With maxPairs 0 the pointer pass would apply an empty batch after every record, and with
    // blockRecords 0 it could never load the record it has to patch. Both are therefore at least
    // 1.
    limits.maxPairs = std::max<size_t>(limits.maxPairs, 1);
    limits.blockRecords = std::max(limits.blockRecords, 1);
}

TreeLoggerReader::~TreeLoggerReader() {
    // Text is collected in out and handed to sink only by flushOutput. Flushing here brings out
    // what was printed before an exception ended the session.
    flushOutput();
    if (fd >= 0)
        ::close(fd);
}

void TreeLoggerReader::flushOutput() {
    // Emptying the collected text after handing it on keeps it from being printed twice.
    Output::writeText(sink, out.str());
    out.str("");
}

void TreeLoggerReader::open(const std::string& fileName0) {
    // Lets one reader be used for several files: the old descriptor is released and the read-ahead
    // window is dropped.
    close();
    fileName = fileName0;
    // Never created: only an existing file is browsed, and one that cannot be opened
    // for reading and writing is left as it is.
    fd = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw TreeLogError("cannot open " + fileName + " for reading and writing: " + std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0)
        throw TreeLogError("cannot read the size of " + fileName + ": " + std::strerror(errno));
    // Rounds down, so a partial record at the end of the file, as left by an interrupted write, is
    // ignored.
    numEntries = st.st_size > 0 ? uint64_t(st.st_size) / SZ : 0;
    // Navigation relies on the forward pointers, so they are completed before open returns. An
    // empty file fails here, since record 0 does not exist.
    buildForwardPointers();
}

void TreeLoggerReader::close() {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    numEntries = 0;
    // A count of zero makes the window match no index, so cacheFirst needs no reset. Without it,
    // records of the old file could be served for the next one.
    cacheCount = 0;
}

void TreeLoggerReader::requireIndex(int64_t index) {
    if (index < 0 || uint64_t(index) >= numEntries)
        throw TreeLogError("record " + std::to_string(index) + " lies outside the file (" +
                           std::to_string(numEntries) + " records)");
}

void TreeLoggerReader::formatError(int64_t index, const char* rule) const {
    // Does not return. Callers rely on this and go on without an else branch, as if the rule held.
    throw TreeLogError("broken log at record " + std::to_string(index) + ": " + rule);
}

namespace {

// Reads (or writes) all of `want` bytes at `offset`, going on after short transfers.
template <typename Bytes, typename Transfer>
void transferAll(Transfer transfer, int fd, Bytes* bytes, size_t want, off_t offset, const char* failure,
                 const char* noProgress, int64_t first, const std::string& fileName) {
    // Advancing both the buffer and the file offset by the bytes done so far makes a short
    // transfer continue where it stopped. If 100 bytes are wanted and 60 arrive, the next call
    // asks for 40 at offset + 60.
    size_t done = 0;
    while (done < want) {
        const ssize_t n = transfer(fd, bytes + done, want - done, offset + off_t(done));
        // A signal interrupted the call before anything was transferred, so the same request is
        // repeated.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is an error too, since the loop would otherwise spin forever. For a read it means
        // the end of the file was reached. errno says nothing in that case, hence the separate
        // text.
        if (n <= 0)
            throw TreeLogError(std::string(failure) + std::to_string(first) + " of " + fileName + ": " +
                               (n < 0 ? std::strerror(errno) : noProgress));
        done += size_t(n);
    }
}

}  // namespace

void TreeLoggerReader::readRecords(int64_t first, int count, uint8_t* bytes) {
    // Both ends of the range are checked, so count must be at least 1. The index is widened to
    // off_t before it is multiplied by the record size, or large files would overflow in 32-bit
    // programs.
    requireIndex(first);
    requireIndex(first + count - 1);
    transferAll(::pread, fd, bytes, size_t(count) * SZ, off_t(first) * SZ, "cannot read record ",
                "the file has become shorter", first, fileName);
}

void TreeLoggerReader::writeRecords(int64_t first, int count, const uint8_t* bytes) {
    requireIndex(first);
    requireIndex(first + count - 1);
    transferAll(::pwrite, fd, bytes, size_t(count) * SZ, off_t(first) * SZ, "cannot write record ",
                "nothing written", first, fileName);
    // Keep the read-ahead window true to the file.
    for (int i = 0; i < count; i++) {
        // Position of the record inside the window. Records before the window give a negative k
        // and those behind it give k >= cacheCount; both exist only in the file and need no copy.
        const int64_t k = first + i - cacheFirst;
        if (k >= 0 && k < cacheCount)
            std::memcpy(&cache[size_t(k) * SZ], bytes + size_t(i) * SZ, SZ);
    }
}

void TreeLoggerReader::readEntry(int64_t index, TreeLoggerEntry& entry) {
    requireIndex(index);
    // On a miss the window is reloaded so that it starts at the requested record. Scans towards
    // higher indices therefore read the file once per 4096 records, while a step back to before
    // the window costs a whole reload.
    if (index < cacheFirst || index >= cacheFirst + cacheCount) {
        // Near the end of the file fewer records are left: with 5000 records and index 4096, only
        // 904 are read.
        const int count = int(std::min<uint64_t>(CACHE_RECORDS, numEntries - uint64_t(index)));
        cache.resize(size_t(CACHE_RECORDS) * SZ);
        // Marked empty before the read, because a failed read may already have overwritten part of
        // the buffer. The window becomes valid again only when all its records have arrived.
        cacheCount = 0;
        readRecords(index, count, cache.data());
        cacheFirst = index;
        cacheCount = count;
    }
    if (!entry.decode(&cache[size_t(index - cacheFirst) * SZ]))
        formatError(index, "entry.type <= EntryType::NODE_END (unknown record type)");
}

void TreeLoggerReader::writeEntry(int64_t index, const TreeLoggerEntry& entry) {
    uint8_t bytes[SZ];
    entry.encode(bytes);
    writeRecords(index, 1, bytes);
}

// ---------------------------------------------------------------------------------------
// Reader: the forward pointers

void TreeLoggerReader::peekEntry(int64_t index, TreeLoggerEntry& entry) {
    // Takes the record from the window if it is there and otherwise reads just that one, leaving
    // the window in place. checkIsLog looks back at parents and starts during a forward scan; with
    // readEntry, each distant look back would throw the window away.
    const int64_t k = index - cacheFirst;
    uint8_t bytes[SZ];
    const uint8_t* p = bytes;
    if (k >= 0 && k < cacheCount)
        p = &cache[size_t(k) * SZ];
    else
        readRecords(index, 1, bytes);
    if (!entry.decode(p))
        formatError(index, "entry.type <= EntryType::NODE_END (unknown record type)");
}

void TreeLoggerReader::checkIsLog() {
    TreeLoggerEntry e, other;
    // What the next record must be: a position's second and third records follow its first.
    EntryType expected = EntryType::POSITION_INCOMPLETE;
    bool inPosition = false;
    int64_t first = 0;  // the first record of the position being read
    for (int64_t i = 0; uint64_t(i) < numEntries; i++) {
        // One pass over every record that writes nothing. A log that ends in the middle of a
        // position is accepted, since the loop simply runs out; the rules below apply to the
        // records that are there.
        readEntry(i, e);
        if (inPosition) {
            if (e.type != expected)
                formatError(i, expected == EntryType::POSITION_PART1
                                   ? "entry.type == EntryType::POSITION_PART1"
                                   : "entry.type == EntryType::POSITION_PART2");
            if (e.type == EntryType::POSITION_PART2) {
                PositionInfo info;
                // Called only once the third record has been seen, because readPosition needs all
                // three.
                readPosition(first, info);  // a position the browser can play moves on
                inPosition = false;
            } else {
                expected = EntryType::POSITION_PART2;
            }
            continue;
        }
        // Reached only between positions, so each type is judged as the start of something new.
        // The second or third record of a position is an error here.
        switch (e.type) {
        case EntryType::POSITION_INCOMPLETE:
        case EntryType::POSITION_PART0:
            // Both directions are tested at once: record 0 must be INCOMPLETE, and no later record
            // may be.
            if ((e.type == EntryType::POSITION_INCOMPLETE) != (i == 0))
                formatError(i, "only record 0 is a POSITION_INCOMPLETE record");
            // The writer leaves the pointer unset; a pass cut short may have set it.
            if (e.nextIndex != TreeLoggerEntry::NONE &&
                (int64_t(e.nextIndex) <= i || e.nextIndex >= numEntries))
                formatError(i, "entry.nextIndex > index (positions follow each other)");
            first = i;
            inPosition = true;
            expected = EntryType::POSITION_PART1;
            break;
        case EntryType::POSITION_PART1:
        case EntryType::POSITION_PART2:
            // Throws, so control does not run on into the next case.
            formatError(i, "entry.type == EntryType::POSITION_PART0 (first record of a position)");
        case EntryType::NODE_START:
            // Pointing strictly backwards is what makes every walk to the root end. It also rules
            // out NONE as a parent unless the file is longer than that value.
            if (int64_t(e.parentIndex) >= i)
                formatError(i, "entry.parentIndex < index (a parent comes before its children)");
            if (e.endIndex != TreeLoggerEntry::NONE && (int64_t(e.endIndex) <= i || e.endIndex >= numEntries))
                formatError(i, "entry.endIndex > index (a node ends after it starts)");
            peekEntry(e.parentIndex, other);
            if (!isPositionType(other.type) && other.type != EntryType::NODE_START)
                formatError(i, "the parent is a position or a NODE_START record");
            break;
        case EntryType::NODE_END:
            if (int64_t(e.startIndex) >= i)
                formatError(i, "entry.startIndex < index (a node ends after it starts)");
            peekEntry(e.startIndex, other);
            if (other.type != EntryType::NODE_START)
                formatError(e.startIndex,
                            "a pointer goes to a POSITION_INCOMPLETE, POSITION_PART0 or NODE_START record");
            // An end pointer that is already set comes from an earlier pass that was interrupted.
            // It must agree with the back-pointer found here.
            if (other.endIndex != TreeLoggerEntry::NONE && int64_t(other.endIndex) != i)
                formatError(e.startIndex, "entry.endIndex == the index of the one NODE_END that names it");
            break;
        }
    }
}

void TreeLoggerReader::buildForwardPointers() {
    TreeLoggerEntry e;
    // The type of record 0 is the flag for the whole file. POSITION_PART0 means an earlier run has
    // completed the pointers, and the pass is skipped.
    readEntry(0, e);
    if (e.type != EntryType::POSITION_INCOMPLETE)
        return;
    // The pass writes into the file: first make sure it is a log at all, so that any
    // other file (or a damaged log) is left byte for byte as it was.
    checkIsLog();
    out << "Computing forward pointers...\n";
    flushOutput();
    // Holds (record to patch, pointer value). Memory stays bounded however long the log is,
    // because the list is applied and emptied whenever it reaches maxPairs.
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    // Each record yields at most one pair, so numEntries is an upper bound for small files.
    pairs.reserve(size_t(std::min<uint64_t>(limits.maxPairs, numEntries)));
    peakPairs = 0;
    peakPassBytes = pairs.capacity() * sizeof(pairs[0]) + size_t(limits.blockRecords) * SZ + cache.capacity();
    // Starts at record 0, which is the first position although the loop does not see a PART0
    // record there. Example: a position at 0 to 2, a node at 3 and 4, and a second position at 5
    // yield the pairs (3,4) and (0,5).
    uint64_t lastPos = 0;
    for (uint64_t i = 0; i < numEntries; i++) {
        readEntry(int64_t(i), e);
        if (e.type == EntryType::POSITION_PART0) {
            pairs.emplace_back(lastPos, i);
            lastPos = i;
        } else if (e.type == EntryType::NODE_END) {
            if (e.startIndex >= i)
                formatError(int64_t(i), "entry.startIndex < index (a node ends after it starts)");
            pairs.emplace_back(e.startIndex, i);
        }
        peakPairs = std::max(peakPairs, pairs.size());
        if (pairs.size() >= limits.maxPairs) {
            applyForwardPointers(pairs);
            pairs.clear();
        }
    }
    // Applies the last, partly filled batch.
    if (!pairs.empty())
        applyForwardPointers(pairs);

    uint8_t first[SZ];
    // Record 0 is marked complete only after all pointers are written. If the pass is interrupted
    // earlier, the flag still says INCOMPLETE and the next open repeats it, writing the same
    // values again. The raw bytes are used so that only the type byte changes.
    readRecords(0, 1, first);
    if (first[0] != uint8_t(EntryType::POSITION_INCOMPLETE))
        formatError(0,
                    "entry.type == EntryType::POSITION_INCOMPLETE (record 0 at the end of the pointer pass)");
    first[0] = uint8_t(EntryType::POSITION_PART0);
    writeRecords(0, 1, first);  // written straight to the file: nothing is left to flush
    out << "Computing forward pointers... done\n";
    flushOutput();
}

void TreeLoggerReader::applyForwardPointers(std::vector<std::pair<uint64_t, uint64_t>>& pairs) {
    // Sorting by target makes the block below move through the file in one direction. Pointers
    // that fall into the same block share one read and one write.
    std::sort(pairs.begin(), pairs.end());
    std::vector<uint8_t> block(size_t(limits.blockRecords) * SZ);
    int64_t first = 0;
    int count = 0;
    for (const auto& [index, value] : pairs) {
        const int64_t idx = int64_t(index);
        // The targets ascend, so idx is never below first and only the upper end is tested. With
        // blocks of 100 records and targets 5, 90 and 250, the block 5 to 104 serves the first
        // two; 250 then writes it back and loads a new one.
        if (idx >= first + count || count == 0) {
            if (count > 0)
                writeRecords(first, count, block.data());
            // Reset before the checks and the read that may throw, and set again only when the new
            // block is complete.
            count = 0;
            requireIndex(idx);
            first = idx;
            const int n = int(std::min<uint64_t>(uint64_t(limits.blockRecords), numEntries - index));
            readRecords(first, n, block.data());
            count = n;
        }
        uint8_t* rec = &block[size_t(idx - first) * SZ];
        // The type is checked before the patch because in other records byte 1 starts different
        // data, such as the start pointer of a NODE_END, which would be overwritten.
        const EntryType t = EntryType(rec[0]);
        if (!isFirstPositionType(t) && t != EntryType::NODE_START)
            formatError(idx, "a pointer goes to a POSITION_INCOMPLETE, POSITION_PART0 or NODE_START record");
        put32(rec + 1, uint32_t(value));
    }
    // The loop writes a block only when it moves on to another one, so the last block is still
    // pending here.
    if (count > 0)
        writeRecords(first, count, block.data());
    cacheCount = 0;
}

// ---------------------------------------------------------------------------------------
// Reader: navigation

int64_t TreeLoggerReader::positionStart(int64_t index, const TreeLoggerEntry& e) {
    // Steps back by the record's place in the triple, so index 7 with type POSITION_PART2 gives 5.
    // Whether a first record really stands there is left to the caller to check.
    int64_t first = index;
    if (e.type == EntryType::POSITION_PART1)
        first = index - 1;
    else if (e.type == EntryType::POSITION_PART2)
        first = index - 2;
    else if (!isFirstPositionType(e.type))
        formatError(index, "entry is a position record");
    if (first < 0)
        formatError(index, "a position starts with a POSITION_PART0 record");
    return first;
}

int64_t TreeLoggerReader::nodeStart(int64_t index, const TreeLoggerEntry& e) {
    // Maps either record of a node to the index of its start. For a NODE_END the target is only
    // known to lie earlier; callers that need a NODE_START must read it and check its type.
    if (e.type == EntryType::NODE_START)
        return index;
    if (e.type != EntryType::NODE_END)
        formatError(index, "entry.type == EntryType::NODE_START || entry.type == EntryType::NODE_END");
    if (int64_t(e.startIndex) >= index)
        formatError(index, "entry.startIndex < index (a node ends after it starts)");
    return e.startIndex;
}

void TreeLoggerReader::readPosition(int64_t index, PositionInfo& info) {
    TreeLoggerEntry e0, e1, e2;
    // The index may name any of the three records. The first one is therefore looked up from the
    // type and then read again into e0.
    readEntry(index, e0);
    const int64_t first = positionStart(index, e0);
    readEntry(first, e0);
    if (!isFirstPositionType(e0.type))
        formatError(first, "entry.type == EntryType::POSITION_PART0 (first record of a position)");
    if (uint64_t(first) + 2 >= numEntries)
        formatError(first, "a position has three records");
    readEntry(first + 1, e1);
    if (e1.type != EntryType::POSITION_PART1)
        formatError(first + 1, "entry.type == EntryType::POSITION_PART1");
    readEntry(first + 2, e2);
    if (e2.type != EntryType::POSITION_PART2)
        formatError(first + 2, "entry.type == EntryType::POSITION_PART2");
    // Each record has decoded only its own words, so each word must be taken from the entry that
    // carries it.
    Position::SerializeData data{{e0.words[0], e0.words[1], e1.words[2], e1.words[3], e2.words[4]}};
    Position pos;
    if (!pos.deSerialize(data))
        formatError(first, "the position image holds piece codes, one king a side and an en-passant square");
    // The browser plays moves on it: it must be a position the move generator accepts.
    try {
        // Writing the position as FEN and parsing it again lets the parser's legality checks run
        // on it. The parsed result is not used; only the exception matters.
        TextIO::parseFen(TextIO::writeFen(pos));
    } catch (const ChessParseError& err) {
        const std::string rule = std::string("the position is a legal one (") + err.what() + ")";
        formatError(first, rule.c_str());
    }
    const int ep = pos.getEpSquare();
    if (ep >= 0) {
        // Squares are numbered in rows of eight. With White to move the square must be in row 5
        // with a black pawn one row below: for square 44 the pawn stands on 36. With Black to move
        // it is row 2 and a white pawn one row above, such as 20 and 28.
        const bool fits =
            pos.isWhiteMove()
                ? ep / 8 == 5 && pos.getPiece(ep) == Piece::EMPTY && pos.getPiece(ep - 8) == Piece::BPAWN
                : ep / 8 == 2 && pos.getPiece(ep) == Piece::EMPTY && pos.getPiece(ep + 8) == Piece::WPAWN;
        if (!fits)
            formatError(first, "the en-passant square lies behind a pawn that has just moved two squares");
    }
    // The result is filled in only after all checks, so an exception leaves info unchanged.
    info.pos = pos;
    info.threadNo = e2.threadNo;
    info.requestIndex = e2.requestIndex;
    info.smallValue = e2.smallValue;
    info.ownerValue = e1.ownerValue;
}

bool TreeLoggerReader::readNodeEntries(int64_t index, TreeLoggerEntry& start, TreeLoggerEntry& end) {
    TreeLoggerEntry e;
    // Accepts the index of either record of a node. The result tells whether the end is known;
    // when it is false, end has not been touched and must not be used.
    readEntry(index, e);
    const int64_t si = nodeStart(index, e);
    if (si != index) {
        readEntry(si, start);
        if (start.type != EntryType::NODE_START)
            formatError(si, "entry.type == EntryType::NODE_START (the start of a node)");
        end = e;
        return true;
    }
    start = e;
    // The node was never finished, for instance because logging stopped during its search.
    if (e.endIndex == TreeLoggerEntry::NONE)
        return false;
    if (int64_t(e.endIndex) <= index)
        formatError(index, "entry.endIndex > index (a node ends after it starts)");
    if (e.endIndex >= numEntries)
        formatError(index, "entry.endIndex < numEntries (the end of a node lies inside the file)");
    readEntry(e.endIndex, end);
    if (end.type != EntryType::NODE_END)
        formatError(e.endIndex, "entry.type == EntryType::NODE_END");
    // The two records must point at each other. Otherwise a damaged end pointer could attach the
    // score of one node to the move of another.
    if (end.startIndex != uint64_t(index))
        formatError(e.endIndex, "entry.startIndex == the index of the NODE_START that points here");
    return true;
}

int64_t TreeLoggerReader::getParentIndex(int64_t index) {
    // -1 stands for a root above all positions: it is its own parent, and every position has it as
    // parent.
    if (index < 0)
        return -1;
    TreeLoggerEntry e;
    readEntry(index, e);
    if (isPositionType(e.type))
        return -1;
    const int64_t si = nodeStart(index, e);
    // For a NODE_END the parent is stored in the start record, so that one replaces e.
    if (si != index)
        readEntry(si, e);
    if (e.type != EntryType::NODE_START)
        formatError(si, "entry.type == EntryType::NODE_START (the start of a node)");
    // Parents come before their children, so every walk upwards ends.
    const int64_t parent = e.parentIndex;
    if (parent >= si)
        formatError(si, "entry.parentIndex < index (a parent comes before its children)");
    TreeLoggerEntry p;
    readEntry(parent, p);
    if (!isPositionType(p.type) && p.type != EntryType::NODE_START)
        formatError(si, "the parent is a position or a NODE_START record");
    return parent;
}

void TreeLoggerReader::getChildren(int64_t index, std::vector<int64_t>& children) {
    children.clear();
    TreeLoggerEntry e;
    if (index < 0) {
        // The children of the root are all positions, found by following nextIndex from record 0.
        if (numEntries < 2)
            return;
        for (int64_t i = 0;;) {
            readEntry(i, e);
            // Record 0 has this type too by now, since open finishes the pointer pass before
            // anything is browsed.
            if (e.type != EntryType::POSITION_PART0)
                formatError(i, "entry.type == EntryType::POSITION_PART0 (the chain of positions)");
            children.push_back(i);
            const uint32_t next = e.nextIndex;
            if (next == TreeLoggerEntry::NONE)
                break;
            if (int64_t(next) <= i)
                formatError(i, "entry.nextIndex > index (positions follow each other)");
            if (next >= numEntries)
                formatError(i, "entry.nextIndex < numEntries (the next position lies inside the file)");
            if (uint64_t(next) + 2 >= numEntries)
                break;  // a position cut short by the end of the file
            i = next;
        }
        return;
    }
    readEntry(index, e);
    int64_t parent;
    int64_t cand;
    if (isPositionType(e.type)) {
        parent = positionStart(index, e);
        readEntry(parent, e);
        if (!isFirstPositionType(e.type))
            formatError(parent, "entry.type == EntryType::POSITION_PART0 (first record of a position)");
        // Nodes follow directly behind the three records of a position, or behind the start record
        // of their parent in the other branch.
        cand = parent + 3;
    } else {
        parent = nodeStart(index, e);
        cand = parent + 1;
    }
    TreeLoggerEntry start, end;
    while (uint64_t(cand) < numEntries) {
        readEntry(cand, e);
        // Anything else ends the list: the parent's own NODE_END or the start of the next
        // position.
        if (e.type != EntryType::NODE_START)
            break;
        if (e.parentIndex == uint64_t(parent))
            children.push_back(cand);
        // Without an end pointer the extent of this subtree is unknown, so the next sibling cannot
        // be found. The unfinished node itself has already been listed.
        if (!readNodeEntries(cand, start, end))
            break;
        // Jumps over the whole subtree. Say node 3 ends at 8 and holds nodes 4-5 and 6-7: the
        // children of 3 are found at 4 and 6 and the scan stops at 8, while the children of the
        // position at 0 go from 3 straight to 9.
        cand = int64_t(start.endIndex) + 1;
    }
}

int TreeLoggerReader::getChildNo(int64_t index) {
    TreeLoggerEntry e;
    readEntry(index, e);
    std::vector<int64_t> children;
    int64_t idx = index;
    if (isPositionType(e.type)) {
        getChildren(-1, children);
    } else {
        // The lists hold start records, so a NODE_END index must be mapped to its start before the
        // search.
        idx = nodeStart(index, e);
        getChildren(getParentIndex(idx), children);
    }
    auto it = std::find(children.begin(), children.end(), idx);
    // -1 if the index is not in the list, for example because it names the second record of a
    // position.
    return it == children.end() ? -1 : int(it - children.begin());
}

void TreeLoggerReader::getNodeSequence(int64_t index, std::vector<int64_t>& nodes) {
    nodes.clear();
    TreeLoggerEntry e;
    // Walks up to the position and then reverses, so element 0 is the position and the last
    // element is index itself. A negative index gives an empty list.
    for (int64_t idx = index; idx >= 0; idx = getParentIndex(idx)) {
        nodes.push_back(idx);
        readEntry(idx, e);
        if (isPositionType(e.type))
            break;
    }
    std::reverse(nodes.begin(), nodes.end());
}

int64_t TreeLoggerReader::getMoveSequence(int64_t index, std::vector<Move>& moves) {
    moves.clear();
    std::vector<int64_t> nodes;
    getNodeSequence(index, nodes);
    TreeLoggerEntry start, end;
    // Starts at 1 because element 0 is the position, which has no move. The result is the index of
    // that position, or the negative index passed in when there is no path.
    for (size_t i = 1; i < nodes.size(); i++) {
        readNodeEntries(nodes[i], start, end);
        moves.push_back(TreeLoggerEntry::decodeMove(start.move));
    }
    return nodes.empty() ? index : nodes[0];
}

Position TreeLoggerReader::getPosition(int64_t index) {
    // Nodes store no board, so the moves are replayed from the logged position. The index must not
    // be negative, since the path needs at least its position.
    std::vector<int64_t> nodes;
    getNodeSequence(index, nodes);
    PositionInfo info;
    readPosition(nodes[0], info);
    Position pos = info.pos;
    TreeLoggerEntry start, end;
    for (size_t i = 1; i < nodes.size(); i++) {
        readNodeEntries(nodes[i], start, end);
        const Move m = TreeLoggerEntry::decodeMove(start.move);
        // Tested before the legality check because a move from a square to itself is in no list of
        // legal moves. It leaves the board and the side to move as they are.
        if (m.from == 1 && m.to == 1)
            continue;       // a search at the same ply
        if (m.isEmpty()) {  // the null move
            if (MoveGenerator::inCheck(pos))
                formatError(nodes[i], "a null move is made only when not in check");
            pos.setWhiteMove(!pos.isWhiteMove());
            // Passing the turn also ends the right to capture en passant; a square left set would
            // belong to the wrong side.
            pos.setEpSquare(-1);
            continue;
        }
        MoveList legal;
        // The move comes from the file and is compared with the generated moves, so that makeMove
        // gets only a move that fits the board.
        MoveGenerator::legalMoves(pos, legal);
        const Move* found = nullptr;
        for (int k = 0; k < legal.size && !found; k++)
            if (legal.m[k] == m)
                found = &legal.m[k];
        const int victim = found ? pos.getPiece(m.to) : Piece::EMPTY;
        if (!found || victim == Piece::WKING || victim == Piece::BKING)
            formatError(nodes[i], "the node's move is a legal move of its position");
        UndoInfo ui;
        pos.makeMove(*found, ui);
    }
    return pos;
}

void TreeLoggerReader::getNodesForHashKey(uint64_t key, std::vector<int64_t>& nodes, int64_t endIndex) {
    nodes.clear();
    // The scan is linear over all records before endIndex. Positions are compared by a hash
    // computed from their image, nodes by the key stored in their NODE_END, so an unfinished node
    // is not found.
    const int64_t end = std::min<int64_t>(endIndex, int64_t(numEntries));
    TreeLoggerEntry e;
    for (int64_t i = 0; i < end; i++) {
        readEntry(i, e);
        if (e.type == EntryType::POSITION_PART0 && uint64_t(i) + 2 < numEntries) {  // not cut short
            PositionInfo info;
            readPosition(i, info);
            if (info.pos.hashKeyWithClock() == key)
                nodes.push_back(i);
        } else if (e.type == EntryType::NODE_END && e.hashKey == key) {
            nodes.push_back(nodeStart(i, e));
        }
    }
    // Nodes are met in the order in which they end, and a child ends before its parent. If node 3
    // to 8 contains node 4 to 5 and both match, they are found as 4, 3 and must be put in order.
    std::sort(nodes.begin(), nodes.end());
}

// ---------------------------------------------------------------------------------------
// Reader: output and commands

std::string TreeLoggerReader::moveToString(const Move& m) {
    if (m.from == 0 && m.to == 0)
        return "null";
    if (m.from == 1 && m.to == 1)
        return "----";
    return TextIO::formatUciMove(m);
}

void TreeLoggerReader::printNodeInfo(int64_t index, int childNo, const std::string& filter) {
    TreeLoggerEntry e;
    readEntry(index, e);
    // Positions have no move, so the filter does not apply to them.
    if (isPositionType(e.type)) {
        PositionInfo info;
        readPosition(index, info);
        if (childNo == CHILD_NO_UNKNOWN)
            childNo = getChildNo(index);
        out << std::setw(3) << childNo << ' ' << std::setw(8) << index << ' ' << info.threadNo << ' '
            << std::setw(8) << info.requestIndex << ' ' << std::setw(2) << info.smallValue << ' '
            << std::setw(8) << info.ownerValue << ' ' << TextIO::writeFen(info.pos) << '\n';
        return;
    }
    TreeLoggerEntry start, end;
    const bool hasEnd = readNodeEntries(index, start, end);
    const std::string moveText = moveToString(TreeLoggerEntry::decodeMove(start.move));
    // Tested before the child number is looked up, because getChildNo may have to walk a long list
    // of siblings.
    if (!filter.empty() && filter != moveText)
        return;
    if (childNo == CHILD_NO_UNKNOWN)
        childNo = getChildNo(index);
    out << std::setw(3) << childNo << ' ' << std::setw(8) << index << ' ' << std::setw(8) << start.userData
        << ' ' << std::setw(8) << (hasEnd ? end.userData : 0) << ' ' << moveText << " a:" << std::setw(6)
        << start.alpha << " b:" << std::setw(6) << start.beta << " p:" << std::setw(2) << int(start.ply)
        << " d:" << std::setw(2) << start.depth;
    if (hasEnd) {
        // Tells whether the score is exact, a lower bound or an upper bound, seen from the side to
        // move in this node.
        const char* type = end.scoreType == 1   ? "= "
                           : end.scoreType == 2 ? ">="
                           : end.scoreType == 3 ? "<="
                                                : "  ";
        // The number of nodes below this one: each takes two records, so a node from 3 to 8 has (8
        // - 3 - 1) / 2 = 2. The start is derived anew since index may name the end record.
        const int64_t startIndex = nodeStart(index, e);
        out << " s:" << type << std::setw(6) << end.score << " e:" << std::setw(6) << end.evalScore
            << " sub:" << (int64_t(start.endIndex) - startIndex - 1) / 2;
    }
    out << '\n';
}

void TreeLoggerReader::printBestChildren(const std::vector<int64_t>& children, const std::string& filter) {
    // A child is printed each time it becomes the new best, so the output shows how the choice
    // developed. With -1 as first depth, the first child that qualifies is taken whatever its
    // score.
    int best = INT_MIN;
    int bestDepth = -1;
    TreeLoggerEntry start, end, start2, end2;
    for (size_t i = 0; i < children.size(); i++) {
        if (!readNodeEntries(children[i], start, end))
            continue;
        const Move m = TreeLoggerEntry::decodeMove(start.move);
        // A child's lower bound is an upper bound for the parent, which cannot establish a new
        // best. Searches at the same ply have no move to offer.
        if (end.scoreType == 2 || (m.from == 1 && m.to == 1))
            continue;
        const int score = end.score;
        const int depth = start.depth;
        if (end.scoreType == 1) {
            if (start.beta < score)
                continue;
            // Child scores are from the opponent's side and are negated for the comparison. A
            // deeper search replaces the best even with a worse score; at equal depth the score
            // must be strictly better.
            if (!(depth > bestDepth || (depth == bestDepth && -score > best)))
                continue;
        } else {
            if (depth < bestDepth || (depth == bestDepth && -score <= best))
                continue;
            if (end.scoreType == 3) {
                // An upper bound that a later search of the same move bettered or refuted.
                bool passed = false;
                for (size_t j = i + 1; j < children.size(); j++) {
                    // Only directly following searches of the same move count. A different move or
                    // an unfinished search ends the look ahead.
                    if (!readNodeEntries(children[j], start2, end2) || start2.move != start.move)
                        break;
                    if (end2.scoreType == 2) {
                        passed = true;
                        break;
                    }
                    if (end2.scoreType == 1) {
                        // The later exact score is worse for the parent than this bound promised.
                        // With a bound of <= -50 the parent hoped for at least 50; an exact -30
                        // gives it only 30, so this entry is left out.
                        passed = score < end2.score;
                        break;
                    }
                }
                if (passed)
                    continue;
            }
        }
        printNodeInfo(children[i], int(i), filter);
        // Updated even when the filter kept the line from being printed. The filter narrows the
        // output but does not change which children count as best.
        best = -score;
        bestDepth = depth;
    }
}

bool TreeLoggerReader::isMove(const std::string& cmd) {
    if (cmd.size() != 4)
        return false;
    const std::string s = toLowerCase(cmd);
    return s[0] >= 'a' && s[0] <= 'h' && s[1] >= '1' && s[1] <= '8' && s[2] >= 'a' && s[2] <= 'h' &&
           s[3] >= '1' && s[3] <= '8';
}

int TreeLoggerReader::getArg(const std::string& cmd, int defVal) {
    // Falls back to defVal both without an argument and when it cannot be parsed: with default 1,
    // "u 3" gives 3 and "u x" gives 1.
    const size_t blank = cmd.find(' ');
    int value;
    if (blank != std::string::npos && parseNumber(cmd.substr(blank + 1), value))
        return value;
    return defVal;
}

std::vector<int> TreeLoggerReader::getArgs(const std::string& cmd, int defVal) {
    std::vector<std::string> words;
    splitWords(cmd, words);
    std::vector<int> ret;
    for (size_t i = 1; i < words.size(); i++) {
        int value;
        // One word that is not a number discards the whole list, including the numbers before it.
        // The result is never empty.
        if (!parseNumber(words[i], value))
            return {defVal};
        ret.push_back(value);
    }
    if (ret.empty())
        ret.push_back(defVal);
    return ret;
}

uint64_t TreeLoggerReader::getHashKey(const std::string& cmd, uint64_t defKey) {
    const size_t blank = cmd.find(' ');
    if (blank == std::string::npos)
        return defKey;
    std::string s = trimSpaces(cmd.substr(blank + 1));
    if (s.rfind("0x", 0) == 0)
        s = s.substr(2);
    uint64_t key = 0;
    size_t digits = 0;
    // Reads hex digits up to the first other character, so "1f" gives 1 * 16 + 15 = 31.
    for (; digits < s.size(); digits++) {
        const char c = char(std::tolower(static_cast<unsigned char>(s[digits])));
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0)
            break;
        // Reached only when a 17th hex digit follows. Leading zeros count as digits.
        if (digits == 16)
            return defKey;  // more than 64 bits
        key = key << 4 | uint64_t(d);
    }
    return digits > 0 ? key : defKey;
}

std::string TreeLoggerReader::getArgStr(const std::string& cmd, const std::string& defVal) {
    const size_t blank = cmd.find(' ');
    return blank == std::string::npos ? defVal : cmd.substr(blank + 1);
}

void TreeLoggerReader::browseTreeLog(std::istream& in) {
    // -1 is the root above all positions. The display is repeated only after commands that set
    // display again.
    int64_t current = -1;
    std::string prevCmd;
    bool display = true;
    std::vector<int64_t> children;
    std::vector<Move> moves;
    // Prints the moves vector as it stands, so getMoveSequence must have been called for the
    // current node first.
    auto printMoves = [&] {
        for (const Move& m : moves)
            out << ' ' << moveToString(m);
        out << '\n';
    };
    while (true) {
        if (display) {
            if (current < 0) {
                out << std::setw(8) << current << " entries:" << numEntries << '\n';
            } else {
                const int64_t posIdx = getMoveSequence(current, moves);
                if (current != posIdx) {
                    printNodeInfo(posIdx);
                    printMoves();
                }
                printNodeInfo(current);
                const Position pos = getPosition(current);
                out << TextIO::boardDiagram(pos) << TextIO::writeFen(pos) << '\n'
                    << std::hex << std::setfill('0') << std::setw(16) << pos.hashKeyWithClock() << std::dec
                    << std::setfill(' ') << '\n';
                if (current != posIdx) {
                    getChildren(current, children);
                    for (size_t i = 0; i < children.size(); i++)
                        printNodeInfo(children[i], int(i));
                }
            }
        }
        out << "Command:";
        // Output is only collected until now; without this the prompt would not appear before the
        // program waits for input.
        flushOutput();
        std::string cmd;
        if (!std::getline(in, cmd))
            break;
        // An empty line repeats the last command, which makes stepping with "u" or "d" quick. If
        // there was none, cmd stays empty, cmd[0] is the null character, no letter matches, and
        // the last branch shows the current node again.
        if (cmd.empty())
            cmd = prevCmd;
        display = false;
        if (!cmd.empty() && cmd[0] == 'q') {
            break;
        } else if (!cmd.empty() && cmd[0] == '?') {
            out << helpText;
        } else if (isMove(cmd)) {
            if (current >= 0) {
                getChildren(current, children);
                std::vector<int64_t> found;
                TreeLoggerEntry e;
                for (int64_t c : children) {
                    readEntry(c, e);
                    if (moveToString(TreeLoggerEntry::decodeMove(e.move)) == cmd)
                        found.push_back(c);
                }
                if (found.size() == 1) {
                    current = found[0];
                    display = true;
                } else if (found.size() > 1) {
                    out << "Ambiguous move\n";
                    for (int64_t c : found)
                        printNodeInfo(c);
                } else {
                    out << "No such move\n";
                }
            }
        } else if (cmd[0] == 'u') {
            const int levels = getArg(cmd, 1);
            // Stops at the root, however many levels were asked for.
            for (int i = 0; i < levels && current >= 0; i++)
                current = getParentIndex(current);
            // Tested before the plain "l", which would match as well.
            display = true;
        } else if (cmd.rfind("lp", 0) == 0) {
            const std::vector<int> args = getArgs(cmd, 0);
            // Exactly two numbers are needed. A list that could not be parsed has one element, so
            // nothing is printed then.
            if (args.size() == 2) {
                std::vector<int64_t> positions;
                getChildren(-1, positions);
                for (size_t i = 0; i < positions.size(); i++) {
                    PositionInfo info;
                    readPosition(positions[i], info);
                    if (info.threadNo != args[0] || int64_t(info.requestIndex) != args[1])
                        continue;
                    printNodeInfo(positions[i], int(i));
                    getChildren(positions[i], children);
                    for (size_t j = 0; j < children.size(); j++)
                        printNodeInfo(children[j], int(j));
                }
            }
        } else if (cmd[0] == 'l') {
            const std::string filter = getArgStr(cmd, "");
            getChildren(current, children);
            // At the root the children are positions, which have neither moves nor scores, so "lb"
            // and a filter act like a plain "l" there.
            if (current < 0) {
                for (size_t i = 0; i < children.size(); i++)
                    printNodeInfo(children[i], int(i));
            } else if (cmd.size() > 1 && cmd[1] == 'b') {
                printBestChildren(children, filter);
            } else {
                for (size_t i = 0; i < children.size(); i++)
                    printNodeInfo(children[i], int(i), filter);
            }
        } else if (cmd[0] == 'n') {
            if (current >= 0) {
                std::vector<int64_t> nodes;
                getNodeSequence(current, nodes);
                for (int64_t n : nodes)
                    printNodeInfo(n);
            }
        } else if (cmd[0] == 'd') {
            // The numbers form a path: "d 0 2" goes to child 0 and then to its child 2. The first
            // number out of range ends the walk, and the steps already taken are kept.
            for (int n : getArgs(cmd, 0)) {
                getChildren(current, children);
                if (n < 0 || size_t(n) >= children.size())
                    break;
                current = children[size_t(n)];
            }
            display = true;
        } else if (cmd[0] == 'p') {
            if (current >= 0) {
                getMoveSequence(current, moves);
                printMoves();
            }
        } else if (cmd[0] == 'h') {
            const bool before = cmd.rfind("hp", 0) == 0;
            // The root has no board to hash, so all bits set serves as its default key.
            const uint64_t defKey = current < 0 ? ~uint64_t(0) : getPosition(current).hashKeyWithClock();
            const uint64_t key = getHashKey(cmd, defKey);
            std::vector<int64_t> nodes;
            // The bound includes the record at current. For "hp" a node counts only if its end
            // record lies within it, so a node still open at this point is not listed.
            getNodesForHashKey(key, nodes, before ? current + 1 : int64_t(numEntries));
            for (int64_t n : nodes)
                printNodeInfo(n);
        } else {
            int64_t value;
            // -1 returns to the root. A number out of range leaves the current node unchanged and
            // just shows it again.
            if (parseNumber(cmd, value) && value >= -1 && value < int64_t(numEntries))
                current = value;
            display = true;
        }
        prevCmd = cmd;
    }
}

bool TreeLoggerReader::main(const std::string& fileName) { return main(fileName, std::cin, std::cout); }

bool TreeLoggerReader::main(const std::string& fileName, std::istream& in, std::ostream& out, Limits limits) {
    try {
        // Lives inside the try block, so its destructor runs before the handler does. Text still
        // collected therefore appears ahead of the error message, and the file is closed.
        TreeLoggerReader reader(out, limits);
        reader.open(fileName);
        reader.browseTreeLog(in);
        reader.close();
    } catch (const std::exception& e) {
        Output::writeLine(out, std::string("Error: ") + e.what());
        return false;
    }
    return true;
}
