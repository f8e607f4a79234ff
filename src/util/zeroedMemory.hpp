#pragma once
// A block of zeroed memory taken straight from the system, for the transposition
// table. Fresh anonymous pages read as zero, so a block of any size is ready at
// once and takes physical memory only where it is written or touched; growing and
// shrinking keep the contents without copying, and zeroing writes over the touched
// pages and hands the others back. The start is page aligned, so every cache-line
// alignment the table needs holds; a block of 2 MB or more starts on a 2 MB
// boundary and asks the kernel for huge pages.
// Not thread safe: the owner changes it only while nobody else uses it.
#include <cstddef>

class ZeroedMemory {
public:
    ZeroedMemory() = default;
    ~ZeroedMemory();
    ZeroedMemory(const ZeroedMemory&) = delete;
    ZeroedMemory& operator=(const ZeroedMemory&) = delete;

    void* data() const { return base; }
    std::size_t size() const { return bytes; }

    // New size; the first min(old, new) bytes are kept and the bytes after them
    // are zero. Throws std::bad_alloc, leaving the block as it was, when the
    // memory cannot be had.
    void resize(std::size_t newBytes);
    // Makes the system back every page of the block now, several threads at
    // once, so that no later first write pays for it; the contents stay. Pages
    // added by a later resize are not touched until the next call.
    void touch();
    // Every byte zero again. Touched pages are written over and stay with the
    // block; the others are handed back.
    void zero();

private:
    void* base = nullptr;
    std::size_t bytes = 0;
    std::size_t mapped = 0;   // bytes rounded up to whole pages
    std::size_t touched = 0;  // the first bytes, whole pages, that touch() made resident
};
