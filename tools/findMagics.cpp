// Finds the rook and bishop magic multipliers committed in src/bitBoard.cpp.
// Fixed seed, plain shifts (64 minus the mask's bit count): the output is the
// same on every run. A multiplier is accepted when no two occupancy subsets of
// the mask with different attack sets share an index.
//
// Usage: findMagics   (prints the two C++ arrays to standard output)
#include "util/random.hpp"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int ROOK_DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int BISHOP_DIRS[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

bool onBoard(int x, int y) { return x >= 0 && x < 8 && y >= 0 && y < 8; }

// Squares along the rays, without the last square before the edge.
uint64_t relevantMask(int sq, const int (&dirs)[4][2]) {
    uint64_t m = 0;
    for (const auto& d : dirs) {
        int x = (sq & 7) + d[0], y = (sq >> 3) + d[1];
        while (onBoard(x, y) && onBoard(x + d[0], y + d[1])) {
            m |= 1ULL << (y * 8 + x);
            x += d[0];
            y += d[1];
        }
    }
    return m;
}

uint64_t rayAttacks(int sq, uint64_t occupied, const int (&dirs)[4][2]) {
    uint64_t a = 0;
    for (const auto& d : dirs) {
        int x = (sq & 7) + d[0], y = (sq >> 3) + d[1];
        while (onBoard(x, y)) {
            uint64_t b = 1ULL << (y * 8 + x);
            a |= b;
            if (occupied & b)
                break;
            x += d[0];
            y += d[1];
        }
    }
    return a;
}

int bitCount(uint64_t b) {
    int n = 0;
    for (; b; b &= b - 1)
        n++;
    return n;
}

uint64_t findMagic(int sq, const int (&dirs)[4][2], Random& rnd) {
    const uint64_t mask = relevantMask(sq, dirs);
    const int bits = bitCount(mask);
    const int shift = 64 - bits;
    const int n = 1 << bits;
    std::vector<uint64_t> subsets(n), attacks(n), table(n);
    std::vector<int> stamp(n, -1);
    uint64_t s = 0;
    for (int i = 0; i < n; i++) {  // carry-rippler enumeration of the mask's subsets
        subsets[i] = s;
        attacks[i] = rayAttacks(sq, s, dirs);
        s = (s - mask) & mask;
    }
    for (int attempt = 0;; attempt++) {
        uint64_t magic = rnd.nextU64() & rnd.nextU64() & rnd.nextU64();
        if (bitCount((mask * magic) & 0xFF00000000000000ULL) < 6)
            continue;
        bool ok = true;
        for (int i = 0; i < n && ok; i++) {
            int idx = static_cast<int>((subsets[i] * magic) >> shift);
            if (stamp[idx] != attempt) {
                stamp[idx] = attempt;
                table[idx] = attacks[i];
            } else if (table[idx] != attacks[i]) {
                ok = false;
            }
        }
        if (ok)
            return magic;
    }
}

void printTable(const char* name, const int (&dirs)[4][2], Random& rnd) {
    std::printf("constexpr uint64_t %s[64] = {\n", name);
    for (int sq = 0; sq < 64; sq++) {
        uint64_t m = findMagic(sq, dirs, rnd);
        std::printf("%s0x%016llXULL,%s", sq % 4 == 0 ? "    " : " ", static_cast<unsigned long long>(m),
                    sq % 4 == 3 ? "\n" : "");
    }
    std::printf("};\n");
}

}  // namespace

int main() {
    Random rnd(0x4F6C766172ULL);
    printTable("rookMagics", ROOK_DIRS, rnd);
    printTable("bishopMagics", BISHOP_DIRS, rnd);
    return 0;
}
