#!/usr/bin/env bash
# Prints the print composition benchmark (the page's composition in the real web view beside the
# same steps done natively with libvips) and the image library's load times and memory.
# Usage: bench/compose_bench.sh [build dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(readlink -f "${1:-build}")
cmake --build "$build" --target velmora compose_native >/dev/null
exec "$here/in_web_view.sh" "$build" "$here/compose_bench.mjs" "$build/bench/compose_native"
