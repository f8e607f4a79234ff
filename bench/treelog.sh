#!/usr/bin/env bash
# Forward-pointer pass of the search-tree browser: speed in MB/s and peak resident memory,
# on a generated log of about 10 million records (220 MB) in the temporary directory,
# deleted afterwards.
# Usage: bench/treelog.sh [RECORDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
records=${1:-10000000}
dir=$(bash "$root/tools/build.sh" sse4 Release | tail -1)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/olvar-treelog-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
"$dir/treeLogBench" gen "$tmp/log" "$records"
"$dir/treeLogBench" pass "$tmp/log.0"
