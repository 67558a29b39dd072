#!/usr/bin/env bash
# Prints the print composition benchmark (the page's composition in the real web view beside the
# same steps done natively with libvips) and the image library's load times and memory.
# Usage: bench/compose_bench.sh [build dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(readlink -f "${1:-build}")
cmake --build "$build" --target velmora compose_native >/dev/null
root=$(mktemp -d /tmp/velmora-compose-bench.XXXXXX)
trap 'rm -rf "$root"' EXIT
export VELMORA_APP_BIN=$build/src/app/velmora VELMORA_E2E_ROOT=$root
export HOME=$root/home XDG_DATA_HOME=$root/data XDG_CONFIG_HOME=$root/config XDG_CACHE_HOME=$root/cache \
  XDG_STATE_HOME=$root/state XDG_RUNTIME_DIR=$root/run NO_AT_BRIDGE=1 GDK_BACKEND=x11 LIBGL_ALWAYS_SOFTWARE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The web view's console and the session's chatter go to a log, shown only when the run fails.
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- \
  node "$here/compose_bench.mjs" "$build/bench/compose_native" 2>"$root/stderr.log" || {
  cat "$root/stderr.log" >&2
  exit 1
}
