#!/usr/bin/env bash
# Runs a Node benchmark of the real binary's web view under a private X server and session bus,
# with temporary XDG folders. Usage: bench/in_web_view.sh BUILD_DIR SCRIPT.mjs [arguments...]
set -euo pipefail
build=$(readlink -f "$1")
script=$2
shift 2
root=$(mktemp -d /tmp/velmora-web-view-bench.XXXXXX)
trap 'rm -rf "$root"' EXIT
export VELMORA_APP_BIN=$build/src/app/velmora VELMORA_E2E_ROOT=$root
export HOME=$root/home XDG_DATA_HOME=$root/data XDG_CONFIG_HOME=$root/config XDG_CACHE_HOME=$root/cache \
  XDG_STATE_HOME=$root/state XDG_RUNTIME_DIR=$root/run NO_AT_BRIDGE=1 GDK_BACKEND=x11 LIBGL_ALWAYS_SOFTWARE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The web view's console and the session's chatter go to a log, shown only when the run fails.
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- node "$script" "$@" 2>"$root/stderr.log" || {
  cat "$root/stderr.log" >&2
  exit 1
}
