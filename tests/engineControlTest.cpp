// Engine control: the "info" line texts, move text and option changes.
#include "computerPlayer.hpp"
#include "engineControl.hpp"
#include "lineCapture.hpp"
#include "moveGen.hpp"
#include "parameters.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

class EngineControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }

    static Move uci(const std::string& s) { return TextIO::parseUciMove(s); }
    static std::vector<Move> moves(const std::vector<std::string>& texts) {
        std::vector<Move> ret;
        for (const auto& t : texts)
            ret.push_back(uci(t));
        return ret;
    }
};

TEST_F(EngineControlTest, MoveToString) {
    EXPECT_EQ(EngineControl::moveToString(Move()), "0000");
    EXPECT_EQ(EngineControl::moveToString(Move(E1, G1, Piece::EMPTY)), "e1g1");
    EXPECT_EQ(EngineControl::moveToString(Move(A1 + 48, A8, Piece::WKNIGHT)), "a7a8n");
    EXPECT_EQ(EngineControl::moveToString(Move(H1 + 8, H1, Piece::BQUEEN)), "h2h1q");
    EXPECT_EQ(EngineControl::moveToString(Move(H1 + 8, G1, Piece::BROOK)), "h2g1r");
    EXPECT_EQ(EngineControl::moveToString(Move(B1 + 48, B8, Piece::WBISHOP)), "b7b8b");
}

TEST_F(EngineControlTest, InfoLines) {
    LineCapture os;
    EngineControl::SearchListener l(os);
    const std::vector<Move> pv = moves({"e2e4", "e7e5", "g1f3"});
    l.notifyDepth(7);
    l.notifyCurrMove(uci("g1f3"), 3);
    l.notifyPV(12, 35, 1530, 2000000, 1307189, false, false, false, pv, -1, 0);
    l.notifyPV(12, 35, 1530, 2000000, 1307189, false, true, true, pv, -1, 0);
    l.notifyPV(12, 35, 1530, 2000000, 1307189, false, false, true, pv, 0, 0);
    l.notifyPV(9, 3, 10, 7, 700, true, false, false, moves({"a7a8n"}), 2, 12);
    l.notifyPV(9, -2, 10, 7, 700, true, true, false, {}, -1, 0);
    l.notifyPV(30, -31999, 2147483647, 5000000000ULL, 2147483647, false, false, false, pv, -1, 18446744073709551615ULL);
    l.notifyStats(1000, 2000, 0, 500);
    l.notifyStats(4294967296ULL + 5, 3, 500, 1);
    const std::vector<std::string> expected = {
        "info depth 7",
        "info currmove g1f3 currmovenumber 3",
        "info depth 12 score cp 35 time 1530 nodes 2000000 nps 1307189 pv e2e4 e7e5 g1f3",
        "info depth 12 score cp 35 upperbound time 1530 nodes 2000000 nps 1307189 pv e2e4 e7e5 g1f3",
        "info depth 12 score cp 35 lowerbound time 1530 nodes 2000000 nps 1307189 multipv 1 pv e2e4 e7e5 g1f3",
        "info depth 9 score mate 3 time 10 nodes 7 nps 700 tbhits 12 multipv 3 pv a7a8n",
        "info depth 9 score mate -2 upperbound time 10 nodes 7 nps 700 pv",
        "info depth 30 score cp -31999 time 2147483647 nodes 5000000000 nps 2147483647 tbhits "
        "18446744073709551615 pv e2e4 e7e5 g1f3",
        "info nodes 1000 nps 2000 time 500",
        "info nodes 4294967301 nps 3 tbhits 500 time 1",
    };
    EXPECT_EQ(os.buf.lines(), expected);
    EXPECT_EQ(os.buf.splitLines(), 0);  // every line went out in one write
}

TEST_F(EngineControlTest, OptionValuesKeepTheirCase) {
    LineCapture os;
    EngineControl ec(os);
    ec.setOption("bookfile", "/Data/Books/Main.BIN", true);
    EXPECT_EQ(UciParams::bookFile->stringValue(), "/Data/Books/Main.BIN");
    ec.setOption("BOOKFILE", "<EMPTY>", true);  // the fixed word in any case
    EXPECT_EQ(UciParams::bookFile->stringValue(), "");
    ec.setOption("uci_opponent", "GM 2700 computer X", true);
    EXPECT_EQ(UciParams::opponent->stringValue(), "GM 2700 computer X");
    ec.setOption("uci_opponent", "<empty>", false);
    EXPECT_EQ(UciParams::opponent->stringValue(), "");
    ec.setOption("ponder", "FALSE", true);
    EXPECT_FALSE(UciParams::ponder->boolValue());
    ec.setOption("Ponder", "True", true);
    EXPECT_TRUE(UciParams::ponder->boolValue());
    ec.setOption("no such option", "1", true);  // ignored
    ec.setOption("multipv", "257", true);       // out of range: ignored
    EXPECT_EQ(UciParams::multiPV->intValue(), 1);
    EXPECT_TRUE(os.buf.lines().empty());
}

TEST_F(EngineControlTest, HashSize) {
    LineCapture os;
    EngineControl ec(os);
    EXPECT_EQ(ec.getTT().entryCount(), uint64_t(1) << 20);  // default 16 MB
    struct Case {
        const char* mb;
        int log2;
    };
    for (const Case c : {Case{"1", 16}, Case{"100", 22}, Case{"64", 22}, Case{"63", 21}, Case{"3", 17}}) {
        ec.setOption("hash", c.mb, true);
        EXPECT_EQ(ec.getTT().entryCount(), uint64_t(1) << c.log2) << c.mb;
    }
    ec.setOption("hash", "16", true);
}

} // namespace
