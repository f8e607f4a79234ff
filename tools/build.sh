#!/usr/bin/env bash
# Configures and builds one variant with its tests and tools:
#   tools/build.sh VARIANT BUILD_TYPE [SANITIZE] [extra cmake args...]
# The build directory is build/VARIANT-BUILD_TYPE[-SANITIZE]. Extra arguments come last and win
# (-DOLVAR_BUILD_TESTS=OFF -DOLVAR_BUILD_TOOLS=OFF builds the program alone).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
variant=$1; type=$2; san=${3:-}; shift $(( $# < 3 ? $# : 3 ))
dir="$root/build/$variant-$type${san:+-${san//,/-}}"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DOLVAR_VARIANT="$variant" \
      -DOLVAR_SANITIZE="$san" -DOLVAR_BUILD_TESTS=ON -DOLVAR_BUILD_TOOLS=ON "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
echo "$dir"
