#include "parameters.hpp"

#include "engineName.hpp"
#include "util/util.hpp"

#include <cstdlib>
#include <map>

// ---------------------------------------------------------------------------------------
// Listeners

int Parameters::Listener::addListener(std::function<void()> func, bool callNow) {
    int id = ++counter;
    listeners[id] = std::move(func);
    if (callNow)
        listeners[id]();
    return id;
}

void Parameters::Listener::removeListener(int id) { listeners.erase(id); }

void Parameters::Listener::notify() {
    for (auto& e : listeners)
        e.second();
}

// ---------------------------------------------------------------------------------------
// Option kinds

void Parameters::CheckParam::setFromText(const std::string& text) {
    std::string s = toLowerCase(text);
    if (s == "true")
        value = true;
    else if (s == "false")
        value = false;
    notify();
}

void Parameters::SpinParam::setFromText(const std::string& text) {
    int v;
    if (parseNumber(text, v) && v >= minValue && v <= maxValue) {
        value = v;
        notify();
    }
}

void Parameters::ComboParam::setFromText(const std::string& text) {
    std::string s = toLowerCase(text);
    for (const std::string& a : allowedValues) {
        if (toLowerCase(a) == s) {
            notify();
            return;
        }
    }
}

void Parameters::ButtonParam::setFromText(const std::string&) { notify(); }

void Parameters::StringParam::setFromText(const std::string& text) {
    value = text;
    notify();
}

// ---------------------------------------------------------------------------------------
// UCI options, in registration order.

namespace UciParams {
std::shared_ptr<Parameters::StringParam> engineAbout;
std::shared_ptr<Parameters::SpinParam> hash = std::make_shared<Parameters::SpinParam>("Hash", 1, 524288, 16);
std::shared_ptr<Parameters::CheckParam> ownBook = std::make_shared<Parameters::CheckParam>("OwnBook", false);
std::shared_ptr<Parameters::StringParam> bookFile = std::make_shared<Parameters::StringParam>("BookFile", "");
std::shared_ptr<Parameters::CheckParam> ponder = std::make_shared<Parameters::CheckParam>("Ponder", true);
std::shared_ptr<Parameters::CheckParam> analyseMode =
    std::make_shared<Parameters::CheckParam>("UCI_AnalyseMode", false);
std::shared_ptr<Parameters::StringParam> opponent =
    std::make_shared<Parameters::StringParam>("UCI_Opponent", "");
std::shared_ptr<Parameters::SpinParam> strength =
    std::make_shared<Parameters::SpinParam>("Strength", 0, 1000, 1000);
std::shared_ptr<Parameters::SpinParam> threads =
    std::make_shared<Parameters::SpinParam>("Threads", 1, 512, 1);
std::shared_ptr<Parameters::SpinParam> multiPV =
    std::make_shared<Parameters::SpinParam>("MultiPV", 1, 256, 1);
std::shared_ptr<Parameters::CheckParam> useNullMove =
    std::make_shared<Parameters::CheckParam>("UseNullMove", true);
std::shared_ptr<Parameters::StringParam> gtbPath =
    std::make_shared<Parameters::StringParam>("GaviotaTbPath", "");
std::shared_ptr<Parameters::SpinParam> gtbCache =
    std::make_shared<Parameters::SpinParam>("GaviotaTbCache", 1, 2047, 1);
std::shared_ptr<Parameters::StringParam> rtbPath =
    std::make_shared<Parameters::StringParam>("SyzygyPath", "");
std::shared_ptr<Parameters::SpinParam> minProbeDepth =
    std::make_shared<Parameters::SpinParam>("MinProbeDepth", 0, 100, 1);
std::shared_ptr<Parameters::ButtonParam> clearHash = std::make_shared<Parameters::ButtonParam>("Clear Hash");
}  // namespace UciParams

// ---------------------------------------------------------------------------------------
// Tables

void ParamTableBase::registerParamsN(const std::string& name, Parameters& pars, int* table, const int* parNo,
                                     int n) {
    std::map<int, int> values;  // parameter number -> value
    int maxParIdx = 0;
    for (int i = 0; i < n; i++) {
        if (parNo[i] == 0)
            continue;
        int pIdx = std::abs(parNo[i]);
        int sign = parNo[i] > 0 ? 1 : -1;
        auto it = values.find(pIdx);
        if (it == values.end())
            values[pIdx] = sign * table[i];
        else
            assert(it->second == sign * table[i]);
        if (pIdx > maxParIdx)
            maxParIdx = pIdx;
    }
    if (!uci)
        return;
    params.assign(maxParIdx + 1, nullptr);
    for (const auto& [pIdx, value] : values) {
        auto sp =
            std::make_shared<Parameters::SpinParam>(name + std::to_string(pIdx), minValue, maxValue, value);
        params[pIdx] = sp;
        pars.addParam(sp);
        sp->addListener([this, table, parNo, n]() { modifiedN(table, parNo, n); }, false);
    }
    modifiedN(table, parNo, n);
}

void ParamTableBase::modifiedN(int* table, const int* parNo, int n) {
    for (int i = 0; i < n; i++) {
        if (parNo[i] > 0)
            table[i] = params[parNo[i]]->intValue();
        else if (parNo[i] < 0)
            table[i] = -params[-parNo[i]]->intValue();
    }
    notify();
}

