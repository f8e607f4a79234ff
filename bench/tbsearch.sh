#!/usr/bin/env bash
# Search speed with and without tablebases: a set of endgame positions of three to five
# men searched to a fixed depth, without tables, with the Syzygy files, and with the
# Syzygy and Gaviota files; then the pawnless ones of at most four men with a time
# limit and no files, with the tables the engine generates and without them.
#   bench/tbsearch.sh [GAVIOTA_DIR SYZYGY_DIR [DEPTH [SECONDS]]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(bash "$root/tools/build.sh" sse4 Release | tail -1)
if [ $# -eq 0 ]; then
    set -- "$root/../shared/data/gaviota" "$root/../shared/data/syzygy"
fi
"$build/tbSearchBench" "$@"
