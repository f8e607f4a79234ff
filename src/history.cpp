/*
 * Clears, copies, ages and prints the history table, and turns a position and move into the piece
 * and square that index it. Recording ends in the header's update, where a cell's count decides
 * how far a new result moves its score.
 */
#include "history.hpp"

#include "position.hpp"
#include "util/output.hpp"

#include <sstream>

void HistoryTable::clear() {
    for (auto& row : table)
        for (auto& cell : row)
            cell.store(0);
}

void HistoryTable::copyFrom(const HistoryTable& other) {
    // Each cell is read whole, so its score and count belong together, though different cells may
    // date from different moments.
    for (int p = 0; p < Piece::nPieceTypes; p++)
        for (int sq = 0; sq < 64; sq++)
            table[p][sq].store(other.table[p][sq].load());
}

void HistoryTable::reScale() {
    for (auto& row : table)
        for (auto& cell : row) {
            const uint32_t v = cell.load();
            // A count of 1000 becomes 250, so a result of weight 42 then makes up 42/292 of the
            // average instead of 42/1042.
            cell.store((v & 0xffff0000u) | ((v & 0xffff) / 4));
        }
}

void HistoryTable::addSuccess(const Position& pos, const Move& m, int depth) {
    addSuccess(pos.getPiece(m.from), m.to, depth);
}

void HistoryTable::addFail(const Position& pos, const Move& m, int depth) {
    addFail(pos.getPiece(m.from), m.to, depth);
}

void HistoryTable::print() const {
    std::ostringstream os;
    for (int block = 0; block < 2; block++) {
        for (int first = Piece::WKING; first <= Piece::BPAWN; first += 3) {
            for (int rank = 7; rank >= 0; rank--) {
                os << "hist:";
                for (int p = first; p < first + 3; p++) {
                    if (p != first)
                        os << ' ';  // with the number's own blank: two between pieces
                    for (int file = 0; file < 8; file++) {
                        int sq = Square::getSquare(file, rank);
                        int v = block == 0 ? getHistScore(p, sq) : getCount(p, sq) * 100 / MAX_COUNT;
                        os << ' ' << v;
                    }
                }
                os << '\n';
            }
            os << "hist:\n";
        }
    }
    Output::diagnostic(os.str());
}