Param<1000, 1, 10000, true> BufferTime;

// Piece-square tables, one row per line, the owner's eighth rank first. The rows of the
// middle game follow development, centralisation and king shelter; the end-game rows
// follow king activity and centralisation.

// clang-format off
ParamTable<64> KingTableMG { -200, 200, false,
    { -70, -70, -75, -80, -80, -75, -70, -70,
      -60, -61, -65, -70, -70, -65, -60, -60,
      -50, -50, -56, -60, -60, -55, -50, -50,
      -45, -45, -50, -55, -55, -50, -45, -45,
      -35, -41, -46, -52, -51, -46, -41, -35,
      -19, -22, -32, -33, -34, -31, -25, -20,
        4,   6,  -4, -21, -18,  -9,  19,   8,
      -11,  39,  22, -19,  14, -15,  33,  10 },
    {  1,  2,  3,  4,  5,  6,  7,  8,
       9, 10, 11, 12, 13, 14, 15, 16,
      17, 18, 19, 20, 21, 22, 23, 24,
      25, 26, 27, 28, 29, 30, 31, 32,
      33, 34, 35, 36, 37, 38, 39, 40,
      41, 42, 43, 44, 45, 46, 47, 48,
      49, 50, 51, 52, 53, 54, 55, 56,
      57, 58, 59, 60, 61, 62, 63, 64 }
};
ParamTableMirrored<64> KingTableMGMirrored(KingTableMG);

ParamTable<64> KingTableEG { -200, 200, false,
    {  40,  60,  71,  73,  73,  71,  60,  40,
       53,  80,  90,  96,  96,  90,  80,  53,
       70,  99, 106, 112, 112, 106,  99,  70,
       77, 104, 111, 113, 113, 111, 104,  77,
       57,  89,  96,  99,  99,  96,  89,  57,
       43,  66,  77,  81,  81,  77,  66,  43,
       27,  45,  70,  66,  66,  70,  45,  27,
        0,  22,  36,  21,  21,  36,  22,   0 },
    {  1,  2,  3,  4,  4,  3,  2,  1,
       5,  6,  7,  8,  8,  7,  6,  5,
       9, 10, 11, 12, 12, 11, 10,  9,
      13, 14, 15, 16, 16, 15, 14, 13,
      17, 18, 19, 20, 20, 19, 18, 17,
      21, 22, 23, 24, 24, 23, 22, 21,
      25, 26, 27, 28, 28, 27, 26, 25,
       0, 29, 30, 31, 31, 30, 29,  0 }
};
ParamTableMirrored<64> KingTableEGMirrored(KingTableEG);

ParamTable<64> PawnTableMG { -200, 300, false,
    {   0,   0,   0,   0,   0,   0,   0,   0,
      150, 126, 111,  92,  86,  57, -37, 125,
       53,  50,  38,  47,  44,  36,  28,  59,
       -1,  13,   9,   1,  19,  21,   8,  17,
       -6,  -3,  -4,   0,   1,  19,  -6,  -7,
       -6,  -5, -18,  -9,  -8,   2,   4,  -4,
      -13, -20, -27, -20, -19,   7,   9,  -5,
        0,   0,   0,   0,   0,   0,   0,   0 },
    {  0,  0,  0,  0,  0,  0,  0,  0,
       1,  2,  3,  4,  5,  6,  7,  8,
       9, 10, 11, 12, 13, 14, 15, 16,
      17, 18, 19, 20, 21, 22, 23, 24,
      25, 26, 27, 28, 29, 30, 31, 32,
      33, 34, 35, 36, 37, 38, 39, 40,
      41, 42, 43, 44, 45, 46, 47, 48,
       0,  0,  0,  0,  0,  0,  0,  0 }
};
ParamTableMirrored<64> PawnTableMGMirrored(PawnTableMG);

ParamTable<64> PawnTableEG { -200, 200, false,
    {  0,  0,  0,  0,  0,  0,  0,  0,
       4, 16, 17,  7,  7, 17, 16,  4,
      24, 14,  9,  6,  6,  9, 14, 24,
       8, 14, 25, -3, -3, 25, 14,  8,
      17, 21, 20, 16, 16, 20, 21, 17,
       1, 21, 12, 27, 27, 12, 21,  1,
       8, 22, 28, 39, 39, 28, 22,  8,
       0,  0,  0,  0,  0,  0,  0,  0 },
    {  0,  0,  0,  0,  0,  0,  0,  0,
       1,  2,  3,  4,  4,  3,  2,  1,
       5,  6,  7,  8,  8,  7,  6,  5,
       9, 10, 11, 12, 12, 11, 10,  9,
      13, 14, 15, 16, 16, 15, 14, 13,
      17, 18, 19, 20, 20, 19, 18, 17,
      21, 22, 23, 24, 24, 23, 22, 21,
       0,  0,  0,  0,  0,  0,  0,  0 }
};
ParamTableMirrored<64> PawnTableEGMirrored(PawnTableEG);

