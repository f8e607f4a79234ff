#!/usr/bin/env bash
# Generation time of the on-the-fly endgame tables: every pawnless material of
# four men (or the ones given), best of three runs each, one thread.
#   bench/tbgen.sh [MATERIAL...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(bash "$root/tools/build.sh" sse4 Release | tail -1)
"$build/tbgenBench" "$@"
