#!/usr/bin/env bash
# Installs on Debian 12, only when missing, what a build needs. Run as root.
#   tools/install-deps.sh         what the program alone needs (tools/run-engine.sh)
#   tools/install-deps.sh tests   also what the tests, the tools and the 32-bit builds need
#                                 (tools/test-all.sh)
set -euo pipefail
case "${1:-}" in
"") tests=0 ;;
tests) tests=1 ;;
*)
    echo "usage: $0 [tests]" >&2
    exit 2
    ;;
esac
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
want() { for p in "$@"; do have "$p" || need+=("$p"); done; }
want g++ cmake ninja-build liblzma-dev
if [ $tests = 1 ]; then
    # gnuchess-book: a real Polyglot book for the tests; polyglot: an independent reader of it;
    # tmux: the tests that type at the console programs in a terminal; clang-format-14: the
    # formatting check; python3: the benchmark and match scripts.
    want googletest g++-multilib python3 gnuchess-book polyglot tmux clang-format-14
    # node and npm run chess.js, the independent rules referee of the game tests.
    command -v npm >/dev/null || need+=(nodejs npm)
    # The 32-bit programs link against the i386 liblzma.
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
        need+=(liblzma-dev:i386)
    else
        want liblzma-dev:i386
    fi
fi
if [ ${#need[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${need[@]}"
fi
