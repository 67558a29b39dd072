#!/usr/bin/env bash
# Prints the phone burst benchmark: bench/upload_burst_bench.sh [build dir]  (PHOTOS=1000 by
# default). The phone button serves on the fixed port 9181, so the run has a network namespace of
# its own (as root, or through a user namespace).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../tests/common/own-network.sh" "$here/in_web_view.sh" "${1:-build}" "$here/upload_burst_bench.mjs"