ParamTable<64> KnightTableMG { -300, 200, false,
    { -240, -110,  -79,    1,    9,  -92,  -75, -254,
       -60,  -28,    8,   18,   18,   11,  -30,  -60,
       -37,    8,   32,   47,   46,   34,   11,  -36,
       -23,    4,   25,   34,   30,   37,   17,  -24,
       -16,   -3,   19,   17,   27,   17,    4,  -16,
       -45,    2,    4,    6,   11,   10,   -3,  -39,
       -51,  -28,  -12,   13,    4,   -8,  -33,  -48,
       -78,  -38,  -35,  -32,  -30,  -34,  -48,  -80 },
    {  1,  2,  3,  4,  5,  6,  7,  8,
       9, 10, 11, 12, 13, 14, 15, 16,
      17, 18, 19, 20, 21, 22, 23, 24,
      25, 26, 27, 28, 29, 30, 31, 32,
      33, 34, 35, 36, 37, 38, 39, 40,
      41, 42, 43, 44, 45, 46, 47, 48,
      49, 50, 51, 52, 53, 54, 55, 56,
      57, 58, 59, 60, 61, 62, 63, 64 }
};
ParamTableMirrored<64> KnightTableMGMirrored(KnightTableMG);

ParamTable<64> KnightTableEG { -200, 200, false,
    { -43, -10,  -1,   9,   9,  -1, -10, -43,
      -10,  21,  31,  39,  39,  31,  21, -10,
        5,  31,  47,  54,  54,  47,  31,   5,
       13,  41,  54,  58,  58,  54,  41,  13,
        9,  35,  47,  47,  47,  47,  35,   9,
       -3,  23,  41,  41,  41,  41,  23,  -3,
      -19,   4,  17,  30,  30,  17,   4, -19,
      -45, -13,  -4,   3,   3,  -4, -13, -45 },
    {  1,  2,  3,  4,  4,  3,  2,  1,
       5,  6,  7,  8,  8,  7,  6,  5,
       9, 10, 11, 12, 12, 11, 10,  9,
      13, 14, 15, 16, 16, 15, 14, 13,
      17, 18, 19, 20, 20, 19, 18, 17,
      21, 22, 23, 24, 24, 23, 22, 21,
      25, 26, 27, 28, 28, 27, 26, 25,
      29, 30, 31, 32, 32, 31, 30, 29 }
};
ParamTableMirrored<64> KnightTableEGMirrored(KnightTableEG);

ParamTable<64> BishopTableMG { -200, 200, false,
    {  -8,  -6, -16,  -9, -11, -15,  -5, -11,
       -8,   0,   5,   4,   6,   4,   4,  -9,
       -4,  13,  14,  10,  14,  17,  10,   2,
       -3,  10,   9,  22,  14,  10,  11,   3,
       -2,   2,  10,  26,  23,   6,   4,  -1,
        1,  19,  13,   6,  11,  11,  14,  -2,
        2,  13,   7,  -1,  -2,  15,  25,   2,
      -13,  -1,  -9,  -6, -11, -19,  -6, -16 },
    {  1,  2,  3,  4,  5,  6,  7,  8,
       9, 10, 11, 12, 13, 14, 15, 16,
      17, 18, 19, 20, 21, 22, 23, 24,
      25, 26, 27, 28, 29, 30, 31, 32,
      33, 34, 35, 36, 37, 38, 39, 40,
      41, 42, 43, 44, 45, 46, 47, 48,
      49, 50, 51, 52, 53, 54, 55, 56,
      57, 58, 59, 60, 61, 62, 63, 64 }
};
ParamTableMirrored<64> BishopTableMGMirrored(BishopTableMG);

// Symmetric across both centre lines and both diagonals: ten values, corner to centre.
ParamTable<64> BishopTableEG { -200, 200, false,
    { 23, 35, 38, 32, 32, 38, 35, 23,
      35, 36, 35, 43, 43, 35, 36, 35,
      38, 35, 41, 52, 52, 41, 35, 38,
      32, 43, 52, 53, 53, 52, 43, 32,
      32, 43, 52, 53, 53, 52, 43, 32,
      38, 35, 41, 52, 52, 41, 35, 38,
      35, 36, 35, 43, 43, 35, 36, 35,
      23, 35, 38, 32, 32, 38, 35, 23 },
    {  1,  2,  3,  4,  4,  3,  2,  1,
       2,  5,  6,  7,  7,  6,  5,  2,
       3,  6,  8,  9,  9,  8,  6,  3,
       4,  7,  9, 10, 10,  9,  7,  4,
       4,  7,  9, 10, 10,  9,  7,  4,
       3,  6,  8,  9,  9,  8,  6,  3,
       2,  5,  6,  7,  7,  6,  5,  2,
       1,  2,  3,  4,  4,  3,  2,  1 }
};
ParamTableMirrored<64> BishopTableEGMirrored(BishopTableEG);

