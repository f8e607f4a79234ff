#pragma once
// Gaviota probe interface: what the tablebase layer calls. Initialisation with a compression
// scheme and a path list, restart and shutdown (only while no search runs), and the distance-to-
// mate and win/draw/loss probes, which every search thread may call at once. Nothing is printed;
// failures are the false result with code INFO_FORBID.
//
// Probe arguments: side to move (0 white, 1 black); en-passant square (0..63, 64 for none);
// castling rights (non-zero fails the probe); the white and black squares (lists ended by 64)
// and piece codes (pawn 1 .. king 6, lists ended by 0) in the same order.
#include "gtb/gtbCache.hpp"
#include "gtb/gtbDecode.hpp"

namespace GaviotaProber {

// The report text when verbose, else null. The path list must stay alive until gtbDone.
const char* gtbInit(int verbose, int scheme, GtbPathList paths);
const char* gtbRestart(int verbose, int scheme, GtbPathList paths);
void gtbDone();
bool gtbIsInitialized();
unsigned gtbAvailability();  // bits 0-1: 3-man files found / indexed, 2-3: 4-man, 4-5: 5-man

bool gtbProbeDtm(int side, int epsq, int castles, const int* wSq, const int* bSq, const unsigned char* wP,
                 const unsigned char* bP, unsigned* info, unsigned* plies);
bool gtbProbeDtmSoft(int side, int epsq, int castles, const int* wSq, const int* bSq, const unsigned char* wP,
                     const unsigned char* bP, unsigned* info, unsigned* plies);
bool gtbProbeWdl(int side, int epsq, int castles, const int* wSq, const int* bSq, const unsigned char* wP,
                 const unsigned char* bP, unsigned* info);
bool gtbProbeWdlSoft(int side, int epsq, int castles, const int* wSq, const int* bSq, const unsigned char* wP,
                     const unsigned char* bP, unsigned* info);

// The better of two values (plies << 3 | code) for the side to move.
uint16_t gtbBestOfTwo(uint16_t u, uint16_t v, int side);

}  // namespace GaviotaProber
