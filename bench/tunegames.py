#!/usr/bin/env python3
"""Plays the games the evaluation tuner (tools/tuneEval.cpp) learns from.

Olvar plays itself, Toga II and Glaurung, and Toga II plays Glaurung, in turn, at a fast
time control; every move is checked by chess.js (bench/legality.js) as in bench/match.py.
Each game starts from its own balanced opening line (bench/openings.py: Polyglot book moves
by weight, two random plies, a shallow Olvar search within +-100 cp). Everything follows
from --seed and the game number, so a rerun plays the same openings.

  bench/tunegames.py OLVAR [--games N] [--tc BASE_MS+INC_MS] [--concurrency K] [--out FILE]

One game a line, tab-separated: game number, white, black, result, how it ended, and the
moves in UCI form from the start position. Game numbers already in FILE are skipped, so an
interrupted run continues where it stopped.
"""
import argparse
import os
import random
import threading

import match
import openings

PAIRINGS = [("olvar", "olvar"), ("olvar", "toga2"), ("olvar", "glaurung"), ("toga2", "glaurung")]
FAULTS = ("crash", "hang", "time forfeit", "illegal", "error")


class Players:
    """One worker's engines, started once and restarted after a fault."""

    def __init__(self, olvar):
        self.cmds = {"olvar": olvar, "olvar2": olvar, "toga2": "toga2", "glaurung": "glaurung"}
        self.engines = {}

    def get(self, name):
        e = self.engines.get(name)
        if e is None or e.p.poll() is not None:
            if e is not None:
                e.close()
            e = match.start_engine(self.cmds[name], name, [])
            self.engines[name] = e
        return e

    def restart(self, name):
        e = self.engines.pop(name, None)
        if e is not None:
            e.p.kill()
            e.close()

    def new_game(self, name):
        e = self.get(name)
        e.send("ucinewgame")
        e.send("isready")
        if e.wait_for("readyok", 10) in (None, "TIMEOUT"):
            self.restart(name)
            e = self.get(name)
        return e

    def close(self):
        for e in self.engines.values():
            e.close()


def done_games(path):
    done = set()
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                fields = line.split("\t")
                if len(fields) == 6 and fields[0].isdigit():
                    done.add(int(fields[0]))
    return done


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("olvar", help="the Olvar program")
    ap.add_argument("--games", type=int, default=1000)
    ap.add_argument("--first", type=int, default=0, help="number of the first game")
    ap.add_argument("--tc", default="1000+10", help="base and increment in milliseconds")
    ap.add_argument("--concurrency", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--out", default="tune-data/games.txt")
    ap.add_argument("--book", default=openings.DEFAULT_BOOK)
    ap.add_argument("--keys", default=openings.DEFAULT_KEYS, help="the 781 Polyglot random values, one a line")
    ap.add_argument("--margin", type=int, default=100, help="largest opening score in centipawns")
    ap.add_argument("--check-depth", type=int, default=8)
    args = ap.parse_args()
    base_ms, inc_ms = (int(x) for x in args.tc.split("+"))
    match.ensure_chessjs()
    book = openings.PolyglotBook(args.book, args.keys)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)

    done = done_games(args.out)
    todo = [g for g in range(args.first, args.first + args.games) if g not in done]
    todo.reverse()
    lock = threading.Lock()
    out = open(args.out, "a")
    counts = {"games": 0, "faults": 0}

    def worker():
        players = Players(args.olvar)
        ref = match.Referee()
        try:
            while True:
                with lock:
                    if not todo:
                        return
                    g = todo.pop()
                pair = PAIRINGS[g % len(PAIRINGS)]
                if (g // len(PAIRINGS)) % 2:
                    pair = pair[::-1]
                names = [pair[0], "olvar2" if pair == ("olvar", "olvar") else pair[1]]
                rng = random.Random(args.seed * 1000003 + g)
                opening = openings.make_opening(ref, book, players.get("olvar"), rng, args.margin, args.check_depth)
                engines = [players.new_game(n) for n in names]
                ref.ask("new")
                for m in opening:
                    ref.ask("move " + m)
                moves = list(opening)
                stats = {"book": [0, 0], "unsearched": [0, 0], "tb": [0, 0]}
                result, reason, blame = match.play_out(engines, ref, moves, "position startpos", len(moves) % 2,
                                                       base_ms, inc_ms, stats)
                if blame >= 0:
                    players.restart(names[blame])
                with lock:
                    out.write(f"{g}\t{pair[0]}\t{pair[1]}\t{result}\t{reason}\t{' '.join(moves)}\n")
                    out.flush()
                    counts["games"] += 1
                    counts["faults"] += reason.startswith(FAULTS)
                    if counts["games"] % 100 == 0:
                        print(f"{counts['games']} games, {counts['faults']} faults", flush=True)
        finally:
            players.close()
            ref.close()

    threads = [threading.Thread(target=worker) for _ in range(args.concurrency)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    out.close()
    print(f"{counts['games']} games played, {counts['faults']} ended by a fault; {args.out}")


if __name__ == "__main__":
    main()
