#!/usr/bin/env python3
"""Checks the include rules of the engine sources under src/.

1. Every source belongs to one layer of LAYERS; a source may include sources of its
   own layer and of the layers before it, never of a later one.
2. Between components (a source and its header, with the groups of COMPONENT_OF)
   the include graph has no cycle, except within the sets of KNOWN_CYCLES.
Includes in <> count too when they name an engine source.

Usage: check-includes.py [SRC_DIR]   (default: src/ beside this script's folder)
Prints one line per broken rule and exits with 1 when there is any.
The README's layout section states the same rules in words.
"""
import fnmatch
import os
import re
import sys

# Lowest first. Patterns are paths relative to src/.
LAYERS = [
    ("base", ["util/*", "types.hpp", "engineName.hpp"]),
    ("options", ["parameters.*"]),
    ("board", ["bitBoard.*", "pieceTables.*", "position.*", "zobristKeys.inc", "moveGen.*", "side.hpp"]),
    ("text", ["textio.*"]),
    ("evaluation", ["evaluate.*", "endGame.*", "endGameTables.cpp"]),
    ("table generator", ["tbgen.*"]),
    ("transposition table", ["transpositionTable.*"]),
    ("tablebases", ["tbprobe.*", "tbprobeTables.cpp", "syzygy/*", "gtb/*"]),
    ("search", ["history.*", "killerTable.hpp", "numa.*", "treeLogger.*", "parallelStats.*",
                "parallel.*", "splitPoint.hpp", "search.*", "workerThread.*"]),
    ("front ends", ["book.*", "bookLines.cpp", "polyglotRandom.inc", "timeAllocation.*", "player.*",
                    "engineControl.*", "uciProtocol.*", "computerPlayer.*", "game.*", "tuiGame.*",
                    "main.cpp"]),
]

# Sources that form one component with another one (data files, split implementations).
COMPONENT_OF = {
    "zobristKeys.inc": "position",
    "endGameTables.cpp": "endGame",
    "tbprobeTables.cpp": "tbprobe",
    "syzygy/rtb-core.hpp": "syzygy/rtb",
    "syzygy/rtb-core-impl.cpp": "syzygy/rtb",
    "syzygy/rtb-probe.hpp": "syzygy/rtb",
    "syzygy/rtb-probe.cpp": "syzygy/rtb",
    "splitPoint.hpp": "parallel",  # its code is in parallel.cpp, beside the queue that orders it
    "bookLines.cpp": "book",
    "polyglotRandom.inc": "book",
}

# Cycles that remain. A cycle passes when its components are all in one of these sets;
# one that reaches any other component fails.
KNOWN_CYCLES = [
    # The parallel search: the search makes split points and reads the shared data,
    # split points copy the search's ply record, the shared data starts the workers,
    # and the workers search.
    {"search", "parallel", "workerThread"},
]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(rel):
    for index, (_, patterns) in enumerate(LAYERS):
        if any(fnmatch.fnmatchcase(rel, p) for p in patterns):
            return index
    return None


def component_of(rel):
    return COMPONENT_OF.get(rel, os.path.splitext(rel)[0])


def sources(src):
    found = []
    for folder, _, files in os.walk(src):
        for name in files:
            if name.endswith((".cpp", ".hpp", ".inc")):
                found.append(os.path.relpath(os.path.join(folder, name), src).replace(os.sep, "/"))
    return sorted(found)


def includes(src, rel):
    """(line number, quoted?, resolved source or None, written name) of each include."""
    result = []
    with open(os.path.join(src, rel), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quoted, name = m.group(1) == '"', m.group(2)
            resolved = None
            for base in ("", os.path.dirname(rel)):
                candidate = os.path.normpath(os.path.join(base, name)).replace(os.sep, "/")
                if os.path.isfile(os.path.join(src, candidate)):
                    resolved = candidate
                    break
            result.append((number, quoted, resolved, name))
    return result


def strongly_connected(graph):
    """Tarjan's algorithm; returns the parts with more than one member."""
    index, low, stack, on_stack, parts = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = set()
            while True:
                w = stack.pop()
                on_stack.discard(w)
                part.add(w)
                if w == v:
                    break
            if len(part) > 1:
                parts.append(part)

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return parts


def check(src):
    """The broken rules of the tree under src, one text per finding."""
    errors = []
    graph = {}
    for rel in sources(src):
        layer = layer_of(rel)
        if layer is None:
            errors.append(f"src/{rel}: in no layer (add it to tools/check-includes.py and the README)")
            continue
        graph.setdefault(component_of(rel), set())
        for number, quoted, target, name in includes(src, rel):
            if target is None:
                if quoted:
                    errors.append(f"src/{rel}:{number}: includes \"{name}\", which is no engine source")
                continue
            target_layer = layer_of(target)
            if target_layer is not None and target_layer > layer:
                errors.append(f"src/{rel}:{number}: includes {target}: layer '{LAYERS[layer][0]}' "
                              f"may not include layer '{LAYERS[target_layer][0]}'")
            a, b = component_of(rel), component_of(target)
            if a != b:
                graph[a].add(b)
    for part in strongly_connected(graph):
        if not any(part <= known for known in KNOWN_CYCLES):
            errors.append("include cycle between components: " + ", ".join(sorted(part)))
    return errors


def main(argv):
    src = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    errors = check(os.path.normpath(src))
    for e in errors:
        print(e)
    if errors:
        return 1
    print("includes: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
