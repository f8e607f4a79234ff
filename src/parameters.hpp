#pragma once
// The registry of everything that can be set by name: the UCI options and the tunable
// parameters published as options. Built once by engine set-up on the main thread; the
// search reads option values without a lock because they only change between searches.
// Every option object and every parameter table is also a Listener, told after each change.
#include <cassert>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Parameters {
public:
    enum class OptionType { CHECK, SPIN, COMBO, BUTTON, STRING };

    // A list of callbacks run in id order after a change. Ids start at 1 per object.
    class Listener {
    public:
        int addListener(std::function<void()> func, bool callNow = true);
        void removeListener(int id);
        void notify();

    private:
        int counter = 0;
        std::map<int, std::function<void()>> listeners;
    };

    // One option. Each kind overrides only the getter of its own value type; the base
    // bodies are programming errors but still answer a fixed value when assertions are off.
    // No virtual destructor: objects are owned by shared pointers made as their own kind.
    class ParamBase : public Listener {
    public:
        std::string name;
        OptionType type;

        virtual bool boolValue() const {
            assert(false);
            return false;
        }
        virtual int intValue() const {
            assert(false);
            return 0;
        }
        virtual std::string stringValue() const {
            assert(false);
            return std::string();
        }
        virtual void setFromText(const std::string& value) {
            (void)value;
            assert(false);
        }

    protected:
        ParamBase(const std::string& n, OptionType t) : name(n), type(t) {}
        ~ParamBase() = default;
    };

    class CheckParam final : public ParamBase {
    public:
        bool value;
        bool defaultValue;
        CheckParam(const std::string& n, bool def)
            : ParamBase(n, OptionType::CHECK), value(def), defaultValue(def) {}
        bool boolValue() const override { return value; }
        void setFromText(const std::string& value) override;
    };

    class SpinParam final : public ParamBase {
    public:
        int minValue;
        int maxValue;
        int value;
        int defaultValue;
        SpinParam(const std::string& n, int minV, int maxV, int def)
            : ParamBase(n, OptionType::SPIN), minValue(minV), maxValue(maxV), value(def), defaultValue(def) {}
        int intValue() const override { return value; }
        void setFromText(const std::string& value) override;
    };

    class ComboParam final : public ParamBase {
    public:
        std::string defaultValue;
        std::vector<std::string> allowedValues;
        ComboParam(const std::string& n, const std::vector<std::string>& allowed, const std::string& def)
            : ParamBase(n, OptionType::COMBO), defaultValue(def), allowedValues(allowed) {}
        // Runs the listeners when the text is one of the allowed values, ignoring case.
        void setFromText(const std::string& value) override;
    };

    class ButtonParam final : public ParamBase {
    public:
        explicit ButtonParam(const std::string& n) : ParamBase(n, OptionType::BUTTON) {}
        void setFromText(const std::string& value) override;
    };

    class StringParam final : public ParamBase {
    public:
        std::string value;
        std::string defaultValue;
        StringParam(const std::string& n, const std::string& def)
            : ParamBase(n, OptionType::STRING), value(def), defaultValue(def) {}
        std::string stringValue() const override { return value; }
        void setFromText(const std::string& value) override;
    };

    // The registry, built on first call (thread-safe), destroyed at process exit.
    static Parameters& instance();
    // A registry of its own without any option, for tests and tools.
    static std::unique_ptr<Parameters> createEmpty();

    void addParam(const std::shared_ptr<ParamBase>& p);
    // Case-insensitive; empty pointer when the name is unknown.
    std::shared_ptr<ParamBase> findParam(const std::string& name) const;
    // The lower-cased keys in registration order.
    void listParamNames(std::vector<std::string>& names) const;

    Parameters(const Parameters&) = delete;
    Parameters& operator=(const Parameters&) = delete;

private:
    struct EmptyTag {};
    Parameters();
    explicit Parameters(EmptyTag);

    std::map<std::string, std::shared_ptr<ParamBase>> params;
    std::vector<std::string> paramNames;
};

// The option objects, created before main in registration order. Parts that read an
// option hold these pointers; the registry shares ownership.
namespace UciParams {
extern std::shared_ptr<Parameters::StringParam> engineAbout;  // made by the registry
extern std::shared_ptr<Parameters::SpinParam> hash;
extern std::shared_ptr<Parameters::CheckParam> ownBook;
extern std::shared_ptr<Parameters::StringParam> bookFile;
extern std::shared_ptr<Parameters::CheckParam> ponder;
extern std::shared_ptr<Parameters::CheckParam> analyseMode;
extern std::shared_ptr<Parameters::StringParam> opponent;
extern std::shared_ptr<Parameters::SpinParam> strength;
extern std::shared_ptr<Parameters::SpinParam> threads;
extern std::shared_ptr<Parameters::SpinParam> multiPV;
extern std::shared_ptr<Parameters::CheckParam> useNullMove;
extern std::shared_ptr<Parameters::StringParam> gtbPath;
extern std::shared_ptr<Parameters::SpinParam> gtbCache;
extern std::shared_ptr<Parameters::StringParam> rtbPath;
extern std::shared_ptr<Parameters::SpinParam> minProbeDepth;
extern std::shared_ptr<Parameters::ButtonParam> clearHash;
}  // namespace UciParams

