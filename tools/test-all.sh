#!/usr/bin/env bash
# Installs what is missing, builds all five programs and the sanitizer builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh"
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
# The reference program runs the full depths; the others a smaller suite.
ref=$(bash "$root/tools/build.sh" sse4 Release "" -DOLVAR_FULL_TESTS=ON | tail -1)
others=()
for v in popcnt64 plain64 popcnt32 plain32; do
    others+=("$(bash "$root/tools/build.sh" "$v" Release | tail -1)")
done
asan=$(bash "$root/tools/build.sh" plain64 Debug address,undefined | tail -1)
tsan=$(bash "$root/tools/build.sh" sse4 Debug thread | tail -1)
for d in "${others[@]}"; do run "$d" -LE slow; done
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run "$asan" -LE slow
TSAN_OPTIONS="suppressions=$root/tests/tsan.supp halt_on_error=1" run "$tsan" -L threads
run "$ref"
