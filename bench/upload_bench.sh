#!/usr/bin/env bash
# Builds and runs the upload throughput benchmark (optimised build) and prints its comparison.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_APP=OFF >/dev/null
cmake --build build-bench --target upload_throughput >/dev/null
build-bench/bench/upload_throughput
