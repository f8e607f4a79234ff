#!/usr/bin/env bash
# Installs what is missing, builds the reference program olvar64-sse4 and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh" >&2
dir=$(bash "$root/tools/build.sh" sse4 Release | tail -1)
if [ -x "$dir/olvar64-sse4" ]; then
    exec "$dir/olvar64-sse4" "$@"
fi
echo "olvar64-sse4 is not built yet (the UCI front end has not landed); library and tests are in $dir" >&2
