/*
 * Keeps the board, its bitboards, the hash keys and the material and piece-square sums in step
 * while moves are played and taken back. makeMove saves in UndoInfo what cannot be worked out
 * again, then changes the position through placePiece and shiftPiece; unMakeMove runs the same
 * helpers without their key work and copies the saved values back. The board-only pair changes
 * just squares, bitboards and king squares. Moves have to be undone in the reverse order of
 * playing, with the same move and record. The key tables are shared by all positions.
 */
#include "position.hpp"

#include "bitBoard.hpp"
#include "pieceTables.hpp"

#include <algorithm>
#include <cassert>

namespace {
#include "zobristKeys.inc"

// Offsets of the key groups in zobristRndKeys: 13 piece codes times 64 squares fill 0 to 831, then
// come one key for the side to move, 16 for castling, 9 for en passant and 101 for the half-move
// clock, 959 in all.
constexpr int PIECE_SQUARE_KEYS_START = 0;
constexpr int WHITE_TO_MOVE_KEY = 832;
constexpr int CASTLE_KEYS_START = 833;
constexpr int EP_KEYS_START = 849;
constexpr int HALF_MOVE_KEYS_START = 858;
constexpr int KEY_COUNT = 959;
static_assert(sizeof(zobristRndKeys) / sizeof(zobristRndKeys[0]) == KEY_COUNT);
static_assert(HALF_MOVE_KEYS_START + 101 == KEY_COUNT);

// Copies N keys in a row: start 849 with N = 9 gives entries 849 to 857. It has to be constexpr,
// because constinit below rejects an initialiser that would run at start-up.
template <std::size_t N>
constexpr std::array<uint64_t, N> keyRange(int start) {
    std::array<uint64_t, N> t{};
    for (std::size_t i = 0; i < N; i++)
        t[i] = zobristRndKeys[start + i];
    return t;
}

// The key of piece p on square sq is entry 64 * p + sq, so piece 2 on square 10 gets entry 138.
constexpr auto makePieceSquareKeys() {
    std::array<std::array<uint64_t, 64>, Piece::nPieceTypes> t{};
    for (int p = 0; p < Piece::nPieceTypes; p++)
        for (int sq = 0; sq < 64; sq++)
            t[p][sq] = zobristRndKeys[PIECE_SQUARE_KEYS_START + p * 64 + sq];
    return t;
}

constexpr bool isPawn(int p) { return p == Piece::WPAWN || p == Piece::BPAWN; }
constexpr bool isKing(int p) { return p == Piece::WKING || p == Piece::BKING; }

// Castling needs the king on its home square; any other two-file king step is
// an ordinary move (and can then never reach a rook square off the board).
constexpr bool isCastle(int king, int from, int to) {
    return ((king == Piece::WKING && from == E1) || (king == Piece::BKING && from == E8)) &&
           (to == from + 2 || to == from - 2);
}

// Cuts the sum to 16 bits. Adding and later subtracting the same value gives the old sum back even
// after a wrap: 32760 + 10 becomes -32766, and taking 10 off again gives 32760.
inline int16_t addWrap(int16_t sum, int v) { return static_cast<int16_t>(sum + v); }
}  // namespace

// Constant-initialised from the key table so that no other file's initialiser
// can see them unset; initZobristKeys fills them again from the same table.
constinit std::array<std::array<uint64_t, 64>, Piece::nPieceTypes> Position::pieceSquareKeys =
    makePieceSquareKeys();
constinit uint64_t Position::whiteToMoveKey = zobristRndKeys[WHITE_TO_MOVE_KEY];
constinit std::array<uint64_t, 16> Position::castleKeys = keyRange<16>(CASTLE_KEYS_START);
constinit std::array<uint64_t, 9> Position::epKeys = keyRange<9>(EP_KEYS_START);
constinit std::array<uint64_t, 101> Position::halfMoveKeys = keyRange<101>(HALF_MOVE_KEYS_START);
// While this is 0, hashKeyWithClock uses its coarse clock steps for every board with a piece on
// it.
int Position::tbPieceLimit = 0;

uint64_t Position::zobristRndKey(int rndNo) {
    assert(rndNo >= 0);
    assert(rndNo < (int)(sizeof(zobristRndKeys) / sizeof(zobristRndKeys[0])));
    return zobristRndKeys[rndNo];
}

