#!/usr/bin/env bash
# Fails when a C++ source differs from what clang-format makes of it (.clang-format at the top).
# The generated sources are left as their generators write them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fmt=$(command -v clang-format-14 || command -v clang-format)
git ls-files '*.cpp' '*.hpp' | grep -v -x -E 'src/bookLines.cpp|src/endGameTables.cpp' |
    xargs "$fmt" --dry-run --Werror
echo "formatting: ok"
