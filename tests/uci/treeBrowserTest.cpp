// The "tree FILE" browser of the built program, typed at through a pipe and once in a
// terminal under tmux.
#include "tempDir.hpp"
#include "treeLogTestUtil.hpp"
#include "uciHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using testutil::TempDir;
using testutil::TreeLogFixture;
using ucitest::EngineProcess;

namespace {

// The prompt has no line end after it, so the tests read up to this text rather than line by line,
// and the expected answers end in it.
const std::string PROMPT = "Command:";

// Compared character for character with the answer to "?", so any change to the program's help
// text has to be made here as well.
const std::string HELP = "  p              - Print move sequence\n"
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

class TreeBrowserTest : public ::testing::Test {
protected:
    // Runs once, before googletest constructs the first fixture object, so the engine tables are
    // set up before fx is built in this process.
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }
    // Both members are made anew for each test, so a log completed in place by one test is not
    // seen by another.
    TempDir dir;
    TreeLogFixture fx;
};

TEST_F(TreeBrowserTest, EveryCommandAsAPersonTypesIt) {
    using F = TreeLogFixture;
    const std::string file = fx.write(dir.file("log"));
    // "h 0x", at most 16 hex digits and the terminator take 21 bytes, so the key fits whole.
    char p2Key[40];
    std::snprintf(p2Key, sizeof(p2Key), "h 0x%llx",
                  static_cast<unsigned long long>(fx.p2.hashKeyWithClock()));

    const std::string atP1 = std::string(F::LINE_P1) + F::shown(fx.p1);
    // A2 is reached by a move printed as "----", and the position expected there is the same posA
    // as at A.
    const std::string atA2 = std::string(F::LINE_P1) + " e5d6 ----\n" + F::LINE_A2 + F::shown(fx.posA);
    // The order matters, because each command starts from the node the earlier ones left. A
    // refused move such as "e1g1" or "E5D6" leaves the node alone, so "e5d6" still starts from P1.
    // "u 2" goes from A1 over A to P1; the repeat goes up to -1 and stops there. "d 0 0 1" then
    // goes from -1 to P1, A and A2. With 19 entries the last record is 18, so "99" is past the
    // end.
    const std::vector<std::pair<std::string, std::string>> session = {
        {"?", HELP},
        {"l", std::string(F::LINE_P1) + F::LINE_P2},
        {"0", atP1},
        {"l", std::string(F::LINE_A) + F::LINE_B + F::LINE_B2 + F::LINE_C},
        // The upper bound of e1g1 gives way to its exact score on the second search.
        {"lb", std::string(F::LINE_A) + F::LINE_B2},
        {"l e1g1", std::string(F::LINE_B) + F::LINE_B2},
        {"e1g1", std::string("Ambiguous move\n") + F::LINE_B + F::LINE_B2},
        {"E5D6", "No such move\n"},
        {"e5d6",
         std::string(F::LINE_P1) + " e5d6\n" + F::LINE_A + F::shown(fx.posA) + F::LINE_A1 + F::LINE_A2},
        {"lb", F::LINE_A1},
        {"d 0", std::string(F::LINE_P1) + " e5d6 c7d6\n" + F::LINE_A1 + F::shown(fx.posA1)},
        {"p", " e5d6 c7d6\n"},
        {"n", std::string(F::LINE_P1) + F::LINE_A + F::LINE_A1},
        {"h", F::LINE_A1},
        {"u 2", atP1},
        {"", "      -1 entries:19\n"},  // "u 2" once more
        {"d 0 0 1", atA2},
        {"hp", ""},
        {"h", std::string(F::LINE_A) + F::LINE_A2},
        {p2Key, F::LINE_P2},
        {"lp 1 9", std::string(F::LINE_P2) + F::LINE_D},
        {"lp 3 77", std::string(F::LINE_P1) + F::LINE_A + F::LINE_B + F::LINE_B2 + F::LINE_C},
        {"99", atA2},  // beyond the last record: the same node again
        {"18", std::string(F::LINE_P2) + " e8d7\n" + F::LINE_D + F::shown(fx.posD)},
        {"u", std::string(F::LINE_P2) + F::shown(fx.p2)},
    };

    EngineProcess e({"tree", file});
    // The two "Computing" lines are expected because the writer's log is still without its forward
    // pointers when the program opens it.
    EXPECT_EQ(e.readText(PROMPT),
              "Computing forward pointers...\nComputing forward pointers... done\n      -1 entries:19\n" +
                  PROMPT);
    for (const auto& [cmd, answer] : session) {
        e.send(cmd);
        EXPECT_EQ(e.readText(PROMPT), answer + PROMPT) << "after \"" << cmd << "\"";
    }
    // The help lists only "q", but the whole word has to end the mode too.
    e.send("quit");
    EXPECT_EQ(e.readText(PROMPT), "");  // nothing more: the mode has ended
    EXPECT_EQ(e.waitExit(), 0);
}

