#!/usr/bin/env bash
# Builds and runs the photo store benchmark: storing a 24-megapixel JPEG against vipsthumbnail and
# ImageMagick, and listing 10,000 photos. Not a test; CI does not run it.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in /usr/bin/vipsthumbnail /usr/bin/convert-im6.q16; do
  [[ -x $tool ]] || { echo "missing $tool (packages libvips-tools, imagemagick)" >&2; exit 1; }
done
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_APP=OFF >/dev/null
cmake --build build-bench --target photo_store_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build-bench/bench/photo_store_bench "$work/run"