ParamTable<64> QueenTableMG { -200, 200, false,
    { -11,  -6,  -1,   0,   0,   0,  -5, -10,
      -13,  -2,   6,  10,  10,   6,   3,  -4,
       -6,   1,   4,   4,   6,   5,   2,  -7,
      -10,  -5,  -1,   2,   5,   3,   1,  -3,
      -10,  -9,   4,  -3,   7,   4,   3,  -4,
       -9,  -1,   6,   4,  -3,  -1,   4, -10,
       -5,  -4,   6,  19,   8,   3,  -2, -12,
      -16,  -4,  -5,  13,   4, -10,  -9, -15 },
    {  1,  2,  3,  4,  5,  6,  7,  8,
       9, 10, 11, 12, 13, 14, 15, 16,
      17, 18, 19, 20, 21, 22, 23, 24,
      25, 26, 27, 28, 29, 30, 31, 32,
      33, 34, 35, 36, 37, 38, 39, 40,
      41, 42, 43, 44, 45, 46, 47, 48,
      49, 50, 51, 52, 53, 54, 55, 56,
      57, 58, 59, 60, 61, 62, 63, 64 }
};
ParamTableMirrored<64> QueenTableMGMirrored(QueenTableMG);

ParamTable<64> QueenTableEG { -200, 200, false,
    { -17, -14,  -4,  -6,  -6,  -4, -14, -17,
      -14,  -7,   1,   2,   2,   1,  -7, -14,
       -4,   1,   3,   7,   7,   3,   1,  -4,
       -6,   2,   7,  12,  12,   7,   2,  -6,
       -6,   2,   7,  12,  12,   7,   2,  -6,
       -4,   1,   3,   7,   7,   3,   1,  -4,
      -14,  -7,   1,   2,   2,   1,  -7, -14,
      -17, -14,  -4,  -6,  -6,  -4, -14, -17 },
    {  1,  2,  3,  4,  4,  3,  2,  1,
       2,  5,  6,  7,  7,  6,  5,  2,
       3,  6,  8,  9,  9,  8,  6,  3,
       4,  7,  9, 10, 10,  9,  7,  4,
       4,  7,  9, 10, 10,  9,  7,  4,
       3,  6,  8,  9,  9,  8,  6,  3,
       2,  5,  6,  7,  7,  6,  5,  2,
       1,  2,  3,  4,  4,  3,  2,  1 }
};
ParamTableMirrored<64> QueenTableEGMirrored(QueenTableEG);

// Used in both phases, weighted by the number of enemy pawns.
ParamTable<64> RookTable { -200, 200, false,
    {  26,  26,  30,  30,  31,  33,  26,  27,
       39,  36,  51,  54,  45,  59,  61,  49,
       14,  19,  20,  27,  20,  23,  18,  12,
        8,  10,  11,  11,  12,  11,  11,   4,
        0,   0,  -2,  11,   7,   2,   4,  -3,
      -13,  -5,   5,   4,  -4,   0,   8,  -6,
       -6,   4,  -1,   4,  -6,   1,  -7, -14,
        0,   0,   7,   9,   5,   9,   1,   4 },
    {  1,  2,  3,  4,  5,  6,  7,  8,
       9, 10, 11, 12, 13, 14, 15, 16,
      17, 18, 19, 20, 21, 22, 23, 24,
      25, 26, 27, 28, 29, 30, 31, 32,
      33, 34, 35, 36, 37, 38, 39, 40,
      41, 42, 43, 44, 45, 46, 47, 48,
      49, 50, 51, 52, 53, 54, 55, 56,
      57, 58, 59, 60, 61, 62, 63, 64 }
};
ParamTableMirrored<64> RookTableMirrored(RookTable);

ParamTable<64> KnightOutpostBonus { 0, 150, false,
    {  0,  0,  0,  0,  0,  0,  0,  0,
       0,  0,  0,  0,  0,  0,  0,  0,
       0, 26, 41, 43, 43, 41, 26,  0,
       0, 23, 39, 37, 37, 39, 23,  0,
       0,  0, 29, 34, 34, 29,  0,  0,
       0,  0,  0,  0,  0,  0,  0,  0,
       0,  0,  0,  0,  0,  0,  0,  0,
       0,  0,  0,  0,  0,  0,  0,  0 },
    {  0,  0,  0,  0,  0,  0,  0,  0,
       0,  0,  0,  0,  0,  0,  0,  0,
       0,  1,  2,  3,  3,  2,  1,  0,
       0,  4,  5,  6,  6,  5,  4,  0,
       0,  0,  7,  8,  8,  7,  0,  0,
       0,  0,  0,  0,  0,  0,  0,  0,
       0,  0,  0,  0,  0,  0,  0,  0,
       0,  0,  0,  0,  0,  0,  0,  0 }
};

ParamTable<64> ProtectedPawnBonus { -50, 150, false,
    {   0,   0,   0,   0,   0,   0,   0,   0,
      127, 123,  95, 124, 124,  95, 123, 127,
       30,  41,  54,  68,  68,  54,  41,  30,
        5,  10,  19,  20,  20,  19,  10,   5,
        7,  10,   9,  12,  12,   9,  10,   7,
       14,  13,  22,  16,  16,  22,  13,  14,
        0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0 },
    {  0,  0,  0,  0,  0,  0,  0,  0,
       1,  2,  3,  4,  4,  3,  2,  1,
       5,  6,  7,  8,  8,  7,  6,  5,
       9, 10, 11, 12, 12, 11, 10,  9,
      13, 14, 15, 16, 16, 15, 14, 13,
      17, 18, 19, 20, 20, 19, 18, 17,
       0,  0,  0,  0,  0,  0,  0,  0,
       0,  0,  0,  0,  0,  0,  0,  0 }
};

