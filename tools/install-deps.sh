#!/usr/bin/env bash
# Installs what a build and the tests need on Debian 12, only when missing. Run as root.
set -euo pipefail
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# gnuchess-book: a real Polyglot book for the tests; polyglot: an independent reader of it.
for p in g++ cmake ninja-build googletest liblzma-dev g++-multilib python3 gnuchess-book polyglot tmux; do
    have "$p" || need+=("$p")
done
# tmux: the tests that type at the console programs in a terminal.
have tmux || need+=(tmux)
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
