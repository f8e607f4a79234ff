#!/usr/bin/env bash
# Thread scaling: time to a fixed depth and nodes per second with 1, 2, 4 and 8
# threads on bench/parallel.fen, as ratios to the first count, measured in one run.
# Usage: bench/parallel.sh [--short] [THREADS...]; --short: bench/parallel-short.fen,
# the same positions two plies shallower, for a quick look on a busy machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fen=bench/parallel.fen
if [ "${1:-}" = "--short" ]; then
    fen=bench/parallel-short.fen
    shift
fi
dir=$(bash "$root/tools/build.sh" sse4 Release | tail -1)
cd "$root"
"$dir/parallelBench" "$fen" "$@"
