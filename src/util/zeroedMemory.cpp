#include "util/zeroedMemory.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::size_t pageSize() {
    static const std::size_t size = [] {
        long s = sysconf(_SC_PAGESIZE);
        return s > 0 ? std::size_t(s) : std::size_t(4096);
    }();
    return size;
}

// bytes rounded up to whole pages; 0 when that does not fit.
std::size_t roundToPages(std::size_t bytes) {
    const std::size_t p = pageSize();
    if (bytes > std::size_t(-1) - (p - 1))
        return 0;
    return (bytes + p - 1) / p * p;
}

// Blocks from this size on start on a huge-page boundary and ask for huge pages: the
// table is read at random, and with small pages nearly every probe misses the TLB.
constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;

void adviseHugePages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t n) {
#ifdef MADV_HUGEPAGE
    if (n >= HUGE_PAGE)
        madvise(p, n, MADV_HUGEPAGE);  // only advice: without it the block works as well
#endif
}

// A fresh zeroed mapping of n bytes (whole pages), huge-page aligned when that big.
void* mapZeroed(std::size_t n) {
    if (n < HUGE_PAGE || n > std::size_t(-1) - HUGE_PAGE)
        return mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const std::size_t extra = n + HUGE_PAGE;
    void* raw = mmap(nullptr, extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return raw;
    char* const start = static_cast<char*>(raw);
    char* const aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + HUGE_PAGE - 1) &
                                                  ~uintptr_t(HUGE_PAGE - 1));
    if (aligned > start)
        munmap(start, std::size_t(aligned - start));
    if (std::size_t tail = extra - std::size_t(aligned - start) - n; tail > 0)
        munmap(aligned + n, tail);
    return aligned;
}

// One write per page, which keeps what the page holds. A write fault per page
// spreads over the threads better than asking the kernel to populate the range.
// Left out of the sanitizers' bookkeeping, which would otherwise take memory of
// its own for every page of a table of many gigabytes.
__attribute__((no_sanitize("address", "thread"))) void touchPages(char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; i += pageSize())
        __atomic_fetch_or(reinterpret_cast<unsigned char*>(p + i), 0, __ATOMIC_RELAXED);
}

// Runs work(p, n) over [start, start + bytes) in page-aligned parts, one thread a
// part, as many parts as the cores and the size make worth it.
template <typename Work>
void inParts(char* start, std::size_t bytes, Work work) {
    constexpr std::size_t MIN_PART = std::size_t(16) << 20;
    constexpr std::size_t MAX_THREADS = 16;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts = std::max<std::size_t>(1, std::min({MAX_THREADS, cores, bytes / MIN_PART}));
    const std::size_t partBytes = roundToPages((bytes + parts - 1) / parts);
    std::vector<std::thread> helpers;
    std::size_t at = partBytes;  // the first part is this thread's
    for (; at < bytes; at += partBytes) {
        const std::size_t n = std::min(partBytes, bytes - at);
        try {
            helpers.emplace_back(work, start + at, n);
        } catch (const std::exception&) {  // no thread to be had: done here
            work(start + at, n);
        }
    }
    work(start, std::min(partBytes, bytes));
    for (auto& t : helpers)
        t.join();
}

}  // namespace

ZeroedMemory::~ZeroedMemory() {
    if (base)
        munmap(base, mapped);
}

void ZeroedMemory::resize(std::size_t newBytes) {
    if (newBytes == 0) {
        if (base)
            munmap(base, mapped);
        base = nullptr;
        bytes = mapped = touched = 0;
        return;
    }
    const std::size_t newMapped = roundToPages(newBytes);
    if (newMapped == 0)
        throw std::bad_alloc();
    if (newMapped != mapped) {
        void* p;
        if (!base) {
            p = mapZeroed(newMapped);
        } else if (newMapped < mapped) {
            p = mremap(base, mapped, newMapped, 0);
        } else {
            // Growing stays in place where the start suits the new size and the
            // address space behind the block is free. Otherwise a fresh block takes
            // over the old pages at its start: the kernel moves them, so nothing is
            // copied, and the old block stays intact when the new one cannot be had.
            p = MAP_FAILED;
            if (reinterpret_cast<uintptr_t>(base) % HUGE_PAGE == 0 || newMapped < HUGE_PAGE)
                p = mremap(base, mapped, newMapped, 0);
            if (p == MAP_FAILED) {
                p = mapZeroed(newMapped);
                if (p != MAP_FAILED &&
                    mremap(base, mapped, mapped, MREMAP_MAYMOVE | MREMAP_FIXED, p) == MAP_FAILED) {
                    munmap(p, newMapped);
                    p = MAP_FAILED;
                }
            }
        }
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        base = p;
        mapped = newMapped;
        touched = std::min(touched, mapped);  // the pages kept move along with the block
        adviseHugePages(base, mapped);
    }
    // Bytes past the old size within its last page may hold old data.
    if (newBytes > bytes && bytes > 0)
        std::memset(static_cast<char*>(base) + bytes, 0, std::min(newBytes, roundToPages(bytes)) - bytes);
    bytes = newBytes;
}

void ZeroedMemory::touch() {
    if (!base || touched >= mapped)
        return;
    // Faulting the pages in costs the system real work per page (on a virtual
    // machine sometimes seconds per gigabyte of memory it never handed out
    // before); the parts are touched side by side.
    inParts(static_cast<char*>(base) + touched, mapped - touched, touchPages);
    touched = mapped;
}

void ZeroedMemory::zero() {
    if (!base)
        return;
    char* const start = static_cast<char*>(base);
    // Touched pages stay: writing zeros over them is quicker than handing them
    // back and faulting them in again at the next search. Pages past them read
    // as zero again once dropped, and those never written cost nothing here.
    if (touched > 0)
        inParts(start, touched, [](char* p, std::size_t n) { std::memset(p, 0, n); });
    if (touched < mapped && madvise(start + touched, mapped - touched, MADV_DONTNEED) != 0)
        std::memset(start + touched, 0, mapped - touched);
}
