#!/usr/bin/env python3
"""Plays a match between two UCI engines with an independent referee.

Every move either engine sends is checked by chess.js (bench/legality.js) before it
is played; the runner keeps both clocks itself and records illegal moves, crashes,
hangs and time forfeits separately from ordinary results.

  bench/match.py ENGINE1 ENGINE2 [--games N] [--tc BASE_MS+INC_MS] [--concurrency K]
                 [--openings FILE]

ENGINE may be a path or "glaurung" / "toga2" (the Debian packages, in /usr/games).
Glaurung is set to Threads 1, its default being 7. Exit status 1 when ENGINE1 made
an illegal move, crashed, hung or lost on time. Each opening is played twice, with the
engines' colours swapped: four random plies, or with --openings the lines of FILE in turn
(moves in UCI form, one line each; bench/openings.py makes balanced ones).
"""
import argparse
import math
import os
import queue
import random
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
NODE_DIR = os.path.join(HERE, ".node")


def ensure_chessjs():
    if not os.path.isdir(os.path.join(NODE_DIR, "node_modules", "chess.js")):
        os.makedirs(NODE_DIR, exist_ok=True)
        subprocess.run(["npm", "install", "--silent", "--prefix", NODE_DIR, "chess.js@1.4.0"],
                       check=True, stdout=subprocess.DEVNULL)


