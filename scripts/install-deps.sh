#!/usr/bin/env bash
# Installs what building, running and testing Velmora needs on Debian 12: the Debian packages
# (only when one is missing) and the npm packages of the user interface and the end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  g++ cmake ninja-build pkg-config clang-format clang-tidy ccache lld
  # the fuzzing and ThreadSanitizer builds
  clang libclang-rt-dev
  # libraries
  libwebkit2gtk-4.1-dev libgtk-3-dev libsqlite3-dev libvips-dev liblcms2-dev libcups2-dev libcairo2-dev
  libqrcodegencpp-dev libspng-dev zlib1g-dev nlohmann-json3-dev uuid-dev libhowardhinnant-date-dev
  libboost1.81-dev libbrotli-dev brotli libjpeg62-turbo-dev
  # printing: a private CUPS scheduler with PDF queues for the tests, and the tools that read its output
  cups-daemon cups-client cups-filters poppler-utils
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libvips-tools imagemagick sqlite3
  webkit2gtk-driver xvfb xauth openbox xdotool x11-utils dbus dbus-x11 desktop-file-utils iproute2
  chromium zbar-tools
)
# Node.js may come from elsewhere than Debian; Debian's own is enough when there is none.
command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# From npm's cache wherever it holds a package: a registry that answers slowly is then asked only for
# what the cache lacks, instead of holding the run for minutes on one tarball.
for dir in ui ui/lint tests/e2e tests/http_server/page; do
  if [[ -f $dir/package-lock.json ]]; then
    if [[ ! -d $dir/node_modules ]] || [[ $dir/package-lock.json -nt $dir/node_modules/.package-lock.json ]]; then
      (cd "$dir" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error)
    fi
  fi
done
