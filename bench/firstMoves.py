#!/usr/bin/env python3
"""The first searches after a Hash or Threads change, as a chess interface sees them.

Hash part: for each Hash value one fresh engine (OwnBook false, one thread) gets
"setoption name Hash value N" and "isready"; the time until "readyok" is printed,
then the nodes and the wall time (from sending "go" to reading "bestmove") of the
first three "go movetime 500" searches from the start position. The first search
at each size is compared with the first one at the smallest size of the run (Hash
64 by default): it should reach at least 80 % of its nodes and take at most 550 ms.
At the --clear size (4096 by default) the same engine then times "setoption name
Clear Hash" and "ucinewgame", each followed by "isready", each followed by one
more "go movetime 500" whose nodes and wall time are printed.

Threads part: for each Threads value one fresh engine (Hash 64, OwnBook false)
gets "setoption name Threads value N" and "isready"; the time until "readyok" is
printed, then the wall time of the first and the second "go wtime 2000 btime 2000"
from a fixed middlegame position. The first should be within 50 ms of the second.

The largest Hash (the option's maximum, which the engine caps at three quarters of
physical memory) takes most of the machine's memory: run it once, alone.

Usage: bench/firstMoves.py [--program PATH] [--hash N ...] [--clear N]
                           [--threads N ...] [--no-hash] [--no-threads]
Default program: the sse4 Release build; default Hash values 64 1024 4096 524288,
default Threads values 1 15 128 512.
"""
import argparse
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIDDLEGAME = "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10"


def default_program():
    out = subprocess.run(["bash", os.path.join(ROOT, "tools/build.sh"), "sse4", "Release"],
                         check=True, capture_output=True, text=True).stdout
    return os.path.join(out.strip().splitlines()[-1], "olvar64-sse4")


class Engine:
    def __init__(self, program):
        self.p = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.notes = []

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait_for(self, prefix):
        """Lines up to and including the first one that starts with prefix."""
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                sys.exit(f"engine ended while waiting for {prefix!r}")
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith("info string"):
                self.notes.append(line)
            if line.startswith(prefix):
                return lines

    def ready(self, *lines):
        """Seconds from sending lines (then "isready") to "readyok"."""
        t0 = time.monotonic()
        for line in lines:
            self.send(line)
        self.send("isready")
        self.wait_for("readyok")
        return time.monotonic() - t0

    def search(self, position, go):
        """Nodes and seconds from sending go to reading "bestmove"."""
        self.send(position)
        t0 = time.monotonic()
        self.send(go)
        lines = self.wait_for("bestmove")
        t = time.monotonic() - t0
        nodes = 0
        for line in lines:
            w = line.split()
            if w[:1] == ["info"] and "nodes" in w:
                nodes = max(nodes, int(w[w.index("nodes") + 1]))
        return nodes, t

    def quit(self):
        self.send("quit")
        self.p.wait(timeout=120)


def start(program, *options):
    e = Engine(program)
    e.send("uci")
    e.wait_for("uciok")
    e.ready(*options)  # the engine exists, with its default table, before any clock starts
    return e


def print_notes(e):
    for n in e.notes:
        print("      " + n)
    e.notes.clear()


def hash_part(program, sizes, clear_size):
    print("Hash: readyok after the change; first three 'go movetime 500' from the start position")
    ref = None
    for size in sizes:
        e = start(program, "setoption name OwnBook value false")
        t = e.ready(f"setoption name Hash value {size}")
        runs = [e.search("position startpos", "go movetime 500") for _ in range(3)]
        if ref is None:
            ref = runs[0][0]
        text = "  ".join(f"{n:8d} n {s * 1000:4.0f} ms" for n, s in runs)
        pct = 100.0 * runs[0][0] / ref if ref else 0.0
        print(f"  Hash {size:6d}: readyok {t:6.3f} s | {text} | first {pct:5.1f} % of the nodes")
        print_notes(e)
        if size == clear_size:
            for what in ("setoption name Clear Hash", "ucinewgame"):
                tc = e.ready(what)
                n, s = e.search("position startpos", "go movetime 500")
                print(f"      after {what!r}: readyok {tc:6.3f} s, then {n:8d} n {s * 1000:4.0f} ms "
                      f"({100.0 * n / ref if ref else 0.0:5.1f} %)")
            print_notes(e)
        e.quit()


def threads_part(program, counts):
    print("Threads (Hash 64, OwnBook false): readyok after the change; "
          "'go wtime 2000 btime 2000' from a middlegame, first and second")
    for n in counts:
        e = start(program, "setoption name OwnBook value false", "setoption name Hash value 64")
        t = e.ready(f"setoption name Threads value {n}")
        position = f"position fen {MIDDLEGAME}"
        _, first = e.search(position, "go wtime 2000 btime 2000")
        _, second = e.search(position, "go wtime 2000 btime 2000")
        print(f"  Threads {n:4d}: readyok {t:6.3f} s | first {first * 1000:5.0f} ms, second {second * 1000:5.0f} ms, "
              f"difference {(first - second) * 1000:+5.0f} ms")
        print_notes(e)
        e.quit()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program")
    ap.add_argument("--hash", type=int, nargs="*", default=[64, 1024, 4096, 524288])
    ap.add_argument("--clear", type=int, default=4096)
    ap.add_argument("--threads", type=int, nargs="*", default=[1, 15, 128, 512])
    ap.add_argument("--no-hash", action="store_true")
    ap.add_argument("--no-threads", action="store_true")
    args = ap.parse_args()
    program = args.program or default_program()
    print(f"program {program}")
    if not args.no_hash:
        hash_part(program, args.hash, args.clear)
    if not args.no_threads:
        threads_part(program, args.threads)


if __name__ == "__main__":
    main()
