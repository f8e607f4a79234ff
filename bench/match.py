#!/usr/bin/env python3
"""Plays a match between two UCI engines with an independent referee.

Every move either engine sends is checked by chess.js (bench/legality.js) before it
is played; the runner keeps both clocks itself and records illegal moves, crashes,
hangs and time forfeits separately from ordinary results.

  bench/match.py ENGINE1 ENGINE2 [--games N] [--tc BASE_MS+INC_MS] [--concurrency K]
                 [--option1 NAME=VALUE ...] [--option2 NAME=VALUE ...] [--random-plies N]
                 [--starts FILE | --random-starts KQvKR,KRvKB,... | --openings FILE] [--log-moves]
                 [--play-on]

ENGINE may be a path or "glaurung" / "toga2" (the Debian packages, in /usr/games).
Glaurung is set to Threads 1, its default being 7. --option1/--option2 set UCI options
of either engine (for example --option1 OwnBook=true). Games start with N random plies
(default 4, the same for both colour orders); with 0 they start from the initial
position; with --openings FILE they start with the lines of FILE in turn (moves in UCI
form, one line each; bench/openings.py makes balanced ones). A move answered without
any "info" line is counted as a book move; the openings (first 8 plies) are listed at
the end. A move answered after "info" lines none of which reported it as the first
move of a variation with a depth counts as unsearched. Exit status 1 when ENGINE1 made
an illegal move, crashed, hung, lost on time (or with --play-on ended a move below zero)
or played an unsearched move.

--starts names a file of start FENs, one a line; --random-starts makes random legal
starts of the given pawnless materials (the first side named is the stronger one,
either colour may get it) with the seed: no side in check, no capture for the side
to move, no stalemate. Each start is played twice, once with each engine as white,
and the summary gives the stronger side's results by material and the moves whose
search reported tablebase hits. --log-moves prints the moves of every game.

The summary counts, per engine, the moves that ended with its clock below zero and gives
the least clock left after a move.
A move that ends below zero loses the game on time; with --play-on the game goes on
instead, from a clock of zero plus the increment, so that every such move of a whole
game is counted.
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
        """The first line starting with prefix; None on exit, 'TIMEOUT' on time-out.
        self.infos counts the "info" lines passed on the way, self.skipped keeps them all."""
        deadline = time.monotonic() + timeout_s
        self.infos = 0
        self.skipped = []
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
            self.skipped.append(line)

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


def searched(lines, move):
    """Whether an "info ... depth ... pv MOVE ..." line among lines reported move first."""
    for line in lines:
        w = line.split()
        if w and w[0] == "info" and "depth" in w and "pv" in w:
            i = w.index("pv")
            if i + 1 < len(w) and w[i + 1] == move:
                return True
    return False


def play_out(engines, ref, moves, base, side, base_ms, inc_ms, stats, max_plies=400, play_on=False):
    """Plays on from the position of the command base ("position startpos" or "position fen
    FEN") after moves, which ref has already played; engines[0] has white, side is the side
    to move (0 white). Appends the moves played to moves and counts into stats as play_game
    describes. A move that uses more than the clock loses on time, or with play_on is only
    counted and leaves a clock of 0. Returns (result, reason, blame_index): blame_index is
    the side at fault, else -1."""
    clocks = [base_ms, base_ms]
    while len(moves) < max_plies:
        e = engines[side]
        e.send(base + (" moves " + " ".join(moves) if moves else ""))
        e.send(f"go wtime {max(clocks[0], 1)} btime {max(clocks[1], 1)} winc {inc_ms} binc {inc_ms}")
        t0 = time.monotonic()
        line = e.wait_for("bestmove", clocks[side] / 1000.0 + 5.0)
        used = int((time.monotonic() - t0) * 1000)
        if line is None:
            return ("1-0" if side else "0-1"), "crash", side
        if line == "TIMEOUT":
            return ("1-0" if side else "0-1"), "hang", side
        if used > clocks[side]:
            stats["overrun"][side] += 1
            stats["least"][side] = min(stats["least"][side], clocks[side] - used)
            if not play_on:
                return ("1-0" if side else "0-1"), f"time forfeit (had {clocks[side]} ms, used {used} ms)", side
            clocks[side] = used  # back to zero
        clocks[side] -= used
        stats["least"][side] = min(stats["least"][side], clocks[side])
        clocks[side] += inc_ms
        words = line.split()
        mv = words[1] if len(words) > 1 else ""
        if e.infos == 0:
            stats["book"][side] += 1
        elif not searched(e.skipped, mv):
            stats["unsearched"][side] += 1
        if any(" tbhits " in l for l in e.skipped):
            stats["tb"][side] += 1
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


def play_game(cmds, names, options, opening_seed, base_ms, inc_ms, random_plies, stats, max_plies=400,
              start_fen=None, opening=None, play_on=False):
    """Plays one game; cmds[0] has white. Returns (result, reason, blame_index, plies).
    stats receives the moves, and per side the number of moves answered without a search
    ("book"), of moves answered with a search that never reported them ("unsearched") and
    of moves whose search reported tablebase hits ("tb"), of moves that ended with the clock
    below zero ("overrun") and the least clock left after a move ("least"). With start_fen the game starts
    there, without random plies; with opening (a list of moves) it starts with those moves."""
    ref = Referee()
    engines = [start_engine(cmds[0], names[0], options[0]), start_engine(cmds[1], names[1], options[1])]
    moves = []
    stats["moves"] = moves
    stats["book"] = [0, 0]
    stats["unsearched"] = [0, 0]
    stats["tb"] = [0, 0]
    stats["overrun"] = [0, 0]
    stats["least"] = [base_ms, base_ms]
    try:
        for e in engines:
            e.send("ucinewgame")
            # As a GUI does: what the engine does for a new game is not on the first move's clock.
            e.send("isready")
            if e.wait_for("readyok", 10) in (None, "TIMEOUT"):
                raise RuntimeError(f"{e.name} did not answer isready after ucinewgame")
        if start_fen:
            if ref.ask("new " + start_fen) != "ok":
                raise RuntimeError("the referee refuses the start " + start_fen)
            base = "position fen " + start_fen
            side = 0 if start_fen.split()[1] == "w" else 1
        else:
            ref.ask("new")
            base = "position startpos"
            rng = random.Random(opening_seed)
            for i in range(random_plies if opening is None else len(opening)):  # the same for both colour orders
                m = rng.choice(ref.ask("legal").split()) if opening is None else opening[i]
                ref.ask("move " + m)
                moves.append(m)
            side = len(moves) % 2
        result, reason, blame = play_out(engines, ref, moves, base, side, base_ms, inc_ms, stats, max_plies,
                                         play_on)
        return result, reason, blame, len(moves)
    finally:
        for e in engines:
            e.close()
        ref.close()


STEPS = {"K": [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)],
         "N": [(1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2)]}
RAYS = {"R": [(1, 0), (0, 1), (-1, 0), (0, -1)], "B": [(1, 1), (-1, 1), (-1, -1), (1, -1)]}
RAYS["Q"] = RAYS["R"] + RAYS["B"]


def attacked_squares(piece, sq, occupied):
    """Squares (0..63, a1 = 0) that piece ("K", "Q", "R", "B" or "N") on sq attacks."""
    f, r = sq % 8, sq // 8
    out = set()
    for df, dr in STEPS.get(piece, []):
        if 0 <= f + df < 8 and 0 <= r + dr < 8:
            out.add((r + dr) * 8 + f + df)
    for df, dr in RAYS.get(piece, []):
        x, y = f + df, r + dr
        while 0 <= x < 8 and 0 <= y < 8:
            out.add(y * 8 + x)
            if y * 8 + x in occupied:
                break
            x, y = x + df, y + dr
    return out


def random_start(material, rng, ref):
    """A random legal FEN of material (e.g. "KQvKR"), the stronger side first in the
    name: no check, no capture for the side to move, not stalemate."""
    strong, weak = material.split("v")
    while True:
        strong_white = rng.random() < 0.5
        white, black = (strong, weak) if strong_white else (weak, strong)
        men = [(p, True) for p in white] + [(p, False) for p in black]
        squares = rng.sample(range(64), len(men))
        board = dict(zip(squares, men))
        occupied = set(squares)
        white_to_move = rng.random() < 0.5
        attacks = {True: set(), False: set()}
        for sq, (p, is_white) in board.items():
            attacks[is_white] |= attacked_squares(p, sq, occupied)
        kings = {w: sq for sq, (p, w) in board.items() if p == "K"}
        if kings[True] in attacks[False] or kings[False] in attacks[True]:
            continue  # a king in check, or kings side by side
        if any(sq in attacks[white_to_move] for sq, (p, w) in board.items() if w != white_to_move):
            continue  # the side to move could capture at once
        bishops = [(sq % 8 + sq // 8) % 2 for sq, (p, w) in board.items() if p == "B"]
        if len(bishops) == 2 and material.count("B") == 2 and bishops[0] == bishops[1]:
            continue  # two bishops of one colour cannot mate
        rows = []
        for r in range(7, -1, -1):
            row, empty = "", 0
            for f in range(8):
                man = board.get(r * 8 + f)
                if man is None:
                    empty += 1
                    continue
                row += (str(empty) if empty else "") + (man[0] if man[1] else man[0].lower())
                empty = 0
            rows.append(row + (str(empty) if empty else ""))
        fen = "/".join(rows) + (" w" if white_to_move else " b") + " - - 0 1"
        if ref.ask("new " + fen) == "ok" and ref.ask("legal"):
            return fen


def material_of(fen):
    """The material of a pawnless FEN, stronger side first (by piece values), e.g. KQvKR,
    and whether white is that side."""
    value = {"Q": 9, "R": 5, "B": 3, "N": 3, "K": 0}
    order = "KQRBN"
    placement = fen.split()[0]
    w = sorted((c for c in placement if c.isupper()), key=order.index)
    b = sorted((c.upper() for c in placement if c.islower()), key=order.index)
    w_strong = sum(value[c] for c in w) >= sum(value[c] for c in b)
    strong, weak = (w, b) if w_strong else (b, w)
    return "".join(strong) + "v" + "".join(weak), w_strong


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
    ap.add_argument("--option1", action="append", default=[], metavar="NAME=VALUE")
    ap.add_argument("--option2", action="append", default=[], metavar="NAME=VALUE")
    ap.add_argument("--random-plies", type=int, default=4)
    ap.add_argument("--starts", help="file of start FENs, one a line")
    ap.add_argument("--random-starts", help="comma-separated pawnless materials, e.g. KQvKR,KRvKB")
    ap.add_argument("--openings", help="file of opening lines, moves in UCI form, one a line")
    ap.add_argument("--log-moves", action="store_true", help="print the moves of every game")
    ap.add_argument("--play-on", action="store_true",
                    help="a move that ends below zero on the clock is counted, not a loss on time")
    args = ap.parse_args()
    base_ms, inc_ms = (int(x) for x in args.tc.split("+"))
    ensure_chessjs()

    starts = None
    if args.starts:
        with open(args.starts) as f:
            starts = [l.strip() for l in f if l.strip() and not l.startswith("#")]
    elif args.random_starts:
        materials = args.random_starts.split(",")
        rng = random.Random(args.seed)
        ref = Referee()
        starts = [random_start(materials[i % len(materials)], rng, ref) for i in range((args.games + 1) // 2)]
        ref.close()
    lines = None
    if args.openings:
        with open(args.openings) as f:
            lines = [l.split() for l in f if l.strip()]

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
            fen = starts[(g // 2) % len(starts)] if starts else None
            opening = lines[(g // 2) % len(lines)] if lines else None
            try:
                res, reason, blame, plies = play_game(cmds, who, opts, args.seed * 100003 + g // 2, base_ms,
                                                      inc_ms, args.random_plies, stats, start_fen=fen,
                                                      opening=opening, play_on=args.play_on)
                culprit = who[blame] if blame >= 0 else ""
            except Exception as ex:  # engine failed to start: counts against it
                res, reason, culprit, plies = "*", f"error: {ex}", "?", 0
            e1_score = {"1-0": 1.0 if e1_white else 0.0, "0-1": 0.0 if e1_white else 1.0,
                        "1/2-1/2": 0.5}.get(res, 0.0)
            book = stats.get("book", [0, 0])
            e1_book = book[0] if e1_white else book[1]
            e2_book = book[1] if e1_white else book[0]
            opening = " ".join(stats.get("moves", [])[:8])
            # Per engine: E1's count first.
            per = {k: (v[0], v[1]) if e1_white else (v[1], v[0])
                   for k, v in stats.items() if k in ("unsearched", "tb", "overrun", "least")}
            unsearched, tb = per.get("unsearched", (0, 0)), per.get("tb", (0, 0))
            overrun, least = per.get("overrun", (0, 0)), per.get("least", (base_ms, base_ms))
            with lock:
                results.append((g, e1_white, res, reason, culprit, plies, e1_score, e1_book, e2_book, opening,
                                fen, unsearched, tb, overrun, least))
                print(f"game {g + 1:3d}: E1 {'white' if e1_white else 'black'} {res:8s} {reason}"
                      f"{' by ' + culprit if culprit else ''} ({plies} plies, book moves E1 {e1_book}"
                      f" E2 {e2_book}, unsearched E1 {unsearched[0]} E2 {unsearched[1]}"
                      f"{f', below zero E1 {overrun[0]} E2 {overrun[1]}' if overrun != (0, 0) else ''}) "
                      f"{'from ' + fen if fen else opening}", flush=True)
                if args.log_moves:
                    print(f"  moves with tablebase hits E1 {tb[0]} E2 {tb[1]}; moves: "
                          f"{' '.join(stats.get('moves', []))}", flush=True)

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
    print(f"book moves: E1 {sum(r[7] for r in results)}, E2 {sum(r[8] for r in results)}; "
          f"E1 {sum(r[7] for r in results) / max(len(results), 1):.1f} a game")
    e1_unsearched = sum(r[11][0] for r in results)
    print(f"unsearched moves: E1 {e1_unsearched}, E2 {sum(r[11][1] for r in results)}; "
          f"moves with tablebase hits: E1 {sum(r[12][0] for r in results)}, E2 {sum(r[12][1] for r in results)}")
    print(f"moves that ended with the clock below zero: E1 {sum(r[13][0] for r in results)} (in "
          f"{sum(1 for r in results if r[13][0])} games), E2 {sum(r[13][1] for r in results)} (in "
          f"{sum(1 for r in results if r[13][1])} games); least clock left after a move: "
          f"E1 {min((r[14][0] for r in results), default=base_ms)} ms, "
          f"E2 {min((r[14][1] for r in results), default=base_ms)} ms")
    if starts:
        # By material, from the stronger side's point of view, with E1 and with E2 playing it.
        table = {}
        for r in results:
            material, strong_white = material_of(r[10])
            strong_score = r[6] if r[1] == strong_white else 1.0 - r[6]
            row = table.setdefault(material, {True: [0, 0, 0], False: [0, 0, 0]})
            row[r[1] == strong_white][{1.0: 0, 0.5: 1, 0.0: 2}[strong_score]] += 1
        print("stronger side's +wins =draws -losses, with E1 playing it | with E2 playing it")
        for material in sorted(table):
            a, b = table[material][True], table[material][False]
            print(f"  {material:8s}  +{a[0]} ={a[1]} -{a[2]}  |  +{b[0]} ={b[1]} -{b[2]}")
    else:
        openings = {}
        for r in results:
            openings[r[9]] = openings.get(r[9], 0) + 1
        print(f"{len(openings)} different openings (first 8 plies) in {len(results)} games:")
        for o, n in sorted(openings.items(), key=lambda x: -x[1]):
            print(f"  {n:3d}  {o}")
    if not faults:
        print("no illegal move, crash, hang or time forfeit")
    e1_overruns = sum(r[13][0] for r in results)
    sys.exit(1 if e1_faults or e1_unsearched or e1_overruns else 0)


if __name__ == "__main__":
    main()
