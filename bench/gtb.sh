#!/usr/bin/env bash
# Gaviota probe speed: probes per second, cold (nearly every probe decodes a block) and warm
# (every block cached), with 1 and 8 threads, on the 3-man tables of the shared data.
#   bench/gtb.sh [TABLE_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/../shared/data/gaviota}
build=$(bash "$root/tools/build.sh" sse4 Release | tail -1)
for mode in cold warm; do
    for threads in 1 8; do
        "$build/gtbBench" "$dir" "$mode" "$threads"
    done
done