ParamTable<64> AttackedPawnBonus { -150, 100, false,
    {   0,   0,   0,   0,   0,   0,   0,   0,
      -20, -43,  22,  -2,  -2,  22, -43, -20,
        7,  -1,  14,  19,  19,  14,  -1,   7,
      -12,  -8,  -8,   7,   7,  -8,  -8, -12,
      -36,   0, -18,  10,  10, -18,   0, -36,
      -83, -29, -63, -49, -49, -63, -29, -83,
        0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0 },
    {  0,  0,  0,  0,  0,  0,  0,  0,
       1,  2,  3,  4,  4,  3,  2,  1,
       5,  6,  7,  8,  8,  7,  6,  5,
       9, 10, 11, 12, 12, 11, 10,  9,
      13, 14, 15, 16, 16, 15, 14, 13,
      17, 18, 19, 20, 20, 19, 18, 17,
       0,  0,  0,  0,  0,  0,  0,  0,
       0,  0,  0,  0,  0,  0,  0,  0 }
};

ParamTable<4> ProtectBonus { -50, 50, false, { 0, 11, 10, 1 }, { 1, 2, 3, 4 } };

ParamTable<15> RookMobility { -50, 50, false,
    { -23, -12, -8, -1, -1, 5, 9, 12, 16, 20, 24, 26, 26, 23, 28 },
    { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } };

ParamTable<14> BishopMobility { -50, 50, false,
    { -18, -11, -1, 6, 13, 19, 24, 28, 31, 35, 36, 39, 41, 39 },
    { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 } };

// Five rows, for squares where a knight has at most 2, 3, 4, 6 or 8 moves.
ParamTable<28> KnightMobility { -200, 200, false,
    { -31, -48, 25,
      -40, -14, -2, 5,
      -56, -24, -4, 9, 15,
      -26, -26, -19, -11, -2, 4, 6,
      -24, -24, -18, -12, -4, 1, 5, 9, 6 },
    { 1, 2, 3,
      4, 5, 6, 7,
      8, 9, 10, 11, 12,
      13, 13, 14, 15, 16, 17, 18,
      19, 19, 20, 21, 22, 23, 24, 25, 26 } };

ParamTable<28> QueenMobility { -100, 100, false,
    { 7, 3, -2, -3, -1, 1, 3, 5, 8, 10, 13, 16, 20, 23, 26, 31, 35, 38, 42, 46, 49, 48, 50, 48, 47, 40, 54, 37 },
    { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28 } };

ParamTable<16> MajorPieceRedundancy { -200, 200, false,
    { 0, -88, 0, 0, 88, 0, 0, 0, 0, 0, 0, 96, 0, 0, -96, 0 },
    { 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, -2, 0 } };

ParamTable<36> ConnectedPPBonus { -200, 400, false,
    { -2, -6,  3,  7,   9,  -5,
      -6, -4, -1,  9,  14,   8,
       3, -1, 16,  9,  23,  21,
       7,  9,  9, 37,   0,  46,
       9, 14, 23,  0, 113, -27,
      -5,  8, 21, 46, -27, 362 },
    {  1,  2,  3,  4,  5,  6,
       2,  7,  8,  9, 10, 11,
       3,  8, 12, 13, 14, 15,
       4,  9, 13, 16, 17, 18,
       5, 10, 14, 17, 19, 20,
       6, 11, 15, 18, 20, 21 } };

ParamTable<8> PassedPawnBonusX { -200, 200, false,
    { 0, 4, -2, -5, -5, -2, 4, 0 }, { 0, 1, 2, 3, 3, 2, 1, 0 } };

ParamTable<8> PassedPawnBonusY { -200, 200, false,
    { 0, 3, 4, 14, 35, 64, 103, 0 }, { 0, 1, 2, 3, 4, 5, 6, 0 } };

// Knight, bishop, rook, queen, king right in front; then the same further ahead.
ParamTable<10> PassedPawnBlockerBonus { -50, 50, false,
    { 25, 29, 13, -9, 50, 1, 4, 3, -1, 9 }, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } };

ParamTable<8> CandidatePassedPawnBonus { -200, 200, false,
    { -1, 0, 5, 14, 42, 30, -1, -1 }, { 0, 1, 2, 3, 4, 5, 0, 0 } };

ParamTable<5> QueenVs2RookBonus { -200, 200, false, { -21, -3, 23, 32, 38 }, { 1, 2, 3, 4, 5 } };

ParamTable<7> RookVsMinorBonus { -200, 200, false,
    { 27, 47, 57, 52, 45, -12, -64 }, { 1, 2, 3, 4, 5, 6, 7 } };

ParamTable<7> RookVs2MinorBonus { -200, 200, false,
    { -73, -73, -4, 19, 19, 33, 52 }, { 1, 1, 2, 3, 4, 5, 6 } };

