#!/usr/bin/env python3
"""Time from "setoption name Hash" to "readyok", as a chess interface sees it.

For each Hash value one fresh engine gets "setoption name Hash value N" and
"isready"; the time until "readyok" is printed with the engine's peak resident
memory and any "info string" it wrote. For the largest value the script also
times "setoption name Clear Hash" and "ucinewgame", each followed by "isready",
a short search, and then, after a search of --fill seconds with 8 threads has
written part of the table, "ucinewgame" once more with the resident memory
before and after. Every value is run once: the largest one maps the biggest
table the machine allows, so do not run this in a loop next to other work.

Usage: bench/hashReady.py [--program PATH] [--fill SECONDS] [SIZE ...]
Default program: the sse4 Release build; default sizes 16 1024 4096 524288,
default fill 10 s (0: none).
"""
import argparse
import time

from firstMoves import Engine, default_program

def rss_mb(pid, field="VmHWM"):
    """Peak (VmHWM) or current (VmRSS) resident memory in MB."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) // 1024
    except OSError:
        pass
    return -1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program")
    ap.add_argument("--fill", type=float, default=10)
    ap.add_argument("sizes", nargs="*", type=int, default=[16, 1024, 4096, 524288])
    args = ap.parse_args()
    program = args.program or default_program()
    largest = max(args.sizes)
    print(f"program {program}")
    for size in args.sizes:
        e = Engine(program)
        e.ready()  # the engine and its default table exist before the clock starts
        t = e.ready(f"setoption name Hash value {size}")
        line = f"Hash {size:7d}: readyok after {t:7.3f} s"
        if size == largest:
            tc = e.ready("setoption name Clear Hash")
            tn = e.ready("ucinewgame")
            t0 = time.monotonic()
            e.send("position startpos")
            e.send("go depth 8")
            e.wait_for("bestmove")
            ts = time.monotonic() - t0
            line += f", Clear Hash {tc:.3f} s, ucinewgame {tn:.3f} s, go depth 8 {ts:.3f} s"
        line += f", peak RSS {rss_mb(e.p.pid)} MB"
        print(line)
        for n in e.notes:
            print("    " + n)
        if size == largest and args.fill > 0:
            e.ready("setoption name Threads value 8")
            e.send("position startpos")
            e.send(f"go movetime {int(args.fill * 1000)}")
            e.wait_for("bestmove")
            before = rss_mb(e.p.pid, "VmRSS")
            tn = e.ready("ucinewgame")
            print(f"    after a {args.fill:g} s search with 8 threads: ucinewgame {tn:.3f} s, "
                  f"RSS {before} MB before, {rss_mb(e.p.pid, 'VmRSS')} MB after")
        e.quit()


if __name__ == "__main__":
    main()
