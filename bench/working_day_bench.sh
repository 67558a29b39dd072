#!/usr/bin/env bash
# Prints the working-day benchmark: bursts of phone uploads with photo lists after each, prints and
# large imports in one run of the real window, with the crashes, the memory at rest after each step
# and the peaks. Usage: bench/working_day_bench.sh [build dir]   (BURSTS, PHOTOS, LIST_SECONDS,
# PRINTS, LARGE=0). The phone button serves on the fixed port 9181, so the run has a network
# namespace of its own (as root, or through a user namespace), where only loopback is up.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ ${VELMORA_BENCH_NETWORK:-} != own ]]; then
  export VELMORA_BENCH_NETWORK=own
  if unshare --net true 2>/dev/null; then
    exec unshare --net "$0" "$@"
  fi
  exec unshare --map-root-user --net "$0" "$@"
fi
ip link set lo up
build=$(readlink -f "${1:-build}")
cmake --build "$build" --target velmora >/dev/null
exec "$here/in_web_view.sh" "$build" "$here/working_day_bench.mjs"
