#!/usr/bin/env bash
# Prints the working-day benchmark: bursts of phone uploads with photo lists after each, prints and
# large imports in one run of the real window, with the crashes, the memory at rest after each step
# and the peaks. Usage: bench/working_day_bench.sh [build dir]   (BURSTS, PHOTOS, LIST_SECONDS,
# PRINTS, LARGE=0). The phone button serves on the fixed port 9181, so the run has a network
# namespace of its own (as root, or through a user namespace).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(readlink -f "${1:-build}")
cmake --build "$build" --target velmora >/dev/null
exec "$here/../tests/common/own-network.sh" "$here/in_web_view.sh" "$build" "$here/working_day_bench.mjs"
