#!/usr/bin/env bash
# Prints the editor's benchmark: a slider's movement in the adjustments dialog to its preview, and
# a crop applied to the canvas drawn, in the real web view. SLIDES and CROPS set the run counts.
# Usage: bench/editing_bench.sh [build dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(readlink -f "${1:-build}")
cmake --build "$build" --target velmora >/dev/null
exec "$here/in_web_view.sh" "$build" "$here/editing_bench.mjs"
