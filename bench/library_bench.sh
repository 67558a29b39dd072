#!/usr/bin/env bash
# Prints the library benchmark: bench/library_bench.sh [build dir]  (PHOTOS=5000 RUNS=3 by default;
# PHOTO_SIZE=3000x2000 the stored photos' size). With BENCH_LIBRARY=DIR the application's data
# folder is DIR and stays after the run, so that the next run finds the library filled (filling
# 5,000 photos takes minutes; FILL_ONLY=1 only fills it); the photos' rows name their files there.
# CONSOLE_LOG=FILE keeps the application's console.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(readlink -f "${1:-build}")
export VELMORA_APP_BIN=$build/src/app/velmora
root=$(mktemp -d /tmp/velmora-library-bench.XXXXXX)
trap 'rm -rf "$root"' EXIT
data=${BENCH_LIBRARY:-$root/data}
mkdir -p "$data" && data=$(readlink -f "$data")
export VELMORA_E2E_ROOT=$root HOME=$root/home XDG_DATA_HOME=$data XDG_CONFIG_HOME=$root/config \
  XDG_CACHE_HOME=$root/cache XDG_STATE_HOME=$root/state XDG_RUNTIME_DIR=$root/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11 LIBGL_ALWAYS_SOFTWARE=1
# The application's console goes to a log, shown only when the benchmark fails (and kept in the
# file CONSOLE_LOG names, if any).
status=0
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- node "$here/library_bench.mjs" 2>"$root/stderr.log" || status=$?
if [[ -n ${CONSOLE_LOG:-} ]]; then cp "$root/stderr.log" "$CONSOLE_LOG"; fi
if ((status != 0)); then tail -40 "$root/stderr.log" >&2; exit "$status"; fi