// An empty line repeats the previous command, as after "u 2" in the session above. Here there is
// none yet, so the current node is shown again.
TEST_F(TreeBrowserTest, FirstEmptyCommandRedisplaysAndDAloneTakesTheFirstChild) {
    const std::string file = fx.write(dir.file("log"));
    EngineProcess e({"tree", file});
    e.readText(PROMPT);
    e.send("");
    EXPECT_EQ(e.readText(PROMPT), "      -1 entries:19\n" + PROMPT);
    e.send("h");  // at -1: the key with all bits set, which nothing has
    EXPECT_EQ(e.readText(PROMPT), PROMPT);
    e.send("d");
    EXPECT_EQ(e.readText(PROMPT), TreeLogFixture::LINE_P1 + TreeLogFixture::shown(fx.p1) + PROMPT);
    e.send("h");  // P1's key: its own record
    EXPECT_EQ(e.readText(PROMPT), TreeLogFixture::LINE_P1 + PROMPT);
    e.send("q");
    EXPECT_EQ(e.waitExit(), 0);
}

TEST_F(TreeBrowserTest, EndOfInputEndsTheMode) {
    const std::string file = fx.write(dir.file("log"));
    EngineProcess e({"tree", file});
    e.readText(PROMPT);
    // No quit command follows this one, yet the mode has to end with status 0. Reading up to the
    // prompt first makes sure "u" was answered.
    e.send("u");
    e.readText(PROMPT);
    EXPECT_EQ(e.waitExit(), 0);
}

TEST_F(TreeBrowserTest, FilesThatCannotBeOpenedEndTheModeWithTheReason) {
    const std::string missing = dir.file("none");
    {
        EngineProcess e({"tree", missing});
        // No prompt appears when the file cannot be opened, so the read stops at the end of the
        // error line instead.
        EXPECT_EQ(e.readText("\n"),
                  "Error: cannot open " + missing + " for reading and writing: No such file or directory\n");
        EXPECT_EQ(e.waitExit(), 1);
    }
    EngineProcess e({"tree", dir.path()});
    EXPECT_EQ(e.readText("\n"),
              "Error: cannot open " + dir.path() + " for reading and writing: Is a directory\n");
    EXPECT_EQ(e.waitExit(), 1);
}

