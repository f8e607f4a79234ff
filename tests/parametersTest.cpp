/*
 * Checks the engine's option registry, the parameter kinds behind it and the evaluation tables
 * against literal expectations. Tests that go through Parameters::instance() share one registry
 * for the whole process, so a test that changes an option there has to put it back; the other
 * tests build local parameters or an empty registry from createEmpty(). The option tests look
 * parameters up by name, feed them text with setFromText, then read back the value and count
 * listener calls. The table tests rely on the parameter number stored beside each entry: equal
 * numbers share one value, a negative number stores it negated, and zero marks an entry without a
 * parameter. Mirrored tables are checked as live views of their source.
 */
#include "parameters.hpp"
#include "computerPlayer.hpp"
#include "engineName.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using OT = Parameters::OptionType;

// One expected option. The default is kept as text so that a single table can hold all kinds; the
// test converts it by kind. minValue and maxValue are compared for spin options only, so the zeros
// in the other rows are fillers.
struct OptionCase {
    std::string name;
    OT type;
    std::string defText;  // check: "true"/"false"; spin: number; string: text
    int minValue, maxValue;
};

// The option listing, in order.
const OptionCase optionCases[] = {
    {"UCI_EngineAbout", OT::STRING, "", 0, 0},  {"Hash", OT::SPIN, "16", 1, 524288},
    {"OwnBook", OT::CHECK, "false", 0, 0},      {"BookFile", OT::STRING, "", 0, 0},
    {"Ponder", OT::CHECK, "true", 0, 0},        {"UCI_AnalyseMode", OT::CHECK, "false", 0, 0},
    {"UCI_Opponent", OT::STRING, "", 0, 0},     {"Strength", OT::SPIN, "1000", 0, 1000},
    {"Threads", OT::SPIN, "1", 1, 512},         {"MultiPV", OT::SPIN, "1", 1, 256},
    {"UseNullMove", OT::CHECK, "true", 0, 0},   {"GaviotaTbPath", OT::STRING, "", 0, 0},
    {"GaviotaTbCache", OT::SPIN, "1", 1, 2047}, {"SyzygyPath", OT::STRING, "", 0, 0},
    {"MinProbeDepth", OT::SPIN, "1", 0, 100},   {"Clear Hash", OT::BUTTON, "", 0, 0},
    {"BufferTime", OT::SPIN, "1000", 1, 10000},
};

// Works on its own copy of the argument, so the caller's string stays as it was. The cast to
// unsigned char matters because std::tolower is undefined for negative values other than EOF,
// which a plain char above 127 can be.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Walks the listing and the expected table in step, so a missing, extra or reordered option shows
// up as well as a wrong default or range. Names are listed in lower case, while the parameter
// itself keeps its mixed-case spelling.
TEST(ParametersTest, SeventeenOptionsInOrderWithKindsDefaultsAndRanges) {
    Parameters& pars = Parameters::instance();
    // The stale element shows that listParamNames replaces the contents: if it appended, the size
    // would be 18 instead of 17.
    std::vector<std::string> names{"left over"};
    pars.listParamNames(names);
    // Has to stop the test on a mismatch, because the loop indexes optionCases by the position in
    // names and a longer list would run past its end.
    ASSERT_EQ(names.size(), std::size(optionCases));
    for (size_t i = 0; i < names.size(); i++) {
        const OptionCase& c = optionCases[i];
        EXPECT_EQ(names[i], lower(c.name)) << i;
        auto p = pars.findParam(names[i]);
        // A name that is listed but not found would give a null pointer, so the test ends here
        // before the dereferences below.
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->name, c.name);
        EXPECT_EQ(p->type, c.type) << c.name;
        switch (c.type) {
        case OT::CHECK: {
            auto& cp = static_cast<Parameters::CheckParam&>(*p);
            EXPECT_EQ(cp.defaultValue, c.defText == "true") << c.name;
            break;
        }
        case OT::SPIN: {
            auto& sp = static_cast<Parameters::SpinParam&>(*p);
            // Default text such as "16" becomes 16 here; the range columns are already numbers and
            // are compared directly.
            EXPECT_EQ(sp.defaultValue, std::atoi(c.defText.c_str())) << c.name;
            EXPECT_EQ(sp.minValue, c.minValue) << c.name;
            EXPECT_EQ(sp.maxValue, c.maxValue) << c.name;
            break;
        }
        case OT::STRING: {
            auto& st = static_cast<Parameters::StringParam&>(*p);
            // The about text is built from the engine name, so the table holds no usable default
            // for it. EngineNameAndAboutText checks it instead.
            if (c.name != "UCI_EngineAbout") {
                EXPECT_EQ(st.defaultValue, c.defText) << c.name;
            }
            break;
        }
        // Only the "Clear Hash" button gets here. It has neither a default nor a range, so its
        // name and type are all there is to compare.
        default:
            break;
        }
    }
}