// Takes the keys with one running count, so the loops have to stay in the order of the offsets
// above. Another order would replace the constant-initialised keys with different ones, and hash
// keys made before and after would no longer agree.
void Position::initZobristKeys() {
    int rndNo = 0;
    for (int p = 0; p < Piece::nPieceTypes; p++)
        for (int sq = 0; sq < 64; sq++)
            pieceSquareKeys[p][sq] = zobristRndKey(rndNo++);
    whiteToMoveKey = zobristRndKey(rndNo++);
    for (auto& k : castleKeys)
        k = zobristRndKey(rndNo++);
    for (auto& k : epKeys)
        k = zobristRndKey(rndNo++);
    for (auto& k : halfMoveKeys)
        k = zobristRndKey(rndNo++);
    assert(rndNo == KEY_COUNT);
}

namespace {
// The comma expression runs initZobristKeys while this constant is initialised and then yields
// true.
[[maybe_unused]] const bool zobristInitialized = (Position::initZobristKeys(), true);
}

// Each side starts at -9900, so that placing its king brings the sum to the value of its other
// pieces. The king squares stay -1 until a king is placed.
Position::Position()
    : whiteKingSquare(-1), blackKingSquare(-1), whiteMaterial(-9900), blackMaterial(-9900),
      whitePawnMaterial(0), blackPawnMaterial(0), squares{}, psqSum1{}, psqSum2{}, pieceBB{}, whiteBB(0),
      blackBB(0), whiteToMove(true), halfMoveClock(0), fullMoveCounter(1), castleMask(0), epSquare(-1),
      hashKey(0), pawnHashKey(0), materialId(0) {
    // Empty squares count in the key as well. placePiece takes the key of the old content out,
    // which for the first piece on a square is the EMPTY key, so that key must be in from the
    // start.
    for (int sq = 0; sq < 64; sq++)
        hashKey ^= pieceSquareKeys[Piece::EMPTY][sq];
    hashKey ^= whiteToMoveKey ^ castleKeys[0] ^ epKeys[0];
}

// keys false: the board, the king squares and the piece-square sums only, for
// unMakeMove, which restores keys and material sums from its record.
template <bool keys>
void Position::placePiece(int sq, int piece) {
    assert(sq >= 0 && sq < 64);
    assert(piece >= Piece::EMPTY && piece <= Piece::BPAWN);
    // The old content leaves every sum before the new piece enters it, so one call can fill, empty
    // or replace a square. Placing the piece that already stands there changes nothing.
    const int old = squares[sq];
    const uint64_t m = BitBoard::bit(sq);

    squares[sq] = piece;
    if constexpr (keys) {
        hashKey ^= pieceSquareKeys[old][sq] ^ pieceSquareKeys[piece][sq];
        materialId += MaterialId::weight(piece) - MaterialId::weight(old);
    }

    pieceBB[old] &= ~m;
    pieceBB[piece] |= m;

    if (old != Piece::EMPTY) {
        const int v = pieceValue[old];
        if (Piece::isWhite(old)) {
            whiteBB &= ~m;
            if constexpr (keys) {
                whiteMaterial -= v;
                if (old == Piece::WPAWN) {
                    whitePawnMaterial -= v;
                    pawnHashKey ^= pieceSquareKeys[old][sq];
                }
            }
        } else {
            blackBB &= ~m;
            if constexpr (keys) {
                blackMaterial -= v;
                if (old == Piece::BPAWN) {
                    blackPawnMaterial -= v;
                    pawnHashKey ^= pieceSquareKeys[old][sq];
                }
            }
        }
    }

    if (piece != Piece::EMPTY) {
        const int v = pieceValue[piece];
        if (Piece::isWhite(piece)) {
            whiteBB |= m;
            if constexpr (keys) {
                whiteMaterial += v;
                if (piece == Piece::WPAWN) {
                    whitePawnMaterial += v;
                    pawnHashKey ^= pieceSquareKeys[piece][sq];
                }
            }
            // The king square is written when a king is placed and not when one is removed, so it
            // is out of date between lifting a king and setting it down.
            if (piece == Piece::WKING)
                whiteKingSquare = sq;
        } else {
            blackBB |= m;
            if constexpr (keys) {
                blackMaterial += v;
                if (piece == Piece::BPAWN) {
                    blackPawnMaterial += v;
                    pawnHashKey ^= pieceSquareKeys[piece][sq];
                }
            }
            if (piece == Piece::BKING)
                blackKingSquare = sq;
        }
    }

    // Updated in both variants, because UndoInfo does not hold the piece-square sums. EMPTY needs
    // no test: its table is all zeros.
    psqSum1[old] = addWrap(psqSum1[old], -psqTableMG[old][sq]);
    psqSum2[old] = addWrap(psqSum2[old], -psqTableEG[old][sq]);
    psqSum1[piece] = addWrap(psqSum1[piece], psqTableMG[piece][sq]);
    psqSum2[piece] = addWrap(psqSum2[piece], psqTableEG[piece][sq]);
}

