#!/usr/bin/env bash
# Imports the given pictures one after another in the real program (all at once with TOGETHER=1)
# and prints the answer, the time and the memory of the program with its web processes: at rest,
# peak, after. Usage: [TOGETHER=1] bench/large_photo_bench.sh BUILD_DIR PICTURE...
# (bench/hostile_input_bench.sh makes large ones; the pictures stay where they are). Not a test.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
shift
pictures=()
for picture in "$@"; do pictures+=("$(readlink -f "$picture")"); done
exec "$here/in_web_view.sh" "$build" "$here/large_photo_bench.mjs" "${pictures[@]}"
