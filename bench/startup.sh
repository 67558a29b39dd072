#!/usr/bin/env bash
# Prints the start-up benchmark: bench/startup.sh [build dir]
set -euo pipefail
build=$(readlink -f "${1:-build}")
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- \
  python3 "$(dirname "$0")/startup.py" "$build/src/app/velmora" "$build/bench/bare_webview"