void Position::setPiece(int sq, int piece) { placePiece<true>(sq, piece); }

template <bool keys>
void Position::shiftPiece(int from, int to) {
    // Moves a piece without touching materialId, the material sums or the pawn key, since nothing
    // enters or leaves the board. A pawn would need its pawn key changed, and a piece on the
    // target would stay behind in its bitboard and sums; the two asserts state these
    // preconditions.
    const int p = squares[from];
    assert(!isPawn(p));
    assert(squares[to] == Piece::EMPTY);
    if constexpr (keys) {
        hashKey ^= pieceSquareKeys[p][from] ^ pieceSquareKeys[p][to];
        hashKey ^= pieceSquareKeys[Piece::EMPTY][from] ^ pieceSquareKeys[Piece::EMPTY][to];
    }
    squares[from] = Piece::EMPTY;
    squares[to] = p;

    const uint64_t m = BitBoard::bit(from) | BitBoard::bit(to);
    // The exclusive or clears the bit of from and sets the bit of to, which relies on exactly one
    // of them being set.
    pieceBB[p] ^= m;
    if (Piece::isWhite(p)) {
        whiteBB ^= m;
        if (p == Piece::WKING)
            whiteKingSquare = to;
    } else if (p != Piece::EMPTY) {
        blackBB ^= m;
        if (p == Piece::BKING)
            blackKingSquare = to;
    }
    psqSum1[p] = addWrap(psqSum1[p], psqTableMG[p][to] - psqTableMG[p][from]);
    psqSum2[p] = addWrap(psqSum2[p], psqTableEG[p][to] - psqTableEG[p][from]);
}

void Position::clearCornerRight(int sq) {
    int bit = 0;
    switch (sq) {
    case A1:
        bit = A1_CASTLE;
        break;
    case H1:
        bit = H1_CASTLE;
        break;
    case A8:
        bit = A8_CASTLE;
        break;
    case H8:
        bit = H8_CASTLE;
        break;
    default:
        return;
    }
    // When the right is already gone the key update is skipped; setting the same mask again would
    // leave the key as it is.
    if (castleMask & bit)
        setCastleMask(castleMask & ~bit);
}

void Position::movePieceNotPawn(int from, int to) { shiftPiece<true>(from, to); }

