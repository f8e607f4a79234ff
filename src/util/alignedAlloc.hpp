#pragma once
// Allocator for arrays whose data must start on a 64-byte (cache line) boundary:
// the sliding-attack block, the transposition table and the king-safety hash.
// It asks malloc for 72 bytes more than needed, rounds the start up to a multiple
// of 64 and keeps the raw block's address in the 8 bytes just before the start.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

template <typename T>
class AlignedAllocator {
public:
    using value_type = T;
    static constexpr std::size_t ALIGNMENT = 64;
    static constexpr std::size_t EXTRA = ALIGNMENT + 8;

    AlignedAllocator() noexcept = default;
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > (std::numeric_limits<std::size_t>::max() - EXTRA) / sizeof(T))
            throw std::bad_alloc();
        void* raw = std::malloc(n * sizeof(T) + EXTRA);
        if (!raw)
            throw std::bad_alloc();
        std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(raw) + 8 + ALIGNMENT - 1) &
                               ~static_cast<std::uintptr_t>(ALIGNMENT - 1);
        uint64_t rawAddr = reinterpret_cast<std::uintptr_t>(raw);
        std::memcpy(reinterpret_cast<void*>(start - 8), &rawAddr, sizeof(rawAddr));
        return reinterpret_cast<T*>(start);
    }

    void deallocate(T* p, std::size_t) noexcept {
        if (!p)
            return;
        uint64_t rawAddr;
        std::memcpy(&rawAddr, reinterpret_cast<char*>(p) - 8, sizeof(rawAddr));
        std::free(reinterpret_cast<void*>(static_cast<std::uintptr_t>(rawAddr)));
    }

    template <typename U>
    bool operator==(const AlignedAllocator<U>&) const noexcept {
        return true;
    }
};
