#!/usr/bin/env bash
# Evaluation speed of the reference build, with and without the caches, and the memory
# of one thread's evaluation tables. Usage: bench/eval.sh [GAMES] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(bash "$root/tools/build.sh" sse4 Release | tail -1)
"$dir/evalBench" "${1:-200}" "${2:-5}"