void Position::makeMove(const Move& move, UndoInfo& ui) {
    const int from = move.from, to = move.to;
    const int p = squares[from];
    const int captured = squares[to];
    const bool wtm = whiteToMove;

    // The record is filled before anything changes. The en-passant tests below also read
    // ui.epSquare, because epSquare itself is cleared first.
    ui.capturedPiece = captured;
    ui.castleMask = castleMask;
    ui.epSquare = epSquare;
    ui.halfMoveClock = halfMoveClock;
    ui.hashKey = hashKey;
    ui.pawnHashKey = pawnHashKey;
    ui.materialId = materialId;
    ui.whiteMaterial = whiteMaterial;
    ui.blackMaterial = blackMaterial;
    ui.whitePawnMaterial = whitePawnMaterial;
    ui.blackPawnMaterial = blackPawnMaterial;

    hashKey ^= whiteToMoveKey;
    if (epSquare != -1) {
        hashKey ^= epKeys[0] ^ epKeys[1 + Square::getX(epSquare)];
        epSquare = -1;
    }

    const int kingRights = wtm ? (A1_CASTLE | H1_CASTLE) : (A8_CASTLE | H8_CASTLE);
    // Captures and pawn moves restart the clock and go through setPiece, which keeps material,
    // signature and pawn key right. Every other move changes none of these and takes the cheaper
    // shift.
    if (captured != Piece::EMPTY || isPawn(p)) {
        halfMoveClock = 0;
        if (p == Piece::WPAWN) {
            if (to - from == 16) {
                // The en-passant square is set only if a black pawn stands in the mask for the
                // file of the destination; otherwise the position gets the same key as one without
                // en passant. A push from 12 to 28 gives square 20.
                if (BitBoard::epMaskRank4[Square::getX(to)] & pieceBB[Piece::BPAWN]) {
                    epSquare = from + 8;
                    hashKey ^= epKeys[0] ^ epKeys[1 + Square::getX(to)];
                }
            } else if (to == ui.epSquare) {
                // The pawn taken en passant stands one rank behind the destination. captured is
                // EMPTY for such a move, so this call is what removes the pawn from the board and
                // the sums.
                setPiece(to - 8, Piece::EMPTY);
            }
        } else if (p == Piece::BPAWN) {
            if (from - to == 16) {
                if (BitBoard::epMaskRank5[Square::getX(to)] & pieceBB[Piece::WPAWN]) {
                    epSquare = from - 8;
                    hashKey ^= epKeys[0] ^ epKeys[1 + Square::getX(to)];
                }
            } else if (to == ui.epSquare) {
                setPiece(to + 8, Piece::EMPTY);
            }
        }
        if (isKing(p))
            setCastleMask(castleMask & ~kingRights);
        setPiece(from, Piece::EMPTY);
        setPiece(to, move.promoteTo != Piece::EMPTY ? move.promoteTo : p);
    } else {
        halfMoveClock++;
        if (isKing(p)) {
            if (isCastle(p, from, to)) {
                // The rook goes first, from the corner to the square the king crosses: three files
                // to the right of the king, or four to the left. The king itself follows through
                // the common shift below.
                if (to == from + 2)
                    movePieceNotPawn(from + 3, from + 1);
                else
                    movePieceNotPawn(from - 4, from - 1);
            }
            setCastleMask(castleMask & ~kingRights);
        }
        movePieceNotPawn(from, to);
    }

    // A right is lost when the own rook leaves its corner and also when the enemy rook is taken on
    // its corner. Without the second test the mask would keep a right whose rook is gone.
    if (wtm) {
        if (p == Piece::WROOK)
            clearCornerRight(from);
        if (captured == Piece::BROOK)
            clearCornerRight(to);
    } else {
        fullMoveCounter++;
        if (p == Piece::BROOK)
            clearCornerRight(from);
        if (captured == Piece::WROOK)
            clearCornerRight(to);
    }
    whiteToMove = !wtm;
}

void Position::unMakeMove(const Move& move, const UndoInfo& ui) {
    const int from = move.from, to = move.to;
    // After this switch wtm names the side that played the move.
    whiteToMove = !whiteToMove;
    const bool wtm = whiteToMove;

    // The board goes back piece by piece; keys, material and the game state come
    // back from the record.
    int p = squares[to];
    // Needs a quiet move of a piece other than a pawn, as shiftPiece demands; from is empty here
    // because the move left it.
    if (ui.capturedPiece == Piece::EMPTY && !isPawn(p) && move.promoteTo == Piece::EMPTY) {
        shiftPiece<false>(to, from);
        // The EMPTY entry as placing piece by piece leaves it.
        pieceBB[Piece::EMPTY] = (pieceBB[Piece::EMPTY] & ~BitBoard::bit(from)) | BitBoard::bit(to);
    } else {
        placePiece<false>(from, p);
        placePiece<false>(to, ui.capturedPiece);
        // p came from the destination and is the promoted piece, so from first receives that piece
        // and then the pawn. The piece-square sums cancel out on the way, and the tests below see
        // the pawn as the mover.
        if (move.promoteTo != Piece::EMPTY) {
            p = wtm ? Piece::WPAWN : Piece::BPAWN;
            placePiece<false>(from, p);
        }
    }
    if (!wtm)
        fullMoveCounter--;

    // Only a non-capturing move can have been a castling (see makeMove).
    if (p == (wtm ? Piece::WKING : Piece::BKING) && ui.capturedPiece == Piece::EMPTY &&
        isCastle(p, from, to)) {
        if (to == from + 2)
            shiftPiece<false>(from + 1, from + 3);
        else
            shiftPiece<false>(from - 1, from - 4);
    }
    // Puts back the pawn that makeMove removed outside the destination square. With no en-passant
    // square the saved value is -1, which matches no destination.
    if (to == ui.epSquare) {
        if (p == Piece::WPAWN && wtm)
            placePiece<false>(to - 8, Piece::BPAWN);
        else if (p == Piece::BPAWN && !wtm)
            placePiece<false>(to + 8, Piece::WPAWN);
    }
    // The helpers above left these fields alone. A capture or pawn move sets the clock to 0, so
    // its old value can come from the record alone.
    castleMask = ui.castleMask;
    epSquare = ui.epSquare;
    halfMoveClock = ui.halfMoveClock;
    hashKey = ui.hashKey;
    pawnHashKey = ui.pawnHashKey;
    materialId = ui.materialId;
    whiteMaterial = ui.whiteMaterial;
    blackMaterial = ui.blackMaterial;
    whitePawnMaterial = ui.whitePawnMaterial;
    blackPawnMaterial = ui.blackPawnMaterial;
}