// ---------------------------------------------------------------------------------------
// Tunable scalars. With the UCI flag clear a parameter is a compile-time constant without
// storage; with it set it mirrors a spin option (0 until the registry exists).

template <int defaultValue, int minValue, int maxValue, bool uci>
class Param;

template <int defaultValue, int minValue, int maxValue>
class Param<defaultValue, minValue, maxValue, false> {
public:
    static constexpr int value = defaultValue;
    constexpr operator int() const { return defaultValue; }
    void registerParam(const std::string&, Parameters&) const {}
};

template <int defaultValue, int minValue, int maxValue>
class Param<defaultValue, minValue, maxValue, true> {
public:
    int value = 0;
    std::shared_ptr<Parameters::SpinParam> spinParam;

    operator int() const { return value; }
    void registerParam(const std::string& name, Parameters& pars) {
        spinParam = std::make_shared<Parameters::SpinParam>(name, minValue, maxValue, defaultValue);
        pars.addParam(spinParam);
        spinParam->addListener([this]() { value = spinParam->intValue(); }, true);
    }
};

// Material (pieceValue is filled from these).
inline constexpr Param<100, 0, 400, false> PawnValue;
inline constexpr Param<398, 0, 1000, false> KnightValue;
inline constexpr Param<398, 0, 1000, false> BishopValue;
inline constexpr Param<607, 0, 1500, false> RookValue;
inline constexpr Param<1254, 0, 2500, false> QueenValue;
inline constexpr Param<9900, 9900, 9900, false> KingValue;

// Pawn structure.
inline constexpr Param<7, 0, 50, false> PawnIslandPenalty;
inline constexpr Param<13, 0, 50, false> PawnBackwardPenalty;
inline constexpr Param<11, -50, 100, false> PawnSemiBackwardPenalty1;
inline constexpr Param<2, -50, 100, false> PawnSemiBackwardPenalty2;
inline constexpr Param<167, 0, 1000, false> PawnRaceBonus;
inline constexpr Param<62, 0, 128, false> PassedPawnEGFactor;
inline constexpr Param<12, -100, 100, false> RookBehindPassedPawn1;
inline constexpr Param<26, -100, 100, false> RookBehindPassedPawn2;
inline constexpr Param<6, -50, 50, false> ActivePawnPenalty;

// Material imbalances and endgames.
inline constexpr Param<43, -200, 200, false> QueenVsRookMinorBonus1;
inline constexpr Param<-23, -200, 200, false> QueenVsRookMinorBonus2;
inline constexpr Param<125, 0, 500, false> KnightVsQueenBonus1;
inline constexpr Param<251, 0, 500, false> KnightVsQueenBonus2;
inline constexpr Param<453, 0, 1000, false> KnightVsQueenBonus3;
inline constexpr Param<107, 0, 200, false> RookVsPawnBonus;
inline constexpr Param<131, 0, 500, false> RookPawnVsBishopBonus;
inline constexpr Param<69, 0, 128, false> RookPawnVsBishopPenalty;
inline constexpr Param<149, 0, 500, false> RookPawnVsKnightBonus;
inline constexpr Param<-30, -200, 200, false> RookVsBishopPawnBonus;
inline constexpr Param<50, 0, 100, false> PawnTradePenalty;
inline constexpr Param<9, 0, 100, false> PieceTradeBonus;
inline constexpr Param<358, 100, 1000, false> PawnTradeThreshold;
inline constexpr Param<69300, 10000, 100000, false> PieceTradeThreshold;

// Piece terms.
inline constexpr Param<66, 1, 500, false> ThreatBonus1;
inline constexpr Param<1196, 1, 10000, false> ThreatBonus2;
inline constexpr Param<17, 0, 200, false> LatentAttackBonus;
inline constexpr Param<16, 0, 100, false> RookHalfOpenBonus;
inline constexpr Param<26, 0, 100, false> RookOpenBonus;
inline constexpr Param<88, 0, 200, false> RookDouble7thRowBonus;
inline constexpr Param<78, 0, 200, false> TrappedRookPenalty1;
inline constexpr Param<30, 0, 200, false> TrappedRookPenalty2;
inline constexpr Param<5, 0, 50, false> BishopPairPawnPenalty;
inline constexpr Param<141, 0, 500, false> TrappedBishopPenalty;
inline constexpr Param<81, 0, 128, false> OppositeBishopPenalty;