TEST(ParametersTest, EngineNameAndAboutText) {
    // The pointer size selects the expected name: four-byte pointers mean a 32-bit build, which
    // carries a suffix.
    std::string expected = sizeof(void*) == 4 ? "Olvar 1.06 32-bit" : "Olvar 1.06";
    EXPECT_EQ(ComputerPlayer::engineName, expected);
    EXPECT_EQ(engineNameText, expected);
    auto about = Parameters::instance().findParam("UCI_EngineAbout");
    ASSERT_TRUE(about);
    std::string text = about->stringValue();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: 0 means the text begins this way, npos that it does not. The rest of the text is left
    // open.
    EXPECT_EQ(text.rfind(expected + " by Quillo Vardemosk, see ", 0), 0u) << text;
    // The current value and the default must be the same string, so a reader of either one sees
    // the full about text.
    EXPECT_EQ(static_cast<Parameters::StringParam&>(*about).defaultValue, text);
}

// The comparisons are between the returned pointers, so they prove that each spelling leads to the
// same parameter object and not merely to one with an equal name.
TEST(ParametersTest, NamesFoundWithoutRegardToCase) {
    Parameters& pars = Parameters::instance();
    auto a = pars.findParam("Clear Hash");
    ASSERT_TRUE(a);
    EXPECT_EQ(a, pars.findParam("CLEAR HASH"));
    EXPECT_EQ(a, pars.findParam("clear hash"));
    EXPECT_EQ(a->type, OT::BUTTON);
    EXPECT_EQ(pars.findParam("HASH"), pars.findParam("hash"));
    // The UciParams objects must be the very ones in the registry. Otherwise a value set by name
    // would not reach code that reads the parameter through UciParams.
    EXPECT_EQ(pars.findParam("hash"), UciParams::hash);
    EXPECT_EQ(pars.findParam("syzygypath"), UciParams::rtbPath);
    EXPECT_FALSE(pars.findParam("NoSuchOption"));
    // An empty name is an ordinary miss, and the next check shows that inner blanks count: two
    // spaces do not match the single one in "Clear Hash".
    EXPECT_FALSE(pars.findParam(""));
    EXPECT_FALSE(pars.findParam("Clear  Hash"));
    // Fixed tunables and tables are not published.
    EXPECT_FALSE(pars.findParam("PawnValue"));
    // The same name is found in PublishedTableGivesOneOptionPerParameter, where a copy of the
    // table is built with its publish flag set and registered in a separate registry.
    EXPECT_FALSE(pars.findParam("KnightMobility13"));
    // Bytes above 127 are lowered as unsigned characters and simply not found.
    EXPECT_FALSE(pars.findParam("Hash\xC4\xFF"));
}

