#!/usr/bin/env bash
# Perft speed of the reference build: the start position to depth 6 (119060324 leaves).
# Usage: bench/perft.sh [DEPTH] [FEN]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
depth=${1:-6}
fen=${2:-"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"}
dir=$(bash "$root/tools/build.sh" sse4 Release | tail -1)
"$dir/perft" "$fen" "$depth"
