#!/usr/bin/env python3
"""One-thread speed of Olvar against Toga II, both running at the same moment.

Both engines search the same positions for the same time per position, each pinned
to a core of its own (taskset; fresh engines for every position, which swap cores
from one position to the next), and start every search together, so that whatever else loads the machine falls on both
alike. Prints each engine's nodes per second
per position and over the whole set, and the ratio Olvar / Toga II; the ratio is
the figure that holds from run to run on a shared machine. The same figures per
second of CPU time the engine process used show how far a crowded machine, which
takes cores away from one engine more than from the other, bent the wall-clock ones.

  bench/npsVsToga.py [--olvar PATH] [--toga PATH] [--movetime MS] [--positions FILE]
                     [--cores A,B] [--hash MB] [--runs N]

Without --olvar the sse4 Release program of this checkout is built and used.
--positions names a file of FENs, one a line (text after ";" and lines starting
with "#" are ignored); the default set is four middlegames, a rook ending and a
pawn ending. --cores defaults to the last two cores this process may run on.
"""
import argparse
import os
import queue
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

DEFAULT_POSITIONS = [
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "2rq1rk1/pb2bppp/1pn1pn2/2pp4/3P4/1PNBPN2/PBQ2PPP/2R2RK1 w - - 4 12",
    "r2qr1k1/1b1nbppp/p2p1n2/1pp1p3/4P3/2PP1N1P/PPBN1PP1/R1BQR1K1 w - - 0 13",
    "8/5pk1/6p1/3R4/7P/6P1/r4PK1/8 b - - 4 45",
    "6k1/pp3ppp/4p3/3pP3/3P1P2/1P4P1/P5KP/8 w - - 0 30",
]


class Engine:
    def __init__(self, cmd, core, name):
        self.name = name
        self.p = subprocess.Popen(["taskset", "-c", str(core), cmd], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def cpu_seconds(self):
        """User and system time of the engine process so far, its ended threads included.
        taskset execs the engine, so the pid is the engine's own."""
        with open(f"/proc/{self.p.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait_for(self, prefix, timeout=60):
        """Lines up to and including the first that starts with prefix."""
        got = []
        end = time.monotonic() + timeout
        while True:
            line = self.lines.get(timeout=max(0.1, end - time.monotonic()))
            if line is None:
                sys.exit(f"{self.name} ended unexpectedly")
            got.append(line)
            if line.startswith(prefix):
                return got

    def quit(self):
        try:
            self.send("quit")
        except BrokenPipeError:
            pass
        try:
            self.p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.p.kill()


def last_nodes_and_time(lines):
    """Nodes and milliseconds of the last "info" line that reports both."""
    nodes = millis = None
    for line in lines:
        words = line.split()
        if not words or words[0] != "info" or "nodes" not in words or "time" not in words:
            continue
        n = int(words[words.index("nodes") + 1])
        t = int(words[words.index("time") + 1])
        if nodes is None or n >= nodes:
            nodes, millis = n, t
    return nodes or 0, millis or 0


def read_positions(path):
    fens = []
    with open(path) as f:
        for line in f:
            line = line.split(";")[0].strip()
            if line and not line.startswith("#"):
                fens.append(line)
    return fens


def olvar_program():
    out = subprocess.run(["bash", os.path.join(ROOT, "tools", "build.sh"), "sse4", "Release"], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    return os.path.join(out.strip().splitlines()[-1], "olvar64-sse4")


def start_engines(args, cores):
    olvar = Engine(args.olvar, cores[0], "Olvar")
    toga = Engine(args.toga, cores[1], "Toga II")
    setups = {
        olvar: [f"setoption name Hash value {args.hash}", "setoption name Threads value 1",
                "setoption name OwnBook value false", "setoption name Ponder value false"],
        toga: [f"setoption name Hash value {args.hash}", "setoption name Number of Threads value 1",
               "setoption name OwnBook value false", "setoption name Ponder value false"],
    }
    for e, opts in setups.items():
        e.send("uci")
        e.wait_for("uciok")
        for o in opts:
            e.send(o)
    return olvar, toga


def one_run(args, fens, cores):
    totals = {"olvar": [0, 0, 0.0], "toga": [0, 0, 0.0]}
    print(f"{'position':<8} {'Olvar nps':>12} {'Toga nps':>12} {'ratio':>6}   {'per CPU second:':<15} "
          f"{'Olvar':>10} {'Toga':>10} {'ratio':>6}")
    for i, fen in enumerate(fens):
        # Fresh engines for every position, on swapped cores from one position to the
        # next, so that a core that is busier than the other weighs on both. (An
        # engine may bind its search threads to the cores it found at its start.)
        olvar, toga = start_engines(args, cores if i % 2 == 0 else cores[::-1])
        engines = {"olvar": olvar, "toga": toga}
        for e in engines.values():
            e.send("position fen " + fen)
            e.send("isready")
        for e in engines.values():
            e.wait_for("readyok")
        cpu0 = {k: e.cpu_seconds() for k, e in engines.items()}
        for e in engines.values():
            e.send(f"go movetime {args.movetime}")
        nps, cpuNps = {}, {}
        for k, e in engines.items():
            n, t = last_nodes_and_time(e.wait_for("bestmove", timeout=args.movetime / 1000 + 30))
            cpu = e.cpu_seconds() - cpu0[k]
            totals[k][0] += n
            totals[k][1] += t
            totals[k][2] += cpu
            nps[k] = n * 1000 // max(t, 1)
            cpuNps[k] = int(n / max(cpu, 0.01))
        for e in engines.values():
            e.quit()
        print(f"{i + 1:<8} {nps['olvar']:>12} {nps['toga']:>12} {nps['olvar'] / max(nps['toga'], 1):>6.2f}   "
              f"{'':<15} {cpuNps['olvar']:>10} {cpuNps['toga']:>10} {cpuNps['olvar'] / max(cpuNps['toga'], 1):>6.2f}")
    o = totals["olvar"][0] * 1000 // max(totals["olvar"][1], 1)
    t = totals["toga"][0] * 1000 // max(totals["toga"][1], 1)
    oc = int(totals["olvar"][0] / max(totals["olvar"][2], 0.01))
    tc = int(totals["toga"][0] / max(totals["toga"][2], 0.01))
    print(f"{'all':<8} {o:>12} {t:>12} {o / max(t, 1):>6.2f}   {'':<15} {oc:>10} {tc:>10} {oc / max(tc, 1):>6.2f}")
    return o / max(t, 1), oc / max(tc, 1)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--olvar")
    ap.add_argument("--toga", default="/usr/games/toga2")
    ap.add_argument("--movetime", type=int, default=4000)
    ap.add_argument("--positions")
    ap.add_argument("--cores")
    ap.add_argument("--hash", type=int, default=64)
    ap.add_argument("--runs", type=int, default=1)
    args = ap.parse_args()
    if not args.olvar:
        args.olvar = olvar_program()
    fens = read_positions(args.positions) if args.positions else DEFAULT_POSITIONS
    if args.cores:
        cores = [int(c) for c in args.cores.split(",")]
    else:
        cores = sorted(os.sched_getaffinity(0))[-2:]
    if len(cores) != 2 or cores[0] == cores[1]:
        sys.exit("need two different cores")
    ratios = []
    for r in range(args.runs):
        if args.runs > 1:
            print(f"run {r + 1}")
        ratios.append(one_run(args, fens, cores))
    print("ratio Olvar/Toga II: " + " ".join(f"{x:.2f}" for x, _ in ratios) +
          "   per CPU second: " + " ".join(f"{y:.2f}" for _, y in ratios))


if __name__ == "__main__":
    main()