namespace {
// One call of setFromText on a new parameter. The call count is kept apart from the value because
// the two can differ: a check given "yes" keeps its value but still notifies, while a spin given
// "0" does neither.
struct SetCase {
    OT kind;
    std::string initial;  // value before (check: true/false; spin: number; string: text)
    std::string text;     // given to setFromText
    std::string after;    // value after
    int calls;            // listener calls
};

// Fresh objects per case, so one case cannot leak into the next.
const SetCase setCases[] = {
    // check: lower-cased, only the two words change the value, listeners always run
    {OT::CHECK, "false", "true", "true", 1},
    {OT::CHECK, "false", "TRUE", "true", 1},
    {OT::CHECK, "false", "True", "true", 1},
    {OT::CHECK, "true", "false", "false", 1},
    {OT::CHECK, "true", "FaLsE", "false", 1},
    {OT::CHECK, "true", "yes", "true", 1},
    {OT::CHECK, "false", "1", "false", 1},
    {OT::CHECK, "false", "", "false", 1},
    {OT::CHECK, "true", "true", "true", 1},
    {OT::CHECK, "false", " true", "false", 1},
    // spin (range 1..524288, as Hash): stored and notified only inside the range
    {OT::SPIN, "16", "0", "16", 0},
    {OT::SPIN, "16", "524289", "16", 0},
    {OT::SPIN, "16", "524288", "524288", 1},
    {OT::SPIN, "16", "1", "1", 1},
    {OT::SPIN, "16", "16", "16", 1},
    {OT::SPIN, "16", "abc", "16", 0},
    {OT::SPIN, "16", "", "16", 0},
    {OT::SPIN, "16", "-5", "16", 0},
    {OT::SPIN, "16", "  64", "64", 1},
    {OT::SPIN, "16", "128abc", "128", 1},
    {OT::SPIN, "16", "99999999999", "16", 0},
    {OT::SPIN, "16", "0x10", "16", 0},
    // button: any text, always notified
    {OT::BUTTON, "", "", "", 1},
    {OT::BUTTON, "", "anything at all", "", 1},
    // string: any text taken unchanged
    {OT::STRING, "", "d:\\tables\\syzygy", "d:\\tables\\syzygy", 1},
    {OT::STRING, "x", "", "", 1},
    {OT::STRING, "", "  Mixed Case  ", "  Mixed Case  ", 1},
};
}  // namespace

// Builds the parameter that the row asks for, applies the text once and brings the result back to
// text, so that one pair of comparisons after the switch serves all kinds.
TEST(ParametersTest, SetFromTextPerKind) {
    for (const SetCase& c : setCases) {
        int calls = 0;
        std::string after;
        switch (c.kind) {
        case OT::CHECK: {
            Parameters::CheckParam p("Check", c.initial == "true");
            // Passing false keeps the listener from running at registration, so calls counts only
            // what setFromText triggers. With true each count would be one higher.
            p.addListener([&] { calls++; }, false);
            p.setFromText(c.text);
            after = p.boolValue() ? "true" : "false";
            break;
        }
        case OT::SPIN: {
            Parameters::SpinParam p("Spin", 1, 524288, std::atoi(c.initial.c_str()));
            p.addListener([&] { calls++; }, false);
            // Leading blanks and trailing letters are tolerated: "  64" gives 64 and "128abc"
            // gives 128. "0x10" is not read as hexadecimal, since that would store 16 and notify,
            // yet its row expects no call. "99999999999" must be rejected and not wrapped into the
            // range.
            p.setFromText(c.text);
            after = std::to_string(p.intValue());
            break;
        }
        case OT::BUTTON: {
            Parameters::ButtonParam p("Button");
            p.addListener([&] { calls++; }, false);
            // A button holds no value, so after stays empty and matches the empty column of its
            // rows. The listener count is the real check.
            p.setFromText(c.text);
            break;
        }
        case OT::STRING: {
            Parameters::StringParam p("String", c.initial);
            p.addListener([&] { calls++; }, false);
            p.setFromText(c.text);
            after = p.stringValue();
            break;
        }
        default:
            // FAIL returns from the test, so a row with an unhandled kind, such as a combo, cannot
            // pass unnoticed.
            FAIL();
        }
        EXPECT_EQ(after, c.after) << int(c.kind) << " '" << c.text << "'";
        EXPECT_EQ(calls, c.calls) << int(c.kind) << " '" << c.text << "'";
    }
}

// Matching ignores case, so "risky" selects "Risky" and notifies once. "other" is not in the list
// and leaves the count at 1, unlike a check parameter, which notifies even for text it does not
// accept. Setting a value leaves defaultValue alone.
TEST(ParametersTest, ComboAcceptsOnlyAllowedValues) {
    Parameters::ComboParam p("Style", {"Solid", "Risky"}, "Solid");
    int calls = 0;
    p.addListener([&] { calls++; }, false);
    p.setFromText("risky");
    EXPECT_EQ(calls, 1);
    p.setFromText("other");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(p.defaultValue, "Solid");
    EXPECT_EQ(p.type, OT::COMBO);
}

