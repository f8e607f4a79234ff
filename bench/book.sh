#!/usr/bin/env bash
# Opening-book benchmark of the reference build: lookups per second in a Polyglot book
# file (the file is opened and searched on every lookup), against the built-in map, and
# the time the built-in book takes to build, once per process (best of RUNS processes).
# Usage: bench/book.sh [BOOK_FILE] [RUNS]     (default: the book of gnuchess-book)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(bash "$root/tools/build.sh" sse4 Release | tail -1)
book=${1:-/usr/share/games/gnuchess/book.bin}
runs=${2:-5}
[ -r "$book" ] || { echo "cannot read $book (Debian package gnuchess-book)" >&2; exit 1; }
echo "== lookups ($book)"
"$dir/bookBench" "$book" 20
echo "== building the built-in book, $runs fresh processes"
for ((r = 1; r <= runs; r++)); do
    "$dir/bookBench" BUILD
done | tee /dev/stderr | awk '/^first lookup/ {ms = $4; if (best == "" || ms < best) best = ms} END {print "best build " best " ms"}'
