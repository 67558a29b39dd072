#!/usr/bin/env bash
# Prints the late replies benchmark: bench/late_reply_bench.sh [build dir]  (ROUNDS=4).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/in_web_view.sh" "${1:-build}" "$here/late_reply_bench.mjs"
