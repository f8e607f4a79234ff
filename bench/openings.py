#!/usr/bin/env python3
"""Balanced opening lines from a Polyglot book, for matches and the tuning games.

A line is drawn move by move by the book's weights (Debian gnuchess-book by default) for
6 to 10 plies (random legal moves where the book has none), then two random plies are
added, and the line is kept only when a shallow Olvar search scores it within the margin.
Everything follows from the seed, so the same seed gives the same lines.

  bench/openings.py OLVAR [--count N] [--seed S] [--margin CP] [--out FILE]

writes N lines, one a line, the moves in UCI form from the start position.
"""
import argparse
import os
import random
import struct
import sys

import match

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BOOK = "/usr/share/games/gnuchess/book.bin"
DEFAULT_KEYS = os.path.join(HERE, "..", "..", "shared", "data", "polyglot", "random.txt")


class PolyglotBook:
    """A reader of the Polyglot book format: 16-byte big-endian entries sorted by key."""

    PIECES = "pPnNbBrRqQkK"

    def __init__(self, path, keys_path):
        with open(path, "rb") as f:
            self.data = f.read()
        self.n = len(self.data) // 16
        with open(keys_path) as f:
            self.keys = [int(line, 16) for line in f if line.strip()]
        if len(self.keys) != 781:
            raise ValueError(f"{keys_path}: expected 781 keys")

    def key(self, fen):
        board, side, castling, ep = fen.split()[:4]
        k = 0
        squares = {}
        for r, row in enumerate(board.split("/")):
            f = 0
            for c in row:
                if c.isdigit():
                    f += int(c)
                    continue
                rank = 7 - r
                squares[(f, rank)] = c
                k ^= self.keys[64 * self.PIECES.index(c) + 8 * rank + f]
                f += 1
        for i, c in enumerate("KQkq"):
            if c in castling:
                k ^= self.keys[768 + i]
        if ep != "-":
            # Keyed only when a pawn of the side to move could take en passant.
            f = ord(ep[0]) - ord("a")
            rank, pawn = (4, "P") if side == "w" else (3, "p")
            if any(squares.get((f + d, rank)) == pawn for d in (-1, 1)):
                k ^= self.keys[772 + f]
        if side == "w":
            k ^= self.keys[780]
        return k

    def entries(self, fen):
        """(uci move, weight) of every book entry for the position."""
        key = self.key(fen)
        lo, hi = 0, self.n
        while lo < hi:
            mid = (lo + hi) // 2
            if struct.unpack_from(">Q", self.data, 16 * mid)[0] < key:
                lo = mid + 1
            else:
                hi = mid
        out = []
        king_from = {"e1": "K", "e8": "k"}
        board = fen.split()[0]
        while lo < self.n:
            k, m, w, _ = struct.unpack_from(">QHHI", self.data, 16 * lo)
            if k != key:
                break
            lo += 1
            frm = "abcdefgh"[(m >> 6) & 7] + str(((m >> 9) & 7) + 1)
            to = "abcdefgh"[m & 7] + str(((m >> 3) & 7) + 1)
            promo = " nbrq"[(m >> 12) & 7].strip()
            # Castling is stored as the king taking its own rook.
            if frm in king_from and piece_at(board, frm) == king_from[frm] and to[0] in "ah" and to[1] == frm[1]:
                to = ("g" if to[0] == "h" else "c") + frm[1]
            out.append((frm + to + promo, w))
        return out


def piece_at(board, sq):
    f, rank = ord(sq[0]) - ord("a"), int(sq[1])
    row = board.split("/")[8 - rank]
    i = 0
    for c in row:
        if c.isdigit():
            i += int(c)
            if i > f:
                return None
        else:
            if i == f:
                return c
            i += 1
    return None


def shallow_score(engine, moves, depth):
    """Olvar's score for the side to move after a depth-limited search; None for a mate."""
    engine.send("position startpos moves " + " ".join(moves))
    engine.send(f"go depth {depth}")
    score = None
    while True:
        line = engine.wait_for("", 30)
        if line in (None, "TIMEOUT"):
            raise RuntimeError("no answer to the opening check")
        words = line.split()
        if "score" in words:
            i = words.index("score")
            score = int(words[i + 2]) if words[i + 1] == "cp" else None
        if words and words[0] == "bestmove":
            return score


def make_opening(ref, book, checker, rng, margin, depth):
    """Book moves by weight, then two random plies, until a shallow search calls it balanced."""
    while True:
        ref.ask("new")
        moves = []
        book_plies = rng.randint(6, 10)
        while len(moves) < book_plies:
            legal = ref.ask("legal").split()
            if not legal:
                break
            choices = [(m, w) for m, w in book.entries(ref.ask("fen")) if m in legal and w > 0]
            if choices:
                m = rng.choices([c[0] for c in choices], weights=[c[1] for c in choices])[0]
            else:
                m = rng.choice(legal)
            ref.ask("move " + m)
            moves.append(m)
        prefix = list(moves)
        for _ in range(10):
            ref.ask("new")
            for m in prefix:
                ref.ask("move " + m)
            moves = list(prefix)
            ended = False
            for _ in range(2):
                legal = ref.ask("legal").split()
                if not legal:
                    ended = True
                    break
                m = rng.choice(legal)
                if ref.ask("move " + m).split()[1] != "none":
                    ended = True
                moves.append(m)
            if ended:
                continue
            score = shallow_score(checker, moves, depth)
            if score is not None and abs(score) <= margin:
                return moves


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("olvar", help="the Olvar program, which judges the lines")
    ap.add_argument("--count", type=int, default=500)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--margin", type=int, default=100, help="largest score in centipawns")
    ap.add_argument("--check-depth", type=int, default=8)
    ap.add_argument("--book", default=DEFAULT_BOOK)
    ap.add_argument("--keys", default=DEFAULT_KEYS, help="the 781 Polyglot random values, one a line")
    ap.add_argument("--out", default="-")
    args = ap.parse_args()
    match.ensure_chessjs()
    book = PolyglotBook(args.book, args.keys)
    ref = match.Referee()
    checker = match.start_engine(args.olvar, "olvar", [])
    out = sys.stdout if args.out == "-" else open(args.out, "w")
    try:
        for i in range(args.count):
            rng = random.Random(args.seed * 1000003 + i)
            out.write(" ".join(make_opening(ref, book, checker, rng, args.margin, args.check_depth)) + "\n")
    finally:
        checker.close()
        ref.close()
        if out is not sys.stdout:
            out.close()


if __name__ == "__main__":
    main()