ParamTable<4> BishopPairValue { 0, 200, false, { 71, 70, 60, 54 }, { 1, 2, 3, 4 } };

ParamTable<7> RookEndGameDrawFactor { 0, 255, false,
    { 71, 75, 110, 139, 136, 154, 158 }, { 1, 2, 3, 4, 5, 6, 7 } };

ParamTable<7> RookVsBishopPawnDrawFactor { 0, 255, false,
    { 128, 90, 93, 133, 118, 229, 189 }, { 0, 1, 2, 3, 4, 5, 6 } };

ParamTable<4> CastleFactor { 0, 128, false, { 64, 43, 27, 11 }, { 1, 2, 3, 4 } };

ParamTable<9> PawnShelterTable { -100, 100, false,
    { 17, 31, -16, 3, 19, 4, -1, 14, 10 }, { 1, 2, 3, 4, 5, 6, 7, 8, 9 } };

ParamTable<9> PawnStormTable { -400, 100, false,
    { -105, -47, -262, 43, 55, 9, 13, -15, -13 }, { 1, 2, 3, 4, 5, 6, 7, 8, 9 } };

ParamTable<14> KingAttackWeight { 0, 400, false,
    { 0, 3, 0, 6, 6, 13, 25, 47, 62, 97, 104, 147, 207, 321 },
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 } };

ParamTable<5> QueenContactCheckBonus { -1000, 1000, false,
    { -512, -188, 0, 188, 512 }, { -2, -1, 0, 1, 2 } };

ParamTable<7> PieceKingAttackBonus { -1000, 1000, false,
    { -51, -26, -10, 0, 10, 26, 51 }, { -3, -2, -1, 0, 1, 2, 3 } };

// In front, two in front, beside, diagonally in front, two ahead on an adjacent file.
ParamTable<5> KingPassedPawnSupportK { 0, 200, false, { 41, 71, 66, 60, 97 }, { 1, 2, 3, 4, 5 } };

ParamTable<8> KingPassedPawnSupportP { 1, 64, false,
    { 0, 3, 4, 9, 15, 21, 32, 0 }, { 0, 1, 2, 3, 4, 5, 0, 0 } };

ParamTable<8> PawnDoubledPenalty { 0, 50, false,
    { 41, 22, 20, 15, 15, 20, 22, 41 }, { 1, 2, 3, 4, 4, 3, 2, 1 } };

ParamTable<8> PawnIsolatedPenalty { 0, 50, false,
    { 1, 11, 6, 11, 11, 6, 11, 1 }, { 1, 2, 3, 4, 4, 3, 2, 1 } };

ParamTable<10> HalfMoveFactor { 0, 192, false,
    { 128, 128, 128, 128, 31, 19, 12, 9, 5, 3 }, { 0, 0, 0, 0, 1, 2, 3, 4, 5, 6 } };

ParamTable<9> StalePawnFactor { 0, 192, false,
    { 114, 124, 129, 129, 132, 126, 106, 73, 41 }, { 1, 2, 3, 4, 5, 6, 7, 8, 9 } };
// clang-format on

// ---------------------------------------------------------------------------------------
// Registry

