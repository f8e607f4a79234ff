#!/usr/bin/env python3
"""Plays a match between two UCI engines with an independent referee.

Every move either engine sends is checked by chess.js (bench/legality.js) before it
is played; the runner keeps both clocks itself and records illegal moves, crashes,
hangs and time forfeits separately from ordinary results.

  bench/match.py ENGINE1 ENGINE2 [--games N] [--tc BASE_MS+INC_MS] [--concurrency K]
                 [--option1 NAME=VALUE ...] [--option2 NAME=VALUE ...] [--random-plies N]

ENGINE may be a path or "glaurung" / "toga2" (the Debian packages, in /usr/games).
Glaurung is set to Threads 1, its default being 7. --option1/--option2 set UCI options
of either engine (for example --option1 OwnBook=true). Games start with N random plies
(default 4, the same for both colour orders); with 0 they start from the initial
position. A move answered without any "info" line is counted as a book move; the
openings (first 8 plies) are listed at the end. Exit status 1 when ENGINE1 made an
illegal move, crashed, hung or lost on time.
"""
import argparse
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
        """The first line starting with prefix; None on exit, 'TIMEOUT' on time-out.
        self.infos counts the "info" lines passed on the way."""
        deadline = time.monotonic() + timeout_s
        self.infos = 0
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
            if line.startswith("info"):
                self.infos += 1

    def close(self):
        self.send("quit")
        try:
            self.p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


def resolve(cmd):
    return {"glaurung": "/usr/games/glaurung", "toga2": "/usr/games/toga2"}.get(cmd, cmd)


def start_engine(cmd, name, options):
    e = Engine(resolve(cmd), name)
    e.send("uci")
    if e.wait_for("uciok", 10) in (None, "TIMEOUT"):
        raise RuntimeError(f"{name} did not answer uci")
    if os.path.basename(resolve(cmd)) == "glaurung":
        e.send("setoption name Threads value 1")
    e.send("setoption name Hash value 16")
    for opt in options:
        key, _, value = opt.partition("=")
        e.send(f"setoption name {key} value {value}")
    e.send("isready")
    if e.wait_for("readyok", 10) in (None, "TIMEOUT"):
        raise RuntimeError(f"{name} did not answer isready")
    return e


def play_game(cmds, names, options, opening_seed, base_ms, inc_ms, random_plies, stats, max_plies=400):
    """Plays one game; cmds[0] has white. Returns (result, reason, blame_index, plies).
    stats receives the moves, and per side the number of moves answered without a search."""
    ref = Referee()
    engines = [start_engine(cmds[0], names[0], options[0]), start_engine(cmds[1], names[1], options[1])]
    moves = []
    stats["moves"] = moves
    stats["book"] = [0, 0]
    try:
        for e in engines:
            e.send("ucinewgame")
        ref.ask("new")
        rng = random.Random(opening_seed)
        for _ in range(random_plies):  # a short random opening, the same for both colour orders
            legal = ref.ask("legal").split()
            m = rng.choice(legal)
            ref.ask("move " + m)
            moves.append(m)
        clocks = [base_ms, base_ms]
        side = len(moves) % 2
        while len(moves) < max_plies:
            e = engines[side]
            e.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))
            e.send(f"go wtime {max(clocks[0], 1)} btime {max(clocks[1], 1)} winc {inc_ms} binc {inc_ms}")
            t0 = time.monotonic()
            line = e.wait_for("bestmove", clocks[side] / 1000.0 + 5.0)
            used = int((time.monotonic() - t0) * 1000)
            if line is None:
                return ("1-0" if side else "0-1"), "crash", side, len(moves)
            if line == "TIMEOUT":
                return ("1-0" if side else "0-1"), "hang", side, len(moves)
            if used > clocks[side]:
                return (("1-0" if side else "0-1"), f"time forfeit (had {clocks[side]} ms, used {used} ms)",
                        side, len(moves))
            clocks[side] -= used
            clocks[side] += inc_ms
            if e.infos == 0:
                stats["book"][side] += 1
            words = line.split()
            mv = words[1] if len(words) > 1 else ""
            answer = ref.ask("move " + mv)
            if answer == "illegal":
                return ("1-0" if side else "0-1"), f"illegal move {mv}", side, len(moves)
            moves.append(mv)
            state = answer.split()[1]
            if state == "checkmate":
                return ("0-1" if side else "1-0"), "checkmate", -1, len(moves)
            if state != "none":
                return "1/2-1/2", state, -1, len(moves)
            side ^= 1
        return "1/2-1/2", "move limit", -1, len(moves)
    finally:
        for e in engines:
            e.close()
        ref.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("engine1")
    ap.add_argument("engine2")
    ap.add_argument("--games", type=int, default=100)
    ap.add_argument("--tc", default="2000+20", help="base and increment in milliseconds")
    ap.add_argument("--concurrency", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--option1", action="append", default=[], metavar="NAME=VALUE")
    ap.add_argument("--option2", action="append", default=[], metavar="NAME=VALUE")
    ap.add_argument("--random-plies", type=int, default=4)
    args = ap.parse_args()
    base_ms, inc_ms = (int(x) for x in args.tc.split("+"))
    ensure_chessjs()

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
            opts = [args.option1, args.option2] if e1_white else [args.option2, args.option1]
            stats = {}
            try:
                res, reason, blame, plies = play_game(cmds, who, opts, args.seed * 100003 + g // 2, base_ms,
                                                      inc_ms, args.random_plies, stats)
                culprit = who[blame] if blame >= 0 else ""
            except Exception as ex:  # engine failed to start: counts against it
                res, reason, culprit, plies = "*", f"error: {ex}", "?", 0
            e1_score = {"1-0": 1.0 if e1_white else 0.0, "0-1": 0.0 if e1_white else 1.0,
                        "1/2-1/2": 0.5}.get(res, 0.0)
            book = stats.get("book", [0, 0])
            e1_book = book[0] if e1_white else book[1]
            e2_book = book[1] if e1_white else book[0]
            opening = " ".join(stats.get("moves", [])[:8])
            with lock:
                results.append((g, e1_white, res, reason, culprit, plies, e1_score, e1_book, e2_book, opening))
                print(f"game {g + 1:3d}: E1 {'white' if e1_white else 'black'} {res:8s} {reason}"
                      f"{' by ' + culprit if culprit else ''} ({plies} plies, book moves E1 {e1_book}"
                      f" E2 {e2_book}) {opening}", flush=True)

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
    for kind in ("illegal", "crash", "hang", "time forfeit", "error"):
        for who in ("E1", "E2"):
            n = sum(1 for r in faults if r[3].startswith(kind) and (r[4] == who or (who == "E1" and r[4] == "?")))
            if n:
                print(f"{who} {kind}: {n}")
    print(f"book moves: E1 {sum(r[7] for r in results)}, E2 {sum(r[8] for r in results)}; "
          f"E1 {sum(r[7] for r in results) / max(len(results), 1):.1f} a game")
    openings = {}
    for r in results:
        openings[r[9]] = openings.get(r[9], 0) + 1
    print(f"{len(openings)} different openings (first 8 plies) in {len(results)} games:")
    for o, n in sorted(openings.items(), key=lambda x: -x[1]):
        print(f"  {n:3d}  {o}")
    if not faults:
        print("no illegal move, crash, hang or time forfeit")
    sys.exit(1 if e1_faults else 0)


if __name__ == "__main__":
    main()
