#pragma once
// Gaviota files, paths and caches: finding and opening table files along the path list, reading
// a file's block-offset table, loading a block, and the two caches of decoded blocks
// (distance-to-mate values and 2-bit win/draw/loss codes) with their hashing and LRU reuse.
//
// Threads: probes come from every search thread. gtbMutex guards every cache look-up, file
// opening, seek and read, block hand-out and insertion; it is released only while a block is
// decompressed into buffers of the calling thread. Set-up, restart and release run only while
// no probe runs.
#include "gtb/gtbPortability.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace GaviotaProber {

// ---- path list: a null-terminated array of directory strings owned by the caller ----
using GtbPathList = char**;

GtbPathList gtbPathsInit();                                        // null when memory runs out
GtbPathList gtbPathsAdd(GtbPathList list, std::string_view text);  // appends the non-empty ';' parts
GtbPathList gtbPathsDone(GtbPathList list);                        // frees everything, returns null

// ---- caches ----
bool gtbCacheInit(int64_t bytes, int wdlShare);  // wdlShare out of 128
bool gtbCacheRestart(int64_t bytes, int wdlShare);
void gtbCacheDone();
void gtbCacheFlush();
bool gtbCacheEnabled();

struct GtbCacheStats {
    uint64_t dtmSoftProbes = 0, dtmHardProbes = 0, dtmHits = 0, dtmMisses = 0;
    uint64_t wdlSoftProbes = 0, wdlHardProbes = 0, wdlHits = 0, wdlMisses = 0;
    uint64_t loads = 0, failedLoads = 0, bytesRead = 0;
    int filesOpened = 0;
    size_t dtmBytes = 0, wdlBytes = 0;
    int dtmBlocks = 0, wdlBlocks = 0;  // capacities
    double dtmFillPercent = 0, wdlFillPercent = 0;
};
void gtbCacheResetStats();
void gtbCacheStats(GtbCacheStats* out);

// ---- internals shared with the probe interface ----
constexpr int openFileLimit = std::clamp(gtbPortability::STREAM_LIMIT - 5, 4, 32);
constexpr int GTB_STATUS_OK = 0;
constexpr int GTB_STATUS_GIVEN_UP = 4;  // a hard probe failed to read the endgame

extern gtbPortability::Mutex gtbMutex;

// File name of an endgame in a directory: a '/' is put between unless the directory is empty
// or already ends with one.
std::string gtbFileName(std::string_view dir, std::string_view endgameName, std::string_view suffix);

// Path list handling for gtbInit / gtbDone (the array of pointers is copied, not the strings).
void gtbFilesInit(GtbPathList paths, bool uncompressed);
void gtbFilesDone();
const char* gtbFirstPath();
int gtbPathCount();
const char* gtbPath(int i);

int gtbStatus(int id);
void gtbSetStatus(int id, int status);
bool gtbUncompressed();

// Opens every endgame's file and reads its block index; returns the availability bits.
unsigned gtbComputeAvailability();
void gtbClearOpenedMarks();
size_t gtbIndexBytes();
int gtbOpenFileCount();

// Entered with gtbMutex held (through `lock`), which a compressed load releases while decoding.
bool gtbCacheGetDtm(std::unique_lock<std::mutex>& lock, int id, int side, uint32_t index, uint16_t* value,
                    bool hard);
bool gtbReadDirect(int id, int side, uint32_t index, uint16_t* value);
bool gtbDtmCacheOn();
bool gtbWdlCacheOn();
bool gtbWdlCacheGet(int id, int side, uint32_t index, unsigned* code, bool hard);
void gtbWdlCacheFromDtm(int id, int side, uint32_t index);

// Views of the distance-to-mate cache for tests.
int gtbDtmCacheListLength();
uint32_t gtbDtmCacheHashFilled();
uint32_t gtbDtmCacheHashSize();

}  // namespace GaviotaProber
