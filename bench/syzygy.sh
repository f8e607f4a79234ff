#!/usr/bin/env bash
# Syzygy probe benchmark: builds the reference variant and prints WDL and DTZ probes per
# second on random positions of every table, and the resident memory after probing them.
#   bench/syzygy.sh [TABLE_PATH] [POSITIONS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
path=${1:-$root/../shared/data/syzygy}
count=${2:-200000}
dir=$(bash "$root/tools/build.sh" sse4 Release | tail -1)
"$dir/syzygyBench" "$path" "$count"
