#!/usr/bin/env bash
# Installs what is missing, builds the reference program olvar64-sse4 and starts it.
# A new build directory is configured for the program alone (no tests, no tools, no
# googletest); in one that tools/build.sh made, only the program is brought up to date.
# Everything but the engine's own output goes to standard error, so a GUI can run this too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build/sse4-Release"
bash "$root/tools/install-deps.sh" >&2
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOLVAR_VARIANT=sse4 \
          -DOLVAR_BUILD_TESTS=OFF -DOLVAR_BUILD_TOOLS=OFF >&2
fi
cmake --build "$dir" -j "$(nproc)" --target olvar64-sse4 >&2
exec "$dir/olvar64-sse4" "$@"
