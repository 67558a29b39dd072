#!/usr/bin/env bash
# Runs the print-job benchmark against a private CUPS scheduler (started and stopped here) and
# prints the split of the job and its comparison with the bare colour transform.
# Usage: bench/print_job_bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
root=$(mktemp -d /tmp/velmora-bench-cups.XXXXXX)
trap 'tests/printing/cupsd_fixture.sh stop "$root"; rm -rf "$root"' EXIT
cmake --build "$build" --target print_job_bench >/dev/null
tests/printing/cupsd_fixture.sh start "$root" >/dev/null
CUPS_SERVER=$root/cups.sock "$build/bench/print_job_bench" PhotoSink
