#!/usr/bin/env bash
# Search benchmark of the reference build: the positions of bench/search.fen, each
# searched to its fixed depth on one thread. The node total is the search's
# behavioural signature (committed in bench/search.signature, checked by the test
# SearchSignature); nps is for speed only (same machine, best of several runs).
# Usage: bench/search.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(bash "$root/tools/build.sh" sse4 Release | tail -1)
runs=${1:-3}
best=0
for ((r = 1; r <= runs; r++)); do
    out=$("$dir/searchBench" "$root/bench/search.fen")
    [ "$r" = 1 ] && echo "$out" | head -n -3
    nodes=$(echo "$out" | awk '/^nodes/ {print $2}')
    nps=$(echo "$out" | awk '/^nps/ {print $2}')
    echo "run $r: nodes $nodes nps $nps"
    (( nps > best )) && best=$nps
done
echo "signature $nodes, best nps $best"
expected=$(grep -E '^[0-9]+$' "$root/bench/search.signature" | head -1)
[ "$nodes" = "$expected" ] || echo "signature differs from bench/search.signature ($expected)"
