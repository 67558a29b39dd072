#!/usr/bin/env bash
# Prints the print benchmark: the Print click to the job file in a private CUPS queue, beside
# one-thread libvips doing the same steps, with the web process's memory and the page's longest
# blocked stretch. Usage: bench/compose_bench.sh [build dir]   (RUNS, LARGE_RUNS: prints of each photo)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(readlink -f "${1:-build}")
cmake --build "$build" --target velmora compose_native >/dev/null
exec "$here/in_web_view.sh" "$build" "$here/compose_bench.mjs" "$build/bench/compose_native"
