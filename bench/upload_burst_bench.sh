#!/usr/bin/env bash
# Prints the phone burst benchmark: bench/upload_burst_bench.sh [build dir]  (PHOTOS=1000 by
# default). The phone button serves on the fixed port 9181, so the run has a network namespace of
# its own (as root, or through a user namespace), where only loopback is up.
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
exec "$here/in_web_view.sh" "${1:-build}" "$here/upload_burst_bench.mjs"
