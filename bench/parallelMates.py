#!/usr/bin/env python3
"""Mates with helper threads: every position of mates.epd searched with "go mate N"
at each thread count, checking that the best move is legal (chess.js referee) and
that the mate score equals the one found with 1 thread.

  bench/parallelMates.py ENGINE [--epd FILE] [--threads 1,2,4,8] [--limit mate|depth] [--margin K]

--limit mate (default) sends "go mate N", a depth of 2N-1 plies, so a mate in N
sits exactly at the horizon; --limit depth sends "go depth 2N-1+K" (K = --margin, 4 by
default; 2 gives 2N+1, the limit of the mate-suite thread test), under which a mate
in N is found within the searched depth.
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from match import Referee, ensure_chessjs  # noqa: E402


def solve(engine, fen, mate_in, threads, limit, margin):
    p = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(s):
        p.stdin.write(s + "\n")
        p.stdin.flush()

    send("uci")
    send(f"setoption name Threads value {threads}")
    send("isready")
    while "readyok" not in p.stdout.readline():
        pass
    send("position fen " + fen)
    send(f"go mate {mate_in}" if limit == "mate" else f"go depth {2 * mate_in - 1 + margin}")
    mate, best = None, None
    for line in p.stdout:
        words = line.split()
        if "score" in words:
            i = words.index("score")
            mate = int(words[i + 2]) if words[i + 1] == "mate" else None
        if words and words[0] == "bestmove":
            best = words[1]
            break
    send("quit")
    p.wait()
    return mate, best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("engine")
    ap.add_argument("--epd", default=os.path.join(HERE, "..", "..", "shared", "data", "mates.epd"))
    ap.add_argument("--threads", default="1,2,4,8")
    ap.add_argument("--limit", choices=["mate", "depth"], default="mate")
    ap.add_argument("--margin", type=int, default=4,
                    help="with --limit depth: plies searched beyond the mate's 2N-1")
    args = ap.parse_args()
    counts = [int(t) for t in args.threads.split(",")]
    ensure_chessjs()
    cases = []
    for line in open(args.epd):
        line = line.strip()
        if line and not line.startswith("#"):
            cases.append((line.split(";")[0].strip(), int(line.split(";")[1].split()[1])))
    ref = Referee()
    base = {}
    bad = 0
    for threads in counts:
        same = legal_all = 0
        for fen, n in cases:
            mate, best = solve(args.engine, fen, n, threads, args.limit, args.margin)
            ref.ask("new " + fen)
            legal = ref.ask("move " + (best or "0000")) != "illegal"
            if threads == counts[0]:
                base[fen] = mate
            ok = legal and mate == base[fen]
            same += mate == base[fen]
            legal_all += legal
            if not ok:
                bad += 1
                print(f"BAD {threads} threads: mate {mate} (alone {base[fen]}), bestmove {best}"
                      f"{'' if legal else ' (illegal)'}  {fen}")
        found = sum(1 for fen, n in cases if base[fen] == n)
        print(f"{threads} threads: {legal_all} of {len(cases)} legal, {same} with the mate score of "
              f"{counts[0]} thread(s); {found} listed mates found alone")
    ref.close()
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