// Follows one button through adding, notifying and removing listeners. Each listener appends its
// own number to order, so the vector records both who ran and in which sequence.
TEST(ParametersTest, ListenerIdsOrderAndRemoval) {
    Parameters::ButtonParam b("B");
    std::vector<int> order;
    // With true the listener runs once inside addListener, which is why order already holds 1
    // before any notify. The next two pass false and add nothing.
    int first = b.addListener([&] { order.push_back(1); }, true);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(order, std::vector<int>({1}));
    int second = b.addListener([&] { order.push_back(2); }, false);
    EXPECT_EQ(second, 2);
    int third = b.addListener([&] { order.push_back(3); }, false);
    EXPECT_EQ(third, 3);
    // Drops the entry left by the immediate run, so the next comparison sees only what notify
    // produces.
    order.clear();
    b.notify();
    EXPECT_EQ(order, std::vector<int>({1, 2, 3}));

    b.removeListener(1);
    b.removeListener(77);  // never given: no change
    order.clear();
    // Setting a button notifies through the same listener list as notify, so this also shows that
    // listener 1 is gone and that the others keep their order.
    b.setFromText("");
    EXPECT_EQ(order, std::vector<int>({2, 3}));

    // Ids keep counting per object; another object starts at 1 again.
    EXPECT_EQ(b.addListener([] {}, false), 4);
    // With one counter shared between objects this parameter would get id 5 and not 1.
    Parameters::SpinParam s("S", 0, 10, 5);
    EXPECT_EQ(s.addListener([] {}, false), 1);
}

#ifdef NDEBUG
// With NDEBUG defined, asking a parameter for a kind of value it does not hold yields false, 0 or
// an empty string. The getters are called through ParamBase references, so the checks cover the
// common interface and not the concrete types.
TEST(ParametersTest, BaseGettersAnswerFixedValuesWithoutAssertions) {
    Parameters::CheckParam c("C", true);
    Parameters::SpinParam s("S", 0, 10, 5);
    Parameters::StringParam t("T", "text");
    Parameters::ButtonParam b("B");
    Parameters::ParamBase& bc = c;
    Parameters::ParamBase& bs = s;
    Parameters::ParamBase& bt = t;
    Parameters::ParamBase& bb = b;
    EXPECT_EQ(bc.intValue(), 0);
    EXPECT_EQ(bc.stringValue(), "");
    EXPECT_FALSE(bs.boolValue());
    EXPECT_EQ(bs.stringValue(), "");
    EXPECT_FALSE(bt.boolValue());
    EXPECT_EQ(bt.intValue(), 0);
    EXPECT_FALSE(bb.boolValue());
    EXPECT_EQ(bb.intValue(), 0);
    EXPECT_EQ(bb.stringValue(), "");
}
#else
TEST(ParametersDeathTest, BaseGettersAreProgrammingErrors) {
    // In this style the child process runs the test binary afresh up to the death statement
    // instead of only forking, which is more dependable when threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Parameters::CheckParam c("C", true);
    Parameters::ParamBase& bc = c;
    // The empty pattern accepts any error output, so only the abnormal end of the child process is
    // checked and not the wording of an assertion.
    EXPECT_DEATH(bc.intValue(), "");
    Parameters::SpinParam s("S", 0, 10, 5);
    Parameters::ParamBase& bs = s;
    EXPECT_DEATH(bs.boolValue(), "");
    EXPECT_DEATH(bs.stringValue(), "");
}
#endif

// BufferTime is a global that mirrors the registered option, so this test alters process-wide
// state. Both 0 and 10001 lie just outside the range 1 to 10000 and must leave the 500 set before.
TEST(ParametersTest, BufferTimeFollowsItsOption) {
    Parameters& pars = Parameters::instance();
    EXPECT_EQ(BufferTime.value, 1000);
    auto p = pars.findParam("buffertime");
    ASSERT_TRUE(p);
    p->setFromText("500");
    EXPECT_EQ(BufferTime.value, 500);
    EXPECT_EQ(int(BufferTime), 500);
    p->setFromText("0");
    EXPECT_EQ(BufferTime.value, 500);
    p->setFromText("10001");
    EXPECT_EQ(BufferTime.value, 500);
    // Restores the default. Without it a later test in the same process, or a repeat of this one,
    // would start from 500.
    p->setFromText("1000");
    EXPECT_EQ(BufferTime.value, 1000);
}

TEST(ParametersTest, FixedScalarsAreConstants) {
    // These are compile-time checks: a changed constant, or one that is no longer a constant
    // expression, stops the build instead of failing at run time.
    static_assert(PawnValue == 100 && KnightValue == 398 && BishopValue == 398);
    static_assert(RookValue == 607 && QueenValue == 1254 && KingValue == 9900);
    static_assert(QueenVsRookMinorBonus2 == -23 && RookVsBishopPawnBonus == -30);
    static_assert(PieceTradeThreshold == 69300 && KingSafetyThreshold == 2010);
    static_assert(KnightOutpostHiMtrl == 1082 && DeltaPruningMargin == 152);
    static_assert(TimePonderHitRate == 35 && MinTimeUsage == 20 && MaxTimeUsage == 35);
    SUCCEED();
}