namespace {
void registerTunables(Parameters& p) {
    PawnValue.registerParam("PawnValue", p);
    KnightValue.registerParam("KnightValue", p);
    BishopValue.registerParam("BishopValue", p);
    RookValue.registerParam("RookValue", p);
    QueenValue.registerParam("QueenValue", p);
    KingValue.registerParam("KingValue", p);

    PawnIslandPenalty.registerParam("PawnIslandPenalty", p);
    PawnBackwardPenalty.registerParam("PawnBackwardPenalty", p);
    PawnSemiBackwardPenalty1.registerParam("PawnSemiBackwardPenalty1", p);
    PawnSemiBackwardPenalty2.registerParam("PawnSemiBackwardPenalty2", p);
    PawnRaceBonus.registerParam("PawnRaceBonus", p);
    PassedPawnEGFactor.registerParam("PassedPawnEGFactor", p);
    RookBehindPassedPawn1.registerParam("RookBehindPassedPawn1", p);
    RookBehindPassedPawn2.registerParam("RookBehindPassedPawn2", p);
    ActivePawnPenalty.registerParam("ActivePawnPenalty", p);

    QueenVsRookMinorBonus1.registerParam("QueenVsRookMinorBonus1", p);
    QueenVsRookMinorBonus2.registerParam("QueenVsRookMinorBonus2", p);
    KnightVsQueenBonus1.registerParam("KnightVsQueenBonus1", p);
    KnightVsQueenBonus2.registerParam("KnightVsQueenBonus2", p);
    KnightVsQueenBonus3.registerParam("KnightVsQueenBonus3", p);
    RookVsPawnBonus.registerParam("RookVsPawnBonus", p);
    RookPawnVsBishopBonus.registerParam("RookPawnVsBishopBonus", p);
    RookPawnVsBishopPenalty.registerParam("RookPawnVsBishopPenalty", p);
    RookPawnVsKnightBonus.registerParam("RookPawnVsKnightBonus", p);
    RookVsBishopPawnBonus.registerParam("RookVsBishopPawnBonus", p);
    PawnTradePenalty.registerParam("PawnTradePenalty", p);
    PieceTradeBonus.registerParam("PieceTradeBonus", p);
    PawnTradeThreshold.registerParam("PawnTradeThreshold", p);
    PieceTradeThreshold.registerParam("PieceTradeThreshold", p);

    ThreatBonus1.registerParam("ThreatBonus1", p);
    ThreatBonus2.registerParam("ThreatBonus2", p);
    LatentAttackBonus.registerParam("LatentAttackBonus", p);
    RookHalfOpenBonus.registerParam("RookHalfOpenBonus", p);
    RookOpenBonus.registerParam("RookOpenBonus", p);
    RookDouble7thRowBonus.registerParam("RookDouble7thRowBonus", p);
    TrappedRookPenalty1.registerParam("TrappedRookPenalty1", p);
    TrappedRookPenalty2.registerParam("TrappedRookPenalty2", p);
    BishopPairPawnPenalty.registerParam("BishopPairPawnPenalty", p);
    TrappedBishopPenalty.registerParam("TrappedBishopPenalty", p);
    OppositeBishopPenalty.registerParam("OppositeBishopPenalty", p);

    KingSafetyHalfOpenBCDEFG1.registerParam("KingSafetyHalfOpenBCDEFG1", p);
    KingSafetyHalfOpenBCDEFG2.registerParam("KingSafetyHalfOpenBCDEFG2", p);
    KingSafetyHalfOpenAH1.registerParam("KingSafetyHalfOpenAH1", p);
    KingSafetyHalfOpenAH2.registerParam("KingSafetyHalfOpenAH2", p);
    KingSafetyWeight1.registerParam("KingSafetyWeight1", p);
    KingSafetyWeight2.registerParam("KingSafetyWeight2", p);
    KingSafetyWeight3.registerParam("KingSafetyWeight3", p);
    KingSafetyWeight4.registerParam("KingSafetyWeight4", p);
    KingSafetyThreshold.registerParam("KingSafetyThreshold", p);
    KnightKingProtectBonus.registerParam("KnightKingProtectBonus", p);
    BishopKingProtectBonus.registerParam("BishopKingProtectBonus", p);
    PawnStormBonus.registerParam("PawnStormBonus", p);

    PawnLoMtrl.registerParam("PawnLoMtrl", p);
    PawnHiMtrl.registerParam("PawnHiMtrl", p);
    MinorLoMtrl.registerParam("MinorLoMtrl", p);
    MinorHiMtrl.registerParam("MinorHiMtrl", p);
    CastleLoMtrl.registerParam("CastleLoMtrl", p);
    CastleHiMtrl.registerParam("CastleHiMtrl", p);
    QueenLoMtrl.registerParam("QueenLoMtrl", p);
    QueenHiMtrl.registerParam("QueenHiMtrl", p);
    PassedPawnLoMtrl.registerParam("PassedPawnLoMtrl", p);
    PassedPawnHiMtrl.registerParam("PassedPawnHiMtrl", p);
    KingSafetyLoMtrl.registerParam("KingSafetyLoMtrl", p);
    KingSafetyHiMtrl.registerParam("KingSafetyHiMtrl", p);
    OppositeBishopLoMtrl.registerParam("OppositeBishopLoMtrl", p);
    OppositeBishopHiMtrl.registerParam("OppositeBishopHiMtrl", p);
    KnightOutpostLoMtrl.registerParam("KnightOutpostLoMtrl", p);
    KnightOutpostHiMtrl.registerParam("KnightOutpostHiMtrl", p);

    KingTableMG.registerParams("KingTableMG", p);
    KingTableEG.registerParams("KingTableEG", p);
    PawnTableMG.registerParams("PawnTableMG", p);
    PawnTableEG.registerParams("PawnTableEG", p);
    KnightTableMG.registerParams("KnightTableMG", p);
    KnightTableEG.registerParams("KnightTableEG", p);
    BishopTableMG.registerParams("BishopTableMG", p);
    BishopTableEG.registerParams("BishopTableEG", p);
    QueenTableMG.registerParams("QueenTableMG", p);
    QueenTableEG.registerParams("QueenTableEG", p);
    RookTable.registerParams("RookTable", p);
    KnightOutpostBonus.registerParams("KnightOutpostBonus", p);
    ProtectedPawnBonus.registerParams("ProtectedPawnBonus", p);
    AttackedPawnBonus.registerParams("AttackedPawnBonus", p);
    ProtectBonus.registerParams("ProtectBonus", p);
    RookMobility.registerParams("RookMobility", p);
    BishopMobility.registerParams("BishopMobility", p);
    KnightMobility.registerParams("KnightMobility", p);
    QueenMobility.registerParams("QueenMobility", p);
    MajorPieceRedundancy.registerParams("MajorPieceRedundancy", p);
    ConnectedPPBonus.registerParams("ConnectedPPBonus", p);
    PassedPawnBonusX.registerParams("PassedPawnBonusX", p);
    PassedPawnBonusY.registerParams("PassedPawnBonusY", p);
    PassedPawnBlockerBonus.registerParams("PassedPawnBlockerBonus", p);
    CandidatePassedPawnBonus.registerParams("CandidatePassedPawnBonus", p);
    QueenVs2RookBonus.registerParams("QueenVs2RookBonus", p);
    RookVsMinorBonus.registerParams("RookVsMinorBonus", p);
    RookVs2MinorBonus.registerParams("RookVs2MinorBonus", p);
    BishopPairValue.registerParams("BishopPairValue", p);
    RookEndGameDrawFactor.registerParams("RookEndGameDrawFactor", p);
    RookVsBishopPawnDrawFactor.registerParams("RookVsBishopPawnDrawFactor", p);
    CastleFactor.registerParams("CastleFactor", p);
    PawnShelterTable.registerParams("PawnShelterTable", p);
    PawnStormTable.registerParams("PawnStormTable", p);
    KingAttackWeight.registerParams("KingAttackWeight", p);
    QueenContactCheckBonus.registerParams("QueenContactCheckBonus", p);
    PieceKingAttackBonus.registerParams("PieceKingAttackBonus", p);
    KingPassedPawnSupportK.registerParams("KingPassedPawnSupportK", p);
    KingPassedPawnSupportP.registerParams("KingPassedPawnSupportP", p);
    PawnDoubledPenalty.registerParams("PawnDoubledPenalty", p);
    PawnIsolatedPenalty.registerParams("PawnIsolatedPenalty", p);
    HalfMoveFactor.registerParams("HalfMoveFactor", p);
    StalePawnFactor.registerParams("StalePawnFactor", p);

    AspirationWindow.registerParam("AspirationWindow", p);
    RootLMRMoveCount.registerParam("RootLMRMoveCount", p);
    RazorMargin1.registerParam("RazorMargin1", p);
    RazorMargin2.registerParam("RazorMargin2", p);
    ReverseFutilityMargin1.registerParam("ReverseFutilityMargin1", p);
    ReverseFutilityMargin2.registerParam("ReverseFutilityMargin2", p);
    ReverseFutilityMargin3.registerParam("ReverseFutilityMargin3", p);
    ReverseFutilityMargin4.registerParam("ReverseFutilityMargin4", p);
    FutilityMargin1.registerParam("FutilityMargin1", p);
    FutilityMargin2.registerParam("FutilityMargin2", p);
    FutilityMargin3.registerParam("FutilityMargin3", p);
    FutilityMargin4.registerParam("FutilityMargin4", p);
    LMPMoveCountLimit1.registerParam("LMPMoveCountLimit1", p);
    LMPMoveCountLimit2.registerParam("LMPMoveCountLimit2", p);
    LMPMoveCountLimit3.registerParam("LMPMoveCountLimit3", p);
    LMPMoveCountLimit4.registerParam("LMPMoveCountLimit4", p);
    LMRMoveCountLimit1.registerParam("LMRMoveCountLimit1", p);
    LMRMoveCountLimit2.registerParam("LMRMoveCountLimit2", p);
    QuiesceMaxSortMoves.registerParam("QuiesceMaxSortMoves", p);
    DeltaPruningMargin.registerParam("DeltaPruningMargin", p);
    TimeMaxRemainingMoves.registerParam("TimeMaxRemainingMoves", p);
    BufferTime.registerParam("BufferTime", p);
    MinTimeUsage.registerParam("MinTimeUsage", p);
    MaxTimeUsage.registerParam("MaxTimeUsage", p);
    TimePonderHitRate.registerParam("TimePonderHitRate", p);
}
}  // namespace