// Files that are no log, or a broken one, are left byte for byte as they were, and the
// mode then ends with a non-zero exit status; a log is completed in place, once.
TEST_F(TreeBrowserTest, FilesLeftAsTheyWereUnlessALogAndTheExitStatus) {
    using testutil::readFile;
    using testutil::writeFile;
    constexpr size_t SZ = 22;
    const std::vector<uint8_t> log = readFile(fx.write(dir.file("writer")));
    // The byte offsets below rely on 22-byte records, so a log of another size stops the test
    // before it indexes outside the vector.
    ASSERT_EQ(log.size(), TreeLogFixture::NUM_RECORDS * SZ);
    // Builds the expected completed file by hand: each pointer is four bytes, lowest first,
    // starting at byte 1 of its record. For record 5 that is bytes 111 to 114, and a value of 258
    // would be stored as 2, 1, 0, 0.
    std::vector<uint8_t> done = log;
    for (auto [index, value] : TreeLogFixture::pointers())
        for (int b = 0; b < 4; b++)
            done[size_t(index) * SZ + 1 + size_t(b)] = uint8_t(value >> (8 * b));
    done[0] = 1;
    // A node end that names a position's second record as its start.
    std::vector<uint8_t> endAtPosition = log;
    // Byte 5 * 22 + 1 = 111 is the low byte of record 5's pointer. The expected error names record
    // 1, where the pointer leads, not record 5, which holds it.
    endAtPosition[5 * SZ + 1] = 1;
    // A completed log whose first pointer leads to a node.
    std::vector<uint8_t> chainToNode = done;
    // Changes the low byte of record 0's pointer. The file counts as completed, so it opens
    // normally and the first prompt appears; the error comes only when "l" follows the chain to
    // record 3.
    chainToNode[1] = 3;

    // Expected only for the writer's log. The completed one must open without these lines, which
    // shows that the work is done once.
    const std::string start = "Computing forward pointers...\nComputing forward pointers... done\n";
    const std::string top = "      -1 entries:19\n" + PROMPT;
    const std::string listed = std::string(TreeLogFixture::LINE_P1) + TreeLogFixture::LINE_P2 + PROMPT;
    struct Case {
        const char* what;
        bool exists;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> after;  // the file when the mode has ended
        std::string shown;           // the output before the error line, if any
        std::string error;           // the error line after "Error: " ('@' for the file name)
        int status;
    };
    // An empty "shown" means the file is refused before anything else is printed. The 22,000 zero
    // bytes make exactly 1000 records, so it is their content that fails and not the length.
    const Case cases[] = {
        {"missing", false, {}, {}, "", "cannot open @ for reading and writing: No such file or directory", 1},
        {"empty", true, {}, {}, "", "record 0 lies outside the file (0 records)", 1},
        {"22,000 zero bytes", true, std::vector<uint8_t>(22000, 0), std::vector<uint8_t>(22000, 0), "",
         "broken log at record 0: entry.nextIndex > index (positions follow each other)", 1},
        {"a node end at a position", true, endAtPosition, endAtPosition, "",
         "broken log at record 1: a pointer goes to a POSITION_INCOMPLETE, POSITION_PART0 or NODE_START "
         "record",
         1},
        {"a broken chain of positions", true, chainToNode, chainToNode, top,
         "broken log at record 3: entry.type == EntryType::POSITION_PART0 (the chain of positions)", 1},
        {"the writer's log", true, log, done, start + top + listed, "", 0},
        {"the completed log", true, done, done, top + listed, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.file("case");
        // All cases share one file name, so what the previous case left must go first. Removing a
        // file that does not exist is no error.
        std::filesystem::remove(file);
        if (c.exists)
            writeFile(file, c.bytes);
        EngineProcess e({"tree", file});
        // Both commands are sent without waiting for a prompt, since several cases end without
        // ever showing one.
        e.send("l");
        e.send("q");
        const int status = e.waitExit();
        std::string out;
        // Puts the line ends back and adds the unfinished last line, so that a final prompt
        // without a line end is compared too.
        for (const std::string& l : e.allLines)
            out += l + "\n";
        out += e.pendingText();
        std::string error = c.error;
        // The path is known only at run time, so it replaces the '@' here. Errors without one, and
        // the empty error of a successful case, stay as they are.
        if (const size_t at = error.find('@'); at != std::string::npos)
            error.replace(at, 1, file);
        EXPECT_EQ(out, c.shown + (error.empty() ? "" : "Error: " + error + "\n"));
        EXPECT_EQ(status, c.status);
        // Opening for reading and writing must not create the missing file.
        EXPECT_EQ(std::filesystem::exists(file), c.exists);
        if (c.exists) {
            EXPECT_TRUE(readFile(file) == c.after) << "the file has changed";
        }
    }
}

TEST_F(TreeBrowserTest, OtherArgumentCountsRunTheUciEngine) {
    const std::string file = fx.write(dir.file("log"));
    // The browser needs exactly one file after "tree" in lower case; with anything else the
    // program has to answer "uci" like the engine.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"tree"}, std::vector<std::string>{"tree", file, file},
          std::vector<std::string>{"TREE", file}}) {
        EngineProcess e(args);
        e.send("uci");
        const auto lines = e.readUntil("uciok");
        // Fatal, because back() on an empty vector is undefined.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "uciok");
        e.send("quit");
        EXPECT_EQ(e.waitExit(), 0);
    }
}