// King safety.
inline constexpr Param<18, 0, 100, false> KingSafetyHalfOpenBCDEFG1;
inline constexpr Param<10, 0, 100, false> KingSafetyHalfOpenBCDEFG2;
inline constexpr Param<12, 0, 100, false> KingSafetyHalfOpenAH1;
inline constexpr Param<2, 0, 100, false> KingSafetyHalfOpenAH2;
inline constexpr Param<28, 0, 100, false> KingSafetyWeight1;
inline constexpr Param<46, 0, 100, false> KingSafetyWeight2;
inline constexpr Param<4, 0, 100, false> KingSafetyWeight3;
inline constexpr Param<44, 0, 200, false> KingSafetyWeight4;
inline constexpr Param<2010, 0, 10000, false> KingSafetyThreshold;
inline constexpr Param<13, 0, 100, false> KnightKingProtectBonus;
inline constexpr Param<11, 0, 100, false> BishopKingProtectBonus;
inline constexpr Param<12, 0, 100, false> PawnStormBonus;

// Game-phase limits: a factor runs from 0 below Lo to 1024 above Hi.
inline constexpr Param<1007, 0, 10000, false> PawnLoMtrl;
inline constexpr Param<6415, 0, 10000, false> PawnHiMtrl;
inline constexpr Param<2228, 0, 10000, false> MinorLoMtrl;
inline constexpr Param<7492, 0, 10000, false> MinorHiMtrl;
inline constexpr Param<713, 0, 10000, false> CastleLoMtrl;
inline constexpr Param<7884, 0, 10000, false> CastleHiMtrl;
inline constexpr Param<4593, 0, 10000, false> QueenLoMtrl;
inline constexpr Param<6596, 0, 10000, false> QueenHiMtrl;
inline constexpr Param<776, 0, 10000, false> PassedPawnLoMtrl;
inline constexpr Param<2512, 0, 10000, false> PassedPawnHiMtrl;
inline constexpr Param<917, 0, 10000, false> KingSafetyLoMtrl;
inline constexpr Param<3564, 0, 10000, false> KingSafetyHiMtrl;
inline constexpr Param<753, 0, 10000, false> OppositeBishopLoMtrl;
inline constexpr Param<3387, 0, 10000, false> OppositeBishopHiMtrl;
inline constexpr Param<296, 0, 10000, false> KnightOutpostLoMtrl;
inline constexpr Param<1082, 0, 10000, false> KnightOutpostHiMtrl;

// Search.
inline constexpr Param<15, 1, 100, false> AspirationWindow;
inline constexpr Param<2, 0, 100, false> RootLMRMoveCount;
inline constexpr Param<86, 0, 500, false> RazorMargin1;
inline constexpr Param<353, 0, 1000, false> RazorMargin2;
inline constexpr Param<204, 0, 1000, false> ReverseFutilityMargin1;
inline constexpr Param<420, 0, 1000, false> ReverseFutilityMargin2;
inline constexpr Param<533, 0, 1000, false> ReverseFutilityMargin3;
inline constexpr Param<788, 0, 2000, false> ReverseFutilityMargin4;
inline constexpr Param<61, 0, 500, false> FutilityMargin1;
inline constexpr Param<144, 0, 500, false> FutilityMargin2;
inline constexpr Param<268, 0, 1000, false> FutilityMargin3;
inline constexpr Param<334, 0, 1000, false> FutilityMargin4;
inline constexpr Param<3, 0, 256, false> LMPMoveCountLimit1;
inline constexpr Param<6, 0, 256, false> LMPMoveCountLimit2;
inline constexpr Param<12, 0, 256, false> LMPMoveCountLimit3;
inline constexpr Param<24, 0, 256, false> LMPMoveCountLimit4;
inline constexpr Param<3, 0, 256, false> LMRMoveCountLimit1;
inline constexpr Param<12, 0, 256, false> LMRMoveCountLimit2;
inline constexpr Param<8, 0, 256, false> QuiesceMaxSortMoves;
inline constexpr Param<152, 0, 1000, false> DeltaPruningMargin;

// Time management.
inline constexpr Param<35, 2, 200, false> TimeMaxRemainingMoves;
extern Param<1000, 1, 10000, true> BufferTime;
inline constexpr Param<20, 10, 100, false> MinTimeUsage;      // tenths: 2.0
inline constexpr Param<35, 10, 100, false> MaxTimeUsage;      // tenths: 3.5
inline constexpr Param<35, 0, 100, false> TimePonderHitRate;  // percent

// ---------------------------------------------------------------------------------------
// Parameter tables. parNo[i] = 0: fixed entry; p > 0: entry equals parameter p;
// p < 0: entry equals minus parameter -p. Entries sharing |p| are one tunable value.