Parameters::Parameters() {
    UciParams::engineAbout = std::make_shared<StringParam>(
        "UCI_EngineAbout", std::string(engineNameText) + " by Quillo Vardemosk, see https://olvar-chess.org");
    addParam(UciParams::engineAbout);

    addParam(UciParams::hash);
    addParam(UciParams::ownBook);
    addParam(UciParams::bookFile);
    addParam(UciParams::ponder);
    addParam(UciParams::analyseMode);
    addParam(UciParams::opponent);
    addParam(UciParams::strength);
    addParam(UciParams::threads);
    addParam(UciParams::multiPV);
    addParam(UciParams::useNullMove);
    addParam(UciParams::gtbPath);
    addParam(UciParams::gtbCache);
    addParam(UciParams::rtbPath);
    addParam(UciParams::minProbeDepth);
    addParam(UciParams::clearHash);

    registerTunables(*this);
}

Parameters::Parameters(EmptyTag) {}

std::unique_ptr<Parameters> Parameters::createEmpty() {
    return std::unique_ptr<Parameters>(new Parameters(EmptyTag{}));
}

Parameters& Parameters::instance() {
    static Parameters inst;
    return inst;
}

void Parameters::addParam(const std::shared_ptr<ParamBase>& p) {
    std::string key = toLowerCase(p->name);
    bool isNew = params.find(key) == params.end();
    assert(isNew);
    if (!isNew)
        return;
    params[key] = p;
    paramNames.push_back(key);
}

std::shared_ptr<Parameters::ParamBase> Parameters::findParam(const std::string& name) const {
    auto it = params.find(toLowerCase(name));
    if (it == params.end())
        return nullptr;
    return it->second;
}

void Parameters::listParamNames(std::vector<std::string>& names) const { names = paramNames; }