// ---------------------------------------------------------------------------------------
// Tables

namespace {
// Entries that share a parameter number agree up to sign; returns the number of parameters.
template <int N>
int checkParNo(const ParamTable<N>& t, const char* name) {
    // Maps each parameter number, without its sign, to the value seen first for it. Later entries
    // with the same number are compared against that value.
    std::map<int, int> values;
    for (int i = 0; i < N; i++) {
        int p = t.parNo[i];
        // Zero means that the entry belongs to no parameter, so it neither counts nor has to agree
        // with anything.
        if (p == 0)
            continue;
        // Undoes the sign so that negated partners can be compared. With values {-512, -188, 0,
        // 188, 512} and numbers {-2, -1, 0, 1, 2}, the first entry becomes 512 under number 2 and
        // agrees with the last.
        int v = p > 0 ? t.table[i] : -t.table[i];
        auto it = values.find(std::abs(p));
        if (it == values.end())
            values[std::abs(p)] = v;
        else
            EXPECT_EQ(it->second, v) << name << " entry " << i;
    }
    // Numbers run 1..max without gaps.
    int expect = 1;
    // std::map iterates in ascending key order, so a gap is found at once: keys 1, 2, 4 would
    // compare 4 with the expected 3.
    for (auto& e : values)
        EXPECT_EQ(e.first, expect++) << name;
    return (int)values.size();
}

// Returns the eight entries of row r, which must be 0 to 7. Rows run from the far side of the
// board, so row 7 is the owner's first rank.
std::vector<int> row(const ParamTable<64>& t, int r) {
    return std::vector<int>(t.table + 8 * r, t.table + 8 * r + 8);
}
}  // namespace

