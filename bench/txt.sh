#!/usr/bin/env bash
# Console game benchmark of the reference build: the test-suite runner over the
# 24 Bratko-Kopec positions (bk.epd) at TIME_MS a position, then "perft" from the
# console in the start position. Prints every result line, found/tested and the
# perft speed (same machine, one thread).
# Usage: bench/txt.sh [TIME_MS] [PERFT_DEPTH]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ms=${1:-1000}
depth=${2:-6}
suite="$root/../shared/data/bk.epd"
dir=$(bash "$root/tools/build.sh" sse4 Release | tail -1)
prog="$dir/olvar64-sse4"

# Result lines: line number, best move, score, 1 when correct, found/tested, ...
results=$(printf 'testsuite %s %s\n' "$suite" "$ms" | "$prog" txt | sed 's/^Enter move ([a-z]*)://' |
          grep -E '^[ 0-9]{2}[0-9] .{6} [ 0-9-]{5}[0-9] [01] [ 0-9]{2}[0-9]/[ 0-9]{2}[0-9] ')
echo "$results"
echo "$results" | tail -1 | awk -v ms="$ms" '{ t = substr($0, 21, 7); gsub(/ /, "", t); print "found/tested " t " at " ms " ms a position" }'

line=$(printf 'perft %s\n' "$depth" | "$prog" txt | sed 's/^Enter move ([a-z]*)://' | grep '^perft(')
echo "$line"
echo "$line" | sed -E 's/perft\(([0-9]+)\) = ([0-9]+), t=([0-9.]+)s/\2 \3/' |
    awk '{ printf "perft nps %d\n", ($2 > 0 ? $1 / $2 : 0) }'
