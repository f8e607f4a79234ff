#!/usr/bin/env bash
# Installs what a build and the tests need on Debian 12, only when missing. Run as root.
set -euo pipefail
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# gnuchess-book: a real Polyglot book for the tests; polyglot: an independent reader of it;
# tmux: the tests that type at the console programs in a terminal; clang-format-14: the
# formatting check.
for p in g++ cmake ninja-build googletest liblzma-dev g++-multilib python3 gnuchess-book polyglot tmux \
         clang-format-14; do
    have "$p" || need+=("$p")
done
# node and npm run chess.js, the independent rules referee of the game tests.
command -v npm >/dev/null || need+=(nodejs npm)
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    need+=(liblzma-dev:i386)
elif ! have liblzma-dev:i386; then
    need+=(liblzma-dev:i386)
fi
if [ ${#need[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${need[@]}"
fi