// The counts follow from the sharing in each table. PawnTableMG has 48 because its first and last
// rows are zero, and left-right symmetry halves that to 24 in PawnTableEG. BishopTableEG has 10:
// symmetry across both axes leaves a 4 by 4 quarter, and the diagonal leaves 4 + 3 + 2 + 1 squares
// of it.
TEST(ParamTableTest, SharedEntriesAgreeAndCountsMatch) {
    EXPECT_EQ(checkParNo(KingTableMG, "KingTableMG"), 64);
    EXPECT_EQ(checkParNo(KingTableEG, "KingTableEG"), 31);
    EXPECT_EQ(checkParNo(PawnTableMG, "PawnTableMG"), 48);
    EXPECT_EQ(checkParNo(PawnTableEG, "PawnTableEG"), 24);
    EXPECT_EQ(checkParNo(KnightTableMG, "KnightTableMG"), 64);
    EXPECT_EQ(checkParNo(KnightTableEG, "KnightTableEG"), 32);
    EXPECT_EQ(checkParNo(BishopTableMG, "BishopTableMG"), 64);
    EXPECT_EQ(checkParNo(BishopTableEG, "BishopTableEG"), 10);
    EXPECT_EQ(checkParNo(QueenTableMG, "QueenTableMG"), 64);
    EXPECT_EQ(checkParNo(QueenTableEG, "QueenTableEG"), 10);
    EXPECT_EQ(checkParNo(RookTable, "RookTable"), 64);
    // For these three tables the returned count is ignored; agreement of shared entries and
    // gapless numbering are still checked inside the call.
    checkParNo(KnightOutpostBonus, "KnightOutpostBonus");
    checkParNo(ProtectedPawnBonus, "ProtectedPawnBonus");
    checkParNo(AttackedPawnBonus, "AttackedPawnBonus");
    EXPECT_EQ(checkParNo(ProtectBonus, "ProtectBonus"), 4);
    EXPECT_EQ(checkParNo(RookMobility, "RookMobility"), 15);
    EXPECT_EQ(checkParNo(BishopMobility, "BishopMobility"), 14);
    EXPECT_EQ(checkParNo(KnightMobility, "KnightMobility"), 26);
    EXPECT_EQ(checkParNo(QueenMobility, "QueenMobility"), 28);
    EXPECT_EQ(checkParNo(MajorPieceRedundancy, "MajorPieceRedundancy"), 2);
    EXPECT_EQ(checkParNo(ConnectedPPBonus, "ConnectedPPBonus"), 21);
    EXPECT_EQ(checkParNo(PassedPawnBonusX, "PassedPawnBonusX"), 3);
    EXPECT_EQ(checkParNo(PassedPawnBonusY, "PassedPawnBonusY"), 6);
    EXPECT_EQ(checkParNo(PassedPawnBlockerBonus, "PassedPawnBlockerBonus"), 10);
    EXPECT_EQ(checkParNo(CandidatePassedPawnBonus, "CandidatePassedPawnBonus"), 5);
    EXPECT_EQ(checkParNo(QueenVs2RookBonus, "QueenVs2RookBonus"), 5);
    EXPECT_EQ(checkParNo(RookVsMinorBonus, "RookVsMinorBonus"), 7);
    EXPECT_EQ(checkParNo(RookVs2MinorBonus, "RookVs2MinorBonus"), 6);
    EXPECT_EQ(checkParNo(BishopPairValue, "BishopPairValue"), 4);
    EXPECT_EQ(checkParNo(RookEndGameDrawFactor, "RookEndGameDrawFactor"), 7);
    EXPECT_EQ(checkParNo(RookVsBishopPawnDrawFactor, "RookVsBishopPawnDrawFactor"), 6);
    EXPECT_EQ(checkParNo(CastleFactor, "CastleFactor"), 4);
    EXPECT_EQ(checkParNo(PawnShelterTable, "PawnShelterTable"), 9);
    EXPECT_EQ(checkParNo(PawnStormTable, "PawnStormTable"), 9);
    EXPECT_EQ(checkParNo(KingAttackWeight, "KingAttackWeight"), 13);
    EXPECT_EQ(checkParNo(QueenContactCheckBonus, "QueenContactCheckBonus"), 2);
    EXPECT_EQ(checkParNo(PieceKingAttackBonus, "PieceKingAttackBonus"), 3);
    EXPECT_EQ(checkParNo(KingPassedPawnSupportK, "KingPassedPawnSupportK"), 5);
    EXPECT_EQ(checkParNo(KingPassedPawnSupportP, "KingPassedPawnSupportP"), 5);
    EXPECT_EQ(checkParNo(PawnDoubledPenalty, "PawnDoubledPenalty"), 4);
    EXPECT_EQ(checkParNo(PawnIsolatedPenalty, "PawnIsolatedPenalty"), 4);
    EXPECT_EQ(checkParNo(HalfMoveFactor, "HalfMoveFactor"), 6);
    EXPECT_EQ(checkParNo(StalePawnFactor, "StalePawnFactor"), 9);
}

