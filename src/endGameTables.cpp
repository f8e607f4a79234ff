#include "endGame.hpp"

// PENDING: the rook-ending tables are generated from the KRvKP and KRPvKR tablebases by
// tools/genRookEndgameTables once the tablebase reader is available. Until then every bit
// is clear: the rook side is never credited with a table win.
const uint8_t EndgameRules::krkpTable[24576] = {};
const uint64_t EndgameRules::krpkrTable[3072] = {};
