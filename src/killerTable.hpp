#pragma once
// Killer moves: per ply, the last two distinct quiet moves that caused a cut-off.
// One table per search thread, cleared at the start of every search. Helpers copy
// their owner's table while the owner writes it, so the cells are relaxed atomics.
#include "types.hpp"
#include "util/relaxedCell.hpp"

#include <cstdint>

class KillerMoves {
public:
    static constexpr int MAX_PLY = 200;

    KillerMoves() { clear(); }

    void clear() {
        for (auto& k : ktList) {
            k[0].store(0);
            k[1].store(0);
        }
    }

    // Copies every entry of other, which its own thread may be changing meanwhile.
    void copyFrom(const KillerMoves& other) {
        for (int ply = 0; ply < MAX_PLY; ply++)
            for (int i = 0; i < 2; i++)
                ktList[ply][i].store(other.ktList[ply][i].load());
    }

    // Makes m the first killer of ply unless it already is; the old first becomes second.
    void addKiller(int ply, const Move& m) {
        const int code = moveCode(m);
        const int first = ktList[ply][0].load();
        if (code != first) {
            ktList[ply][1].store(first);
            ktList[ply][0].store(code);
        }
    }

    // The two killers of one ply, read once for scoring a whole move list.
    struct PlyKillers {
        int first, second;                       // move codes; NO_CODE beyond the table
        static constexpr int NO_CODE = 1 << 16;  // no 16-bit move code
        // Ordering bonus: 54 for the first killer, 53 for the second, else 0.
        int score(const Move& m) const {
            const int code = moveCode(m);
            return code == first ? 54 : code == second ? 53 : 0;
        }
    };
    PlyKillers plyKillers(int ply) const {
        if (ply >= MAX_PLY)
            return {PlyKillers::NO_CODE, PlyKillers::NO_CODE};
        return {ktList[ply][0].load(), ktList[ply][1].load()};
    }
    // Ordering bonus: 54 for the first killer of ply, 53 for the second, else 0.
    int getKillerScore(int ply, const Move& m) const { return plyKillers(ply).score(m); }

    int firstKiller(int ply) const { return ktList[ply][0].load(); }
    int secondKiller(int ply) const { return ktList[ply][1].load(); }

    // 16-bit move code: from in bits 0-5, to in bits 6-11, the promotion piece code in
    // bits 12-15; sign-extended from 16 bits. 0 means no killer.
    static constexpr int moveCode(const Move& m) {
        return int(int16_t(uint16_t(m.from + m.to * 64 + m.promoteTo * 4096)));
    }

private:
    RelaxedCell<int> ktList[MAX_PLY][2];
};