TEST(ParamTableTest, PieceSquareTablesKeepTheirGivenRowsAndSymmetries) {
    using V = std::vector<int>;
    EXPECT_EQ(row(PawnTableMG, 1), V({150, 126, 111, 92, 86, 57, -37, 125}));
    EXPECT_EQ(row(PawnTableMG, 6), V({-13, -20, -27, -20, -19, 7, 9, -5}));
    EXPECT_EQ(row(PawnTableEG, 1), V({4, 16, 17, 7, 7, 17, 16, 4}));
    EXPECT_EQ(row(PawnTableEG, 6), V({8, 22, 28, 39, 39, 28, 22, 8}));
    EXPECT_EQ(row(KingTableMG, 7), V({-11, 39, 22, -19, 14, -15, 33, 10}));
    EXPECT_EQ(row(KingTableEG, 7), V({0, 22, 36, 21, 21, 36, 22, 0}));
    EXPECT_EQ(row(KingTableEG, 3), V({77, 104, 111, 113, 113, 111, 104, 77}));
    EXPECT_EQ(row(KnightTableMG, 0), V({-240, -110, -79, 1, 9, -92, -75, -254}));
    EXPECT_EQ(row(KnightTableEG, 3), V({13, 41, 54, 58, 58, 54, 41, 13}));
    EXPECT_EQ(row(RookTable, 1), V({39, 36, 51, 54, 45, 59, 61, 49}));
    EXPECT_EQ(row(RookTable, 7), V({0, 0, 7, 9, 5, 9, 1, 4}));
    // Pawns cannot stand on the first or last rank, so both rows must be zero.
    for (int r : {0, 7}) {
        EXPECT_EQ(row(PawnTableMG, r), V(8, 0));
        EXPECT_EQ(row(PawnTableEG, r), V(8, 0));
    }
    EXPECT_EQ(BishopTableEG[0], 23);
    EXPECT_EQ(BishopTableEG[27], 53);
    EXPECT_EQ(QueenTableEG[63], -17);
    EXPECT_EQ(QueenTableEG[36], 12);
    // Symmetries implied by the parameter numbers, and ranges.
    for (int sq = 0; sq < 64; sq++) {
        // Splits the index into column x and row y. For square 1, with x = 1 and y = 0, the
        // left-right partner lr is 6, the diagonal partner diag is 8, and sq ^ 56 gives 57 in the
        // opposite row.
        int x = sq & 7, y = sq >> 3;
        int lr = y * 8 + (7 - x);
        int diag = x * 8 + y;
        EXPECT_EQ(KingTableEG[sq], KingTableEG[lr]) << sq;
        EXPECT_EQ(PawnTableEG[sq], PawnTableEG[lr]) << sq;
        EXPECT_EQ(KnightTableEG[sq], KnightTableEG[lr]) << sq;
        for (const ParamTable<64>* t : {&BishopTableEG, &QueenTableEG}) {
            EXPECT_EQ((*t)[sq], (*t)[lr]) << sq;
            EXPECT_EQ((*t)[sq], (*t)[sq ^ 56]) << sq;
            EXPECT_EQ((*t)[sq], (*t)[diag]) << sq;
            // In these two tables the corner, entry 0, is the lowest value and the centre, entry
            // 27, the highest. Changing either entry alone can break this bound for the whole
            // table.
            EXPECT_GE((*t)[sq], (*t)[0]);
            EXPECT_LE((*t)[sq], (*t)[27]);
        }
    }
    for (const ParamTable<64>* t :
         {&KingTableMG, &KingTableEG, &PawnTableMG, &PawnTableEG, &KnightTableMG, &KnightTableEG,
          &BishopTableMG, &BishopTableEG, &QueenTableMG, &QueenTableEG, &RookTable})
        for (int sq = 0; sq < 64; sq++) {
            // minValue and maxValue also become the range of a published parameter, so an entry
            // outside them would be a default outside its own range.
            EXPECT_GE((*t)[sq], t->minValue);
            EXPECT_LE((*t)[sq], t->maxValue);
        }
}

TEST(ParamTableTest, MirrorsAreVerticalReflections) {
    const std::pair<const ParamTableMirrored<64>*, const ParamTable<64>*> pairs[] = {
        {&KingTableMGMirrored, &KingTableMG},     {&KingTableEGMirrored, &KingTableEG},
        {&PawnTableMGMirrored, &PawnTableMG},     {&PawnTableEGMirrored, &PawnTableEG},
        {&KnightTableMGMirrored, &KnightTableMG}, {&KnightTableEGMirrored, &KnightTableEG},
        {&BishopTableMGMirrored, &BishopTableMG}, {&BishopTableEGMirrored, &BishopTableEG},
        {&QueenTableMGMirrored, &QueenTableMG},   {&QueenTableEGMirrored, &QueenTableEG},
        {&RookTableMirrored, &RookTable}};
    for (auto& [m, t] : pairs) {
        // Compares addresses: the mirror must refer to the original table and not hold a copy, or
        // later changes to the table would not show through it.
        EXPECT_EQ(&m->source, t);
        for (int i = 0; i < 64; i++)
            EXPECT_EQ((*m)[i], (*t)[i ^ 56]) << i;
    }
    // White reads its own first rank at a1..h1.
    EXPECT_EQ(KingTableMGMirrored[6], 33);   // g1
    // 52 ^ 56 is 12, which is row 1, column 4 of the source, where PawnTableMG holds 86.
    EXPECT_EQ(PawnTableMGMirrored[52], 86);  // e7
}

