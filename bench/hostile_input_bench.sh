#!/usr/bin/env bash
# Builds and runs the hostile-input benchmark: each input through its real entry point in a child
# process, with the answer, the time and the child's memory (at rest, its peak above that, what it
# kept) as a Markdown table; arguments choose cases by a part of their input's text. Not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_APP=OFF >/dev/null
cmake --build build-bench --target hostile_input_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build-bench/bench/hostile_input_bench "$work/run" "$@"