// Leaves the keys, material and piece-square sums as they were. Until the move is taken back they
// describe the old board, so nothing may rely on them in between.
void Position::setPieceBoardOnly(int sq, int piece) {
    const int old = squares[sq];
    const uint64_t m = BitBoard::bit(sq);
    squares[sq] = piece;
    pieceBB[old] &= ~m;
    pieceBB[piece] |= m;
    if (Piece::isWhite(old))
        whiteBB &= ~m;
    else if (old != Piece::EMPTY)
        blackBB &= ~m;
    if (Piece::isWhite(piece)) {
        whiteBB |= m;
        if (piece == Piece::WKING)
            whiteKingSquare = sq;
    } else if (piece != Piece::EMPTY) {
        blackBB |= m;
        if (piece == Piece::BKING)
            blackKingSquare = sq;
    }
}

// whiteToMove, epSquare and castleMask are not changed, and unMakeMoveBoardOnly depends on that to
// recognise en passant and the colour of a promoted pawn.
void Position::makeMoveBoardOnly(const Move& move, int& captured) {
    const int from = move.from, to = move.to;
    const int p = squares[from];
    captured = squares[to];
    if (to == epSquare) {
        if (p == Piece::WPAWN && whiteToMove)
            setPieceBoardOnly(to - 8, Piece::EMPTY);
        else if (p == Piece::BPAWN && !whiteToMove)
            setPieceBoardOnly(to + 8, Piece::EMPTY);
    }
    if (captured == Piece::EMPTY && isCastle(p, from, to)) {
        if (to == from + 2) {
            // The rook is copied before its corner is emptied; the other order would lose its
            // piece code.
            setPieceBoardOnly(from + 1, squares[from + 3]);
            setPieceBoardOnly(from + 3, Piece::EMPTY);
        } else {
            setPieceBoardOnly(from - 1, squares[from - 4]);
            setPieceBoardOnly(from - 4, Piece::EMPTY);
        }
    }
    setPieceBoardOnly(to, move.promoteTo != Piece::EMPTY ? move.promoteTo : p);
    setPieceBoardOnly(from, Piece::EMPTY);
}

void Position::unMakeMoveBoardOnly(const Move& move, int captured) {
    const int from = move.from, to = move.to;
    int p = squares[to];
    if (move.promoteTo != Piece::EMPTY)
        p = whiteToMove ? Piece::WPAWN : Piece::BPAWN;
    setPieceBoardOnly(from, p);
    setPieceBoardOnly(to, captured);
    if (captured == Piece::EMPTY && isCastle(p, from, to)) {
        if (to == from + 2) {
            setPieceBoardOnly(from + 3, squares[from + 1]);
            setPieceBoardOnly(from + 1, Piece::EMPTY);
        } else {
            setPieceBoardOnly(from - 4, squares[from - 1]);
            setPieceBoardOnly(from - 1, Piece::EMPTY);
        }
    }
    if (to == epSquare) {
        if (p == Piece::WPAWN && whiteToMove)
            setPieceBoardOnly(to - 8, Piece::BPAWN);
        else if (p == Piece::BPAWN && !whiteToMove)
            setPieceBoardOnly(to + 8, Piece::WPAWN);
    }
}

// A clock below 40 does not change the key, 40 to 79 count in steps of ten, and from 80 each value
// has its own key: 39 gives the plain key, 47 uses entry 4 and 83 uses entry 83. Positions whose
// clocks fall in one step share their table entries.
uint64_t Position::hashKeyWithClock() const {
    const int n = BitBoard::bitCount(whiteBB | blackBB);
    // Clamped into the key table: a clock can only be out of range by bad input.
    const int c = std::clamp(halfMoveClock, 0, 100);
    if (n <= tbPieceLimit)
        return hashKey ^ halfMoveKeys[c];
    if (c < 40)
        return hashKey;
    if (c < 80)
        return hashKey ^ halfMoveKeys[c / 10];
    return hashKey ^ halfMoveKeys[c];
}

