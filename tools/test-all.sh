#!/usr/bin/env bash
# Installs what is missing, builds all five programs and the sanitizer builds, and runs every test.
# Every build treats compiler warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh" tests
bash "$root/tools/check-format.sh"
python3 "$root/tools/check-includes.py"
# chess.js judges the console game's rules in the tests (skipped when it cannot be had).
if [ ! -d "$root/bench/.node/node_modules/chess.js" ] && command -v npm >/dev/null; then
    npm install --silent --prefix "$root/bench/.node" chess.js@1.4.0 || echo "chess.js not installed"
fi
jobs=$(nproc)
run() {  # run DIR [ctest args...]
    local dir=$1; shift
    echo "=== tests in ${dir#$root/}"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@")
}
build() {  # build VARIANT BUILD_TYPE [SANITIZE] [cmake args...]; prints the build directory
    bash "$root/tools/build.sh" "$1" "$2" "${3:-}" -DOLVAR_WERROR=ON "${@:4}" | tail -1
}
# The reference program runs the full depths; the others a smaller suite.
ref=$(build sse4 Release "" -DOLVAR_FULL_TESTS=ON)
others=()
for v in popcnt64 plain64 popcnt32 plain32; do
    others+=("$(build "$v" Release)")
done
asan=$(build plain64 Debug address,undefined)
tsan=$(build sse4 Debug thread)
for d in "${others[@]}"; do run "$d" -LE slow; done
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run "$asan" -LE slow
TSAN_OPTIONS="suppressions=$root/tests/tsan.supp halt_on_error=1" run "$tsan" -L threads
run "$ref"