class Referee:
    def __init__(self):
        env = dict(os.environ, NODE_PATH=os.path.join(NODE_DIR, "node_modules"))
        self.p = subprocess.Popen(["node", os.path.join(HERE, "legality.js")], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, env=env)

    def ask(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        return self.p.stdout.readline().strip()

    def close(self):
        self.p.stdin.close()
        self.p.wait()


class Engine:
    def __init__(self, cmd, name):
        self.name = name
        self.p = subprocess.Popen([cmd], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.p.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)  # end of output: the process is gone

    def send(self, line):
        try:
            self.p.stdin.write(line + "\n")
            self.p.stdin.flush()
        except (BrokenPipeError, OSError):
            pass

    def wait_for(self, prefix, timeout_s):
        """The first line starting with prefix; None on exit, 'TIMEOUT' on time-out."""
        deadline = time.monotonic() + timeout_s
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return "TIMEOUT"
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                return "TIMEOUT"
            if line is None:
                return None
            if line.startswith(prefix):
                return line

    def close(self):
        self.send("quit")
        try:
            self.p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


def resolve(cmd):
    return {"glaurung": "/usr/games/glaurung", "toga2": "/usr/games/toga2"}.get(cmd, cmd)


def start_engine(cmd, name):
    e = Engine(resolve(cmd), name)
    e.send("uci")
    if e.wait_for("uciok", 10) in (None, "TIMEOUT"):
        raise RuntimeError(f"{name} did not answer uci")
    if os.path.basename(resolve(cmd)) == "glaurung":
        e.send("setoption name Threads value 1")
    e.send("setoption name Hash value 16")
    e.send("isready")
    if e.wait_for("readyok", 10) in (None, "TIMEOUT"):
        raise RuntimeError(f"{name} did not answer isready")
    return e


def play_out(engines, ref, moves, base_ms, inc_ms, max_plies=400):
    """Plays on from the start position and moves, which ref has already played;
    engines[0] has white. Appends the moves played to moves.
    Returns (result, reason, blame_index): blame_index is the side at fault, else -1."""
    clocks = [base_ms, base_ms]
    side = len(moves) % 2
    while len(moves) < max_plies:
        e = engines[side]
        e.send("position startpos moves " + " ".join(moves))
        e.send(f"go wtime {max(clocks[0], 1)} btime {max(clocks[1], 1)} winc {inc_ms} binc {inc_ms}")
        t0 = time.monotonic()
        line = e.wait_for("bestmove", clocks[side] / 1000.0 + 5.0)
        used = int((time.monotonic() - t0) * 1000)
        if line is None:
            return ("1-0" if side else "0-1"), "crash", side
        if line == "TIMEOUT":
            return ("1-0" if side else "0-1"), "hang", side
        if used > clocks[side]:
            return ("1-0" if side else "0-1"), f"time forfeit (had {clocks[side]} ms, used {used} ms)", side
        clocks[side] -= used
        clocks[side] += inc_ms
        words = line.split()
        mv = words[1] if len(words) > 1 else ""
        answer = ref.ask("move " + mv)
        if answer == "illegal":
            return ("1-0" if side else "0-1"), f"illegal move {mv}", side
        moves.append(mv)
        state = answer.split()[1]
        if state == "checkmate":
            return ("0-1" if side else "1-0"), "checkmate", -1
        if state != "none":
            return "1/2-1/2", state, -1
        side ^= 1
    return "1/2-1/2", "move limit", -1


def play_game(cmds, names, opening_seed, base_ms, inc_ms, max_plies=400, opening=None):
    """Plays one game; cmds[0] has white. Returns (result, reason, blame_index, plies)."""
    ref = Referee()
    engines = [start_engine(cmds[0], names[0]), start_engine(cmds[1], names[1])]
    try:
        for e in engines:
            e.send("ucinewgame")
        ref.ask("new")
        moves = []
        rng = random.Random(opening_seed)
        for i in range(4 if opening is None else len(opening)):  # the same for both colour orders
            m = rng.choice(ref.ask("legal").split()) if opening is None else opening[i]
            ref.ask("move " + m)
            moves.append(m)
        result, reason, blame = play_out(engines, ref, moves, base_ms, inc_ms, max_plies)
        return result, reason, blame, len(moves)
    finally:
        for e in engines:
            e.close()
        ref.close()


def elo_interval(wins, draws, losses):
    """Elo difference of the score and its 95% interval, from the per-game score variance."""
    n = wins + draws + losses
    if n == 0:
        return None
    mu = (wins + 0.5 * draws) / n
    var = (wins * (1 - mu) ** 2 + draws * (0.5 - mu) ** 2 + losses * mu ** 2) / n
    se = math.sqrt(var / n)

    def elo(p):
        p = min(max(p, 1e-6), 1 - 1e-6)
        return -400 * math.log10(1 / p - 1)
    return elo(mu), elo(mu - 1.96 * se), elo(mu + 1.96 * se)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("engine1")
    ap.add_argument("engine2")
    ap.add_argument("--games", type=int, default=100)
    ap.add_argument("--tc", default="2000+20", help="base and increment in milliseconds")
    ap.add_argument("--concurrency", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--openings", help="file of opening lines, one a line")
    args = ap.parse_args()
    base_ms, inc_ms = (int(x) for x in args.tc.split("+"))
    ensure_chessjs()
    lines = None
    if args.openings:
        with open(args.openings) as f:
            lines = [line.split() for line in f if line.strip()]

    names = ["E1", "E2"]
    results = []
    lock = threading.Lock()
    jobs = queue.Queue()
    for g in range(args.games):
        jobs.put(g)

    def worker():
        while True:
            try:
                g = jobs.get_nowait()
            except queue.Empty:
                return
            e1_white = g % 2 == 0
            cmds = [args.engine1, args.engine2] if e1_white else [args.engine2, args.engine1]
            who = names if e1_white else names[::-1]
            try:
                opening = lines[(g // 2) % len(lines)] if lines else None
                res, reason, blame, plies = play_game(cmds, who, args.seed * 100003 + g // 2, base_ms, inc_ms,
                                                      opening=opening)
                culprit = who[blame] if blame >= 0 else ""
            except Exception as ex:  # engine failed to start: counts against it
                res, reason, culprit, plies = "*", f"error: {ex}", "?", 0
            e1_score = {"1-0": 1.0 if e1_white else 0.0, "0-1": 0.0 if e1_white else 1.0,
                        "1/2-1/2": 0.5}.get(res, 0.0)
            with lock:
                results.append((g, e1_white, res, reason, culprit, plies, e1_score))
                print(f"game {g + 1:3d}: E1 {'white' if e1_white else 'black'} {res:8s} {reason}"
                      f"{' by ' + culprit if culprit else ''} ({plies} plies)", flush=True)

    threads = [threading.Thread(target=worker) for _ in range(args.concurrency)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    faults = [r for r in results if r[4] and r[3] not in ("checkmate",)]
    e1_faults = [r for r in faults if r[4] in ("E1", "?")]
    score = sum(r[6] for r in results)
    wins = sum(1 for r in results if r[6] == 1.0)
    draws = sum(1 for r in results if r[6] == 0.5)
    losses = len(results) - wins - draws
    print(f"\nE1 = {args.engine1}, E2 = {args.engine2}, {len(results)} games at {args.tc} ms")
    print(f"E1: +{wins} ={draws} -{losses}, score {score}/{len(results)}")
    interval = elo_interval(wins, draws, losses)
    if interval:
        print(f"E1 - E2: {interval[0]:+.1f} Elo, 95% interval {interval[1]:+.1f} to {interval[2]:+.1f}")
    for kind in ("illegal", "crash", "hang", "time forfeit", "error"):
        for who in ("E1", "E2"):
            n = sum(1 for r in faults if r[3].startswith(kind) and (r[4] == who or (who == "E1" and r[4] == "?")))
            if n:
                print(f"{who} {kind}: {n}")
    if not faults:
        print("no illegal move, crash, hang or time forfeit")
    sys.exit(1 if e1_faults else 0)


if __name__ == "__main__":
    main()