TEST(ParamTableTest, PublishedTableGivesOneOptionPerParameter) {
    // The knight mobility table with its flag set.
    ParamTable<28> t{-200,
                     200,
                     true,
                     {-31, -48, 25, -40, -14, -2,  5,   -56, -24, -4, 9, 15, -26, -26,
                      -19, -11, -2, 4,   6,   -24, -24, -18, -12, -4, 1, 5,  9,   6},
                     {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 13,
                      14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 23, 24, 25, 26}};
    // Guards the literal copy above: if the engine's table changes, the test stops here and not
    // with puzzling failures further down.
    for (int i = 0; i < 28; i++) {
        ASSERT_EQ(t.table[i], KnightMobility.table[i]) << i;
        ASSERT_EQ(t.parNo[i], KnightMobility.parNo[i]) << i;
    }
    int notified = 0;
    t.addListener([&] { notified++; }, false);
    // A separate registry keeps these 26 names out of the shared one, whose listing another test
    // expects to hold exactly 17.
    auto reg = Parameters::createEmpty();
    t.registerParams("KnightMobility", *reg);
    std::vector<std::string> names;
    reg->listParamNames(names);
    // 28 entries give 26 options because numbers 13 and 19 each stand at two entries.
    ASSERT_EQ(names.size(), 26u);
    for (int i = 0; i < 26; i++)
        EXPECT_EQ(names[i], std::string("knightmobility").append(std::to_string(i + 1)));
    EXPECT_EQ(notified, 1);  // once at registration

    auto p13 = std::static_pointer_cast<Parameters::SpinParam>(reg->findParam("KnightMobility13"));
    ASSERT_TRUE(p13);
    EXPECT_EQ(p13->defaultValue, -26);
    EXPECT_EQ(p13->minValue, -200);
    EXPECT_EQ(p13->maxValue, 200);
    // Number 13 belongs to entries 12 and 13, so both change together, while entry 14 belongs to
    // number 14 and keeps -19. The table's own listener runs once for the change, not once per
    // entry.
    p13->setFromText("-7");
    EXPECT_EQ(t.table[12], -7);
    EXPECT_EQ(t.table[13], -7);
    EXPECT_EQ(t.table[14], -19);
    EXPECT_EQ(notified, 2);
    p13->setFromText("300");  // out of range: nothing happens
    EXPECT_EQ(t.table[12], -7);
    EXPECT_EQ(notified, 2);
}

TEST(ParamTableTest, NegatedParametersFollowTheirSign) {
    // Five entries share two parameters: the outer and inner pairs carry opposite signs, and the
    // middle entry has number 0 and gets no option.
    ParamTable<5> t{-1000, 1000, true, {-512, -188, 0, 188, 512}, {-2, -1, 0, 1, 2}};
    auto reg = Parameters::createEmpty();
    t.registerParams("QueenContactCheckBonus", *reg);
    std::vector<std::string> names;
    reg->listParamNames(names);
    EXPECT_EQ(names, std::vector<std::string>({"queencontactcheckbonus1", "queencontactcheckbonus2"}));
    // The new value 400 goes unchanged to the entry numbered 2 and negated to the one numbered -2.
    // The pair for number 1 stays at -188 and 188.
    reg->findParam("QueenContactCheckBonus2")->setFromText("400");
    EXPECT_EQ(std::vector<int>(t.table, t.table + 5), std::vector<int>({-400, -188, 0, 188, 400}));
}

TEST(ParamTableTest, MirrorFollowsItsSource) {
    std::initializer_list<int> vals = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                       17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                       33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
                                       49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64};
    // The same list serves as values and as parameter numbers, so entry i holds i + 1 and is
    // controlled by option number i + 1. That makes t60 the option for entry 59.
    ParamTable<64> t{-200, 200, true, vals, vals};
    ParamTableMirrored<64> m(t);
    // Index 0 of the mirror reads entry 0 ^ 56 = 56 of the source, which holds 57.
    EXPECT_EQ(m[0], 57);
    auto reg = Parameters::createEmpty();
    t.registerParams("T", *reg);
    reg->findParam("t60")->setFromText("-3");  // entry 59, the owner's first rank, file d
    EXPECT_EQ(t[59], -3);
    // 59 ^ 56 is 3. The mirror sees the new value without being updated itself, because it reads
    // through to its source.
    EXPECT_EQ(m[59 ^ 56], -3);
}

// The third constructor argument is the publish flag. With false, registerParams adds no names and
// creates no parameter objects, although the entries carry nonzero numbers.
TEST(ParamTableTest, FixedTablesPublishNothing) {
    auto reg = Parameters::createEmpty();
    ParamTable<5> t{-1000, 1000, false, {-512, -188, 0, 188, 512}, {-2, -1, 0, 1, 2}};
    t.registerParams("X", *reg);
    std::vector<std::string> names;
    reg->listParamNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(t.params.empty());
}