// Has to give the same values as the incremental updates, so empty squares and the keys for "no
// castling" and "no en passant" count here too. Material and piece-square sums are not recomputed.
uint64_t Position::computeZobristHash() {
    uint64_t hash = 0, pawnHash = 0;
    uint32_t matId = 0;
    for (int sq = 0; sq < 64; sq++) {
        const int p = squares[sq];
        hash ^= pieceSquareKeys[p][sq];
        if (isPawn(p))
            pawnHash ^= pieceSquareKeys[p][sq];
        matId += MaterialId::weight(p);
    }
    if (whiteToMove)
        hash ^= whiteToMoveKey;
    hash ^= castleKeys[castleMask];
    hash ^= epKey(epSquare);
    hashKey = hash;
    pawnHashKey = pawnHash;
    materialId = matId;
    return hash;
}

void Position::serialize(SerializeData& data) const {
    for (int i = 0; i < 4; i++) {
        uint64_t w = 0;
        for (int n = 0; n < 16; n++)
            w |= static_cast<uint64_t>(squares[16 * i + n] & 15) << (60 - 4 * n);
        data.v[i] = w;
    }
    // The masks turn an epSquare of -1 into 255, which deSerialize reads back as none. A clock of
    // 300 would come back as 44.
    data.v[4] =
        (static_cast<uint64_t>(whiteToMove ? 1 : 0) << 36) | (static_cast<uint64_t>(castleMask & 15) << 32) |
        (static_cast<uint64_t>(epSquare & 255) << 24) | (static_cast<uint64_t>(halfMoveClock & 255) << 16) |
        static_cast<uint64_t>(fullMoveCounter & 65535);
}

bool Position::deSerialize(const SerializeData& data) {
    // The pieces are decoded into a local array first, since no field may change before all checks
    // have passed.
    int codes[64];
    int wKings = 0, bKings = 0;
    for (int sq = 0; sq < 64; sq++) {
        const int code = static_cast<int>((data.v[sq / 16] >> (60 - 4 * (sq % 16))) & 15);
        if (code > Piece::BPAWN)
            return false;
        wKings += code == Piece::WKING;
        bKings += code == Piece::BKING;
        codes[sq] = code;
    }
    const uint64_t state = data.v[4];
    const int epByte = static_cast<int>((state >> 24) & 255);
    if (wKings != 1 || bKings != 1 || (epByte != 255 && epByte > 63))
        return false;

    // Everything that is summed below has to start from the values of an empty board, with -9900 a
    // side for the kings as in the constructor.
    for (auto& b : pieceBB)
        b = 0;
    whiteBB = blackBB = 0;
    for (int p = 0; p < Piece::nPieceTypes; p++)
        psqSum1[p] = psqSum2[p] = 0;
    pawnHashKey = 0;
    materialId = 0;
    whiteMaterial = blackMaterial = -9900;
    whitePawnMaterial = blackPawnMaterial = 0;

    uint64_t hash = 0;
    for (int sq = 0; sq < 64; sq++) {
        const int p = codes[sq];
        const uint64_t m = BitBoard::bit(sq);
        squares[sq] = p;
        pieceBB[p] |= m;
        if (p != Piece::EMPTY) {
            materialId += MaterialId::weight(p);
            const int v = pieceValue[p];
            if (Piece::isWhite(p)) {
                whiteMaterial += v;
                whiteBB |= m;
                if (p == Piece::WPAWN)
                    whitePawnMaterial += v;
                if (p == Piece::WKING)
                    whiteKingSquare = sq;
            } else {
                blackMaterial += v;
                blackBB |= m;
                if (p == Piece::BPAWN)
                    blackPawnMaterial += v;
                if (p == Piece::BKING)
                    blackKingSquare = sq;
            }
            if (isPawn(p))
                pawnHashKey ^= pieceSquareKeys[p][sq];
        }
        psqSum1[p] = addWrap(psqSum1[p], psqTableMG[p][sq]);
        psqSum2[p] = addWrap(psqSum2[p], psqTableEG[p][sq]);
        hash ^= pieceSquareKeys[p][sq];
    }

    fullMoveCounter = static_cast<int>(state & 65535);
    halfMoveClock = static_cast<int>((state >> 16) & 255);
    epSquare = epByte == 255 ? -1 : epByte;
    castleMask = static_cast<int>((state >> 32) & 15);
    whiteToMove = ((state >> 36) & 1) != 0;

    if (whiteToMove)
        hash ^= whiteToMoveKey;
    hash ^= castleKeys[castleMask];
    hash ^= epKey(epSquare);
    hashKey = hash;
    return true;
}
