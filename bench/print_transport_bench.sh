#!/usr/bin/env bash
# Prints the pixels' road of a print step by step in the real web view (bench/print_transport_bench.mjs).
# Usage: bench/print_transport_bench.sh [build dir]   (RUNS: runs of each step, 3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(readlink -f "${1:-build}")
cmake --build "$build" --target velmora >/dev/null
exec "$here/in_web_view.sh" "$build" "$here/print_transport_bench.mjs"
