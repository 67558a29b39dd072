#!/usr/bin/env bash
# Runs the print-job benchmark against a private CUPS scheduler (started and stopped here): the
# speed of a Letter page at 600 dpi, sent as the rows of its photo's area, beside decoding that page
# plus one bare colour transform, run by run; then the memory a 20 x 30 inch page at 600 dpi takes,
# in a process of its own. To time the two as separate processes against each other, run
# `print_job_bench make-speed DIR` once, then `print_job_bench job DIR QUEUE` (with CUPS_SERVER set
# as here) against `print_job_bench limit DIR`.
# Usage: bench/print_job_bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
root=$(mktemp -d /tmp/velmora-bench-cups.XXXXXX)
trap 'tests/printing/cupsd_fixture.sh stop "$root"; rm -rf "$root"' EXIT
cmake --build "$build" --target print_job_bench >/dev/null
tests/printing/cupsd_fixture.sh start "$root" >/dev/null
export CUPS_SERVER=$root/cups.sock
"$build/bench/print_job_bench" speed PhotoSink
echo
"$build/bench/print_job_bench" make-page "$root/page-20x30.jpg"
"$build/bench/print_job_bench" memory "$root/page-20x30.jpg" PhotoSink
