// Opening-book speed: the one-time build of the built-in book, and lookups, in the
// built-in map and in a Polyglot book file (opened and searched on every lookup).
//
// Usage: bookBench BUILD            time of the first lookup, which builds the built-in book
//        bookBench BOOK_FILE [N]    lookups per second, N rounds over the sample positions
#include "book.hpp"
#include "computerPlayer.hpp"
#include "parameters.hpp"
#include "position.hpp"
#include "textio.hpp"
#include "util/timeUtil.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Positions met by playing book moves from the start, and the first position out of book
// of every such game.
void samplePositions(Book& book, int games, std::vector<Position>& inBook, std::vector<Position>& outOfBook) {
    for (int g = 0; g < games; g++) {
        Position pos = TextIO::parseFen(TextIO::startPosFEN);
        for (int ply = 0; ply < 60; ply++) {
            const Move m = book.getBookMove(pos);
            if (m.isEmpty()) {
                outOfBook.push_back(pos);
                break;
            }
            inBook.push_back(pos);
            UndoInfo ui;
            pos.makeMove(m, ui);
        }
    }
}

double lookupsPerSecond(Book& book, const std::vector<Position>& positions, int rounds, int& found) {
    found = 0;
    const double t0 = monotonicSeconds();
    for (int r = 0; r < rounds; r++)
        for (const Position& p : positions)
            found += !book.getBookMove(p).isEmpty();
    const double t = monotonicSeconds() - t0;
    return double(positions.size()) * rounds / t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bookBench BUILD | bookBench BOOK_FILE [ROUNDS]\n");
        return 2;
    }
    ComputerPlayer::initEngine();
    const Position start = TextIO::parseFen(TextIO::startPosFEN);
    const std::string arg = argv[1];
    if (arg == "BUILD") {
        Book book(true);  // prints the engine's own count and parse time
        const double t0 = monotonicSeconds();
        book.getBookMove(start);
        const double t1 = monotonicSeconds();
        book.getBookMove(start);
        const double t2 = monotonicSeconds();
        std::printf("first lookup (build) %.3f ms, next lookup %.4f ms\n", (t1 - t0) * 1e3, (t2 - t1) * 1e3);
        return 0;
    }

    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    Book book(false);
    Book::setRandomSeed(1);
    std::vector<Position> builtIn, builtInOut;
    samplePositions(book, 200, builtIn, builtInOut);

    UciParams::bookFile->setFromText(arg);
    if (book.getAllBookMoves(start).empty()) {
        std::fprintf(stderr, "%s: no entries for the start position\n", arg.c_str());
        return 1;
    }
    std::vector<Position> inFile, outOfFile;
    samplePositions(book, 200, inFile, outOfFile);
    int found;
    const double fileIn = lookupsPerSecond(book, inFile, rounds, found);
    std::printf("book file, %zu positions in book:     %9.0f lookups/s (%d moves)\n", inFile.size(), fileIn,
                found);
    const double fileOut = lookupsPerSecond(book, outOfFile, rounds, found);
    std::printf("book file, %zu positions out of book: %9.0f lookups/s (%d moves)\n", outOfFile.size(),
                fileOut, found);

    UciParams::bookFile->setFromText("");
    const double mapIn = lookupsPerSecond(book, builtIn, rounds, found);
    std::printf("built-in, %zu positions in book:      %9.0f lookups/s (%d moves)\n", builtIn.size(), mapIn,
                found);
    return 0;
}