// ---------------------------------------------------------------------------------------
// In a terminal: the prompt stands without a line end and waits for the typed command.

std::string run(const std::string& cmd) {
    // Collects the command's standard output. The exit status is dropped, so a command that fails
    // without output gives the same empty string as one that could not be started.
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, n);
    pclose(f);
    return out;
}

TEST_F(TreeBrowserTest, UnderTmux) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tmux is not installed";
    const std::string file = fx.write(dir.file("log"));
    // The process id in the socket name gives each test run its own tmux server, and /dev/null as
    // configuration keeps the user's settings from changing the result.
    const std::string tmux = "tmux -f /dev/null -L olvar-tree-" + std::to_string(getpid()) + " ";
    ASSERT_EQ(std::system((tmux + "new-session -d -s t -x 120 -y 60 '" + std::string(OLVAR_PROGRAM_PATH) +
                           " tree " + file + "'")
                              .c_str()),
              0);
    auto screen = [&] { return run(tmux + "capture-pane -p -t t 2>/dev/null"); };
    // Waits until the screen holds the text, which ends in the prompt, and the cursor
    // stands right after it: the output may still be arriving when the text is first seen.
    auto waitFor = [&](const std::string& text) {
        // Up to 600 tries 50 ms apart, so at least 30 seconds before giving up.
        for (int i = 0; i < 600; i++) {
            const std::string s = screen();
            // Finds the first occurrence only. A text that already stood higher up on the screen
            // would never match the cursor, so callers must pass one that appears once.
            const size_t at = s.find(text);
            if (at != std::string::npos) {
                // Row and column count from 0, as tmux does. If the two "Computing" lines and the
                // "-1" line stand above "Command:", three line ends precede the end of the text,
                // and the cursor must be at "8,3".
                const size_t row = std::count(s.begin(), s.begin() + at + text.size(), '\n');
                const size_t lineStart = s.rfind('\n', at + text.size() - 1);
                const size_t col = at + text.size() - (lineStart == std::string::npos ? 0 : lineStart + 1);
                const std::string cursor =
                    run(tmux + "display -p -t t '#{cursor_x},#{cursor_y}' 2>/dev/null");
                if (cursor == std::to_string(col) + "," + std::to_string(row) + "\n")
                    return s;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Not fatal, so the caller still gets the last screen and can print it with its own
        // checks.
        ADD_FAILURE() << "no prompt after the text, or the cursor is not after it";
        return screen();
    };
    std::string s = waitFor("      -1 entries:19\nCommand:");
    EXPECT_NE(s.find("      -1 entries:19\nCommand:"), std::string::npos) << s;
    // From -1 this goes to P1 and then to A, whose display ends with its children, so A2's line
    // stands right above the prompt.
    std::system((tmux + "send-keys -t t 'd 0 0' Enter").c_str());
    s = waitFor(std::string(TreeLogFixture::LINE_A2) + "Command:");
    EXPECT_NE(s.find(TextIO::writeFen(fx.posA) + "\n"), std::string::npos) << s;
    EXPECT_NE(s.find(std::string(TreeLogFixture::LINE_A2) + "Command:"), std::string::npos) << s;
    std::system((tmux + "send-keys -t t q Enter").c_str());
    bool ended = false;
    for (int i = 0; i < 600 && !ended; i++) {
        // The program is the session's only command, so the session disappears when the program
        // ends and has-session then fails.
        ended = std::system((tmux + "has-session -t t 2>/dev/null").c_str()) != 0;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ended) << screen();
    // Clears away the server if the program is still running; if it has already gone, the error
    // message is discarded.
    std::system((tmux + "kill-server 2>/dev/null").c_str());
}

}  // namespace
