#pragma once
// A small search-tree log written through the writer, with the positions of its nodes,
// for the reader and browser tests.
//
// Records (index: content):
//   0-2   position P1 (thread 3, request 77, small value 5, owner value 123456)
//   3     A  e5d6 (ep)  parent 0    ... 8 its end, exact 30
//   4     A1 c7d6       parent 3    ... 5 its end, exact -30
//   6     A2 ----       parent 3    ... 7 its end, exact 25 (a search at A's ply)
//   9     B  e1g1       parent 0    ... 10 its end, upper bound -40
//   11    B' e1g1       parent 0    ... 12 its end, exact -35 (B searched again)
//   13    C  null move  parent 0    ... 14 its end, exact 20
//   15-17 position P2, black in check (thread 1, request 9, small value 200, owner value 7)
//   18    D  e8d7       parent 15, no end (the search was stopped)
#include "position.hpp"
#include "textio.hpp"
#include "treeLogger.hpp"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testutil {

struct TreeLogFixture {
    static constexpr const char* P1_FEN = "r3k2r/ppp2ppp/2n5/3pP3/8/8/PPP2PPP/R3K2R w KQkq d6 0 12";
    static constexpr const char* P2_FEN = "4k3/8/8/8/8/8/4R3/R3K3 b Q - 7 40";
    static constexpr int NUM_RECORDS = 19;

    // The positions at the nodes.
    Position p1, p2, posA, posA1, posB, posC, posD;

    static Position after(Position pos, const char* uci) {
        UndoInfo ui;
        pos.makeMove(TextIO::parseUciMove(uci), ui);
        return pos;
    }

    TreeLogFixture() {
        p1 = TextIO::parseFen(P1_FEN);
        p2 = TextIO::parseFen(P2_FEN);
        posA = after(p1, "e5d6");
        posA1 = after(posA, "c7d6");
        posB = after(p1, "e1g1");
        posC = p1;
        posC.setWhiteMove(false);
        posC.setEpSquare(-1);
        posD = after(p2, "e8d7");
    }

    // Writes the log to baseName + ".0"; returns that file name.
    std::string write(const std::string& baseName) const {
        TreeLoggerWriter w;
        std::atomic<int64_t> owner{123456};
        w.open(baseName, &owner, 0);
        auto mv = [](const char* uci) { return TextIO::parseUciMove(uci); };
        w.logPosition(p1, 3, 77, 5);
        const uint64_t a = w.logNodeStart(0, mv("e5d6"), -50, 50, 1, 3, 11);
        const uint64_t a1 = w.logNodeStart(a, mv("c7d6"), -50, 50, 2, 2, 21);
        w.logNodeEnd(a1, -30, 1, -12, posA1.hashKeyWithClock(), 22);
        const uint64_t a2 = w.logNodeStart(a, Move(1, 1, Piece::EMPTY), -50, 50, 1, 1, 31);
        w.logNodeEnd(a2, 25, 1, 15, posA.hashKeyWithClock(), 32);
        w.logNodeEnd(a, 30, 1, 15, posA.hashKeyWithClock(), 12);
        const uint64_t b = w.logNodeStart(0, mv("e1g1"), -50, 50, 1, 3, 41);
        w.logNodeEnd(b, -40, 3, -5, posB.hashKeyWithClock(), 42);
        const uint64_t b2 = w.logNodeStart(0, mv("e1g1"), -50, 50, 1, 3, 51);
        w.logNodeEnd(b2, -35, 1, -5, posB.hashKeyWithClock(), 52);
        const uint64_t c = w.logNodeStart(0, Move(), -50, 50, 1, 2, 61);
        w.logNodeEnd(c, 20, 1, 8, posC.hashKeyWithClock(), 62);
        owner = 7;
        const uint64_t p = w.logPosition(p2, 1, 9, 200);
        w.logNodeStart(p, mv("e8d7"), -100, 100, 1, 1, 71);
        w.close();
        return baseName + ".0";
    }

    // The forward pointers the reader fills in: (record index, value).
    static std::vector<std::pair<int, uint32_t>> pointers() {
        return {{0, 15}, {3, 8}, {4, 5}, {6, 7}, {9, 10}, {11, 12}, {13, 14}};
    }

    // The browser's lines for each record, child number included.
    static constexpr const char* LINE_P1 =
        "  0        0 3       77  5   123456 r3k2r/ppp2ppp/2n5/3pP3/8/8/PPP2PPP/R3K2R w KQkq d6 0 12\n";
    static constexpr const char* LINE_P2 =
        "  1       15 1        9 200        7 4k3/8/8/8/8/8/4R3/R3K3 b Q - 7 40\n";
    static constexpr const char* LINE_A =
        "  0        3       11       12 e5d6 a:   -50 b:    50 p: 1 d: 3 s:=     30 e:    15 sub:2\n";
    static constexpr const char* LINE_A1 =
        "  0        4       21       22 c7d6 a:   -50 b:    50 p: 2 d: 2 s:=    -30 e:   -12 sub:0\n";
    static constexpr const char* LINE_A2 =
        "  1        6       31       32 ---- a:   -50 b:    50 p: 1 d: 1 s:=     25 e:    15 sub:0\n";
    static constexpr const char* LINE_B =
        "  1        9       41       42 e1g1 a:   -50 b:    50 p: 1 d: 3 s:<=   -40 e:    -5 sub:0\n";
    static constexpr const char* LINE_B2 =
        "  2       11       51       52 e1g1 a:   -50 b:    50 p: 1 d: 3 s:=    -35 e:    -5 sub:0\n";
    static constexpr const char* LINE_C =
        "  3       13       61       62 null a:   -50 b:    50 p: 1 d: 2 s:=     20 e:     8 sub:0\n";
    static constexpr const char* LINE_D = "  0       18       71        0 e8d7 a:  -100 b:   100 p: 1 d: 1\n";

    // What the browser shows for a position: board, FEN and key.
    static std::string shown(const Position& pos) {
        char key[17];
        std::snprintf(key, sizeof(key), "%016llx", static_cast<unsigned long long>(pos.hashKeyWithClock()));
        return TextIO::boardDiagram(pos) + TextIO::writeFen(pos) + "\n" + key + "\n";
    }
};

}  // namespace testutil
