#!/usr/bin/env bash
# Prints the photo list memory benchmark: bench/photo_list_memory_bench.sh [build dir]
# (PHOTOS=1000 LISTING=120 SAMPLE_S=10 QUIET_S=0 CALL=list by default; OUTPUT=FILE keeps the
# program's output; LIBRARY=DIR keeps the filled library for the next run).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/in_web_view.sh" "${1:-build}" "$here/photo_list_memory_bench.mjs"
