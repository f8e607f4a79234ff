#!/usr/bin/env python3
"""Runs every position of mates.epd through a UCI engine with "go movetime".

  bench/mates.py ENGINE [--epd FILE] [--movetime MS] [--concurrency K] [--option NAME=VALUE ...]

For each position prints the last "score mate N" reported, the best move (checked
for legality by chess.js, bench/legality.js) and the time the engine took; exit
status 1 when a position did not give the listed N or an illegal move.
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from match import Referee, ensure_chessjs  # noqa: E402


def solve(engine, fen, movetime, options):
    p = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(s):
        p.stdin.write(s + "\n")
        p.stdin.flush()

    send("uci")
    for name, value in options:
        send(f"setoption name {name} value {value}")
    send("isready")
    while "readyok" not in p.stdout.readline():
        pass
    send("position fen " + fen)
    t0 = time.monotonic()
    send(f"go movetime {movetime}")
    mate, best, found_ms = None, None, None
    for line in p.stdout:
        words = line.split()
        if "score" in words:
            i = words.index("score")
            if words[i + 1] == "mate":
                n = int(words[i + 2])
                if n != mate:
                    mate, found_ms = n, int((time.monotonic() - t0) * 1000)
            else:
                mate = None
        if words and words[0] == "bestmove":
            best = words[1]
            break
    elapsed = int((time.monotonic() - t0) * 1000)
    send("quit")
    p.wait()
    return mate, best, found_ms, elapsed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("engine")
    ap.add_argument("--epd", default=os.path.join(HERE, "..", "..", "shared", "data", "mates.epd"))
    ap.add_argument("--movetime", type=int, default=10000)
    ap.add_argument("--concurrency", type=int, default=4)
    ap.add_argument("--option", action="append", default=[])
    args = ap.parse_args()
    options = [o.split("=", 1) for o in args.option]
    ensure_chessjs()
    cases = []
    for line in open(args.epd):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        fen, want = line.split(";")[0].strip(), int(line.split(";")[1].split()[1])
        cases.append((fen, want))
    with concurrent.futures.ThreadPoolExecutor(args.concurrency) as ex:
        results = list(ex.map(lambda c: solve(args.engine, c[0], args.movetime, options), cases))
    ref = Referee()
    bad = 0
    for (fen, want), (mate, best, found_ms, elapsed) in zip(cases, results):
        ref.ask("new " + fen)
        legal = ref.ask("move " + (best or "0000")) != "illegal"
        ok = mate == want and legal
        bad += not ok
        print(f"{'ok ' if ok else 'BAD'} mate {want}: reported {mate} after {found_ms} ms, "
              f"bestmove {best}{'' if legal else ' (illegal)'} at {elapsed} ms  {fen}")
    ref.close()
    print(f"\n{len(cases) - bad} of {len(cases)} positions reported the listed mate with a legal move")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