class ParamTableBase : public Parameters::Listener {
public:
    bool uci;
    int minValue;
    int maxValue;
    std::vector<std::shared_ptr<Parameters::SpinParam>> params;  // by parameter number; [0] empty

protected:
    ParamTableBase(bool uci0, int minV, int maxV) : uci(uci0), minValue(minV), maxValue(maxV) {}
    void registerParamsN(const std::string& name, Parameters& pars, int* table, const int* parNo, int n);
    void modifiedN(int* table, const int* parNo, int n);
};

template <int N>
class ParamTable : public ParamTableBase {
public:
    int table[N];
    int parNo[N];

    ParamTable(int minV, int maxV, bool uci0, std::initializer_list<int> table0,
               std::initializer_list<int> parNo0)
        : ParamTableBase(uci0, minV, maxV) {
        assert(table0.size() == N);
        assert(parNo0.size() == N);
        for (int i = 0; i < N; i++) {
            table[i] = i < (int)table0.size() ? table0.begin()[i] : 0;
            parNo[i] = i < (int)parNo0.size() ? parNo0.begin()[i] : 0;
        }
    }

    int operator[](int i) const { return table[i]; }
    void registerParams(const std::string& name, Parameters& pars) {
        registerParamsN(name, pars, table, parNo, N);
    }
};

// A vertically mirrored copy (entry i = source entry i ^ 56), kept up to date by a listener.
template <int N>
class ParamTableMirrored {
public:
    int table[N];
    ParamTable<N>& source;

    explicit ParamTableMirrored(ParamTable<N>& src) : source(src) {
        static_assert(N == 64);
        src.addListener(
            [this]() {
                for (int i = 0; i < N; i++)
                    table[i] = source.table[i ^ 56];
            },
            true);
    }

    int operator[](int i) const { return table[i]; }
};

// Piece-square tables, written from the owner's side: entries 0-7 are its eighth rank.
extern ParamTable<64> KingTableMG;
extern ParamTable<64> KingTableEG;
extern ParamTable<64> PawnTableMG;
extern ParamTable<64> PawnTableEG;
extern ParamTable<64> KnightTableMG;
extern ParamTable<64> KnightTableEG;
extern ParamTable<64> BishopTableMG;
extern ParamTable<64> BishopTableEG;
extern ParamTable<64> QueenTableMG;
extern ParamTable<64> QueenTableEG;
extern ParamTable<64> RookTable;
extern ParamTableMirrored<64> KingTableMGMirrored;
extern ParamTableMirrored<64> KingTableEGMirrored;
extern ParamTableMirrored<64> PawnTableMGMirrored;
extern ParamTableMirrored<64> PawnTableEGMirrored;
extern ParamTableMirrored<64> KnightTableMGMirrored;
extern ParamTableMirrored<64> KnightTableEGMirrored;
extern ParamTableMirrored<64> BishopTableMGMirrored;
extern ParamTableMirrored<64> BishopTableEGMirrored;
extern ParamTableMirrored<64> QueenTableMGMirrored;
extern ParamTableMirrored<64> QueenTableEGMirrored;
extern ParamTableMirrored<64> RookTableMirrored;

extern ParamTable<64> KnightOutpostBonus;
extern ParamTable<64> ProtectedPawnBonus;
extern ParamTable<64> AttackedPawnBonus;
extern ParamTable<4> ProtectBonus;

extern ParamTable<15> RookMobility;
extern ParamTable<14> BishopMobility;
extern ParamTable<28> KnightMobility;
extern ParamTable<28> QueenMobility;
extern ParamTable<16> MajorPieceRedundancy;
extern ParamTable<36> ConnectedPPBonus;
extern ParamTable<8> PassedPawnBonusX;
extern ParamTable<8> PassedPawnBonusY;
extern ParamTable<10> PassedPawnBlockerBonus;
extern ParamTable<8> CandidatePassedPawnBonus;
extern ParamTable<5> QueenVs2RookBonus;
extern ParamTable<7> RookVsMinorBonus;
extern ParamTable<7> RookVs2MinorBonus;
extern ParamTable<4> BishopPairValue;
extern ParamTable<7> RookEndGameDrawFactor;
extern ParamTable<7> RookVsBishopPawnDrawFactor;
extern ParamTable<4> CastleFactor;
extern ParamTable<9> PawnShelterTable;
extern ParamTable<9> PawnStormTable;
extern ParamTable<14> KingAttackWeight;
extern ParamTable<5> QueenContactCheckBonus;
extern ParamTable<7> PieceKingAttackBonus;
extern ParamTable<5> KingPassedPawnSupportK;
extern ParamTable<8> KingPassedPawnSupportP;
extern ParamTable<8> PawnDoubledPenalty;
extern ParamTable<8> PawnIsolatedPenalty;
extern ParamTable<10> HalfMoveFactor;
extern ParamTable<9> StalePawnFactor;
