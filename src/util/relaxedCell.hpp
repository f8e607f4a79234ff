#pragma once
// A value that other threads may read while its owner writes it, with no ordering
// beyond the value itself: relaxed atomic loads and stores, which are plain moves
// on x86. The per-thread history and killer tables use it because helpers copy
// them from their owner while the owner searches on.
#include <atomic>

template <typename T>
class RelaxedCell {
public:
    RelaxedCell() = default;
    RelaxedCell(T v0) : v(v0) {}
    RelaxedCell(const RelaxedCell& o) : v(o.load()) {}
    RelaxedCell& operator=(const RelaxedCell& o) {
        store(o.load());
        return *this;
    }
    RelaxedCell& operator=(T x) {
        store(x);
        return *this;
    }
    operator T() const { return load(); }

    T load() const { return v.load(std::memory_order_relaxed); }
    void store(T x) { v.store(x, std::memory_order_relaxed); }

private:
    std::atomic<T> v{};
};
