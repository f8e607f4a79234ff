#!/usr/bin/env bash
# Installs what is missing, builds the reference program olvar64-sse4 and starts it.
# Everything but the engine's own output goes to standard error, so a GUI can run this too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh" >&2
bash "$root/tools/build.sh" sse4 Release >&2
exec "$root/build/sse4-Release/olvar64-sse4" "$@"
