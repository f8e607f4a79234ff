// Every position of the gnuchess-book that Debian's polyglot dumps, read through
// BookFile and compared with the dump: the same moves, weights of the same shares.
#include "book.hpp"

#include "computerPlayer.hpp"
#include "parameters.hpp"
#include "polyglotDump.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

namespace pd = polyglotdump;

TEST(RealBookDumpTest, EveryDumpedPositionAgrees) {
    if (!pd::haveProgram())
        GTEST_SKIP() << "missing " << pd::PROGRAM << " (Debian package polyglot)";
    if (access(pd::GNUCHESS_BOOK, R_OK) != 0)
        GTEST_SKIP() << "missing " << pd::GNUCHESS_BOOK << " (Debian package gnuchess-book)";
    ComputerPlayer::initEngine();
    UciParams::bookFile->setFromText(pd::GNUCHESS_BOOK);
    Book book(false);
    size_t compared = 0, failed = 0;
    for (bool white : {true, false}) {
        for (const auto& [key, d] : pd::dumpedPositions(pd::dump(pd::GNUCHESS_BOOK, white))) {
            const ::testing::AssertionResult same = pd::sameAsDump(book, d.pos, d.moves);
            compared++;
            if (!same && ++failed <= 20)
                ADD_FAILURE() << same.message();
        }
    }
    UciParams::bookFile->setFromText("");
    EXPECT_EQ(failed, 0u);
    EXPECT_GT(compared, 100000u);
    std::printf("%zu positions compared\n", compared);
}

}  // namespace
