#!/usr/bin/env bash
# Runs the end-to-end tests of the real binary: a private X server (Xvfb) with a window manager
# (openbox), a private session bus, temporary XDG folders, and a test handler for web addresses.
# Usage: run.sh <velmora binary> [test files...]
#
# Every run has a network namespace of its own (tests/common/own-network.sh), where headless browsers
# think themselves online: the application serves phone uploads on the fixed port 9181, so two runs
# on one machine, or two files side by side, would otherwise meet. Where no namespace can be made,
# it says so and runs on the machine's own network.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [[ ${VELMORA_E2E_NETWORK_MADE:-} != yes ]]; then
  VELMORA_E2E_NETWORK_MADE=yes exec "$here/../common/own-network.sh" "$0" "$@"
fi
unset VELMORA_E2E_NETWORK_MADE
if [[ $VELMORA_NETWORK == shared ]]; then
  echo "run.sh: port 9181 must be free and no other run may be going on" >&2
fi

export VELMORA_APP_BIN=$(readlink -f "$1")
shift

root=$(mktemp -d /tmp/velmora-e2e.XXXXXX)
trap 'rm -rf "$root"' EXIT
export VELMORA_E2E_ROOT=$root
export HOME=$root/home XDG_DATA_HOME=$root/data XDG_CONFIG_HOME=$root/config XDG_CACHE_HOME=$root/cache \
  XDG_STATE_HOME=$root/state XDG_RUNTIME_DIR=$root/run XDG_DATA_DIRS=$root/data:/usr/share
mkdir -p "$HOME" "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11 LIBGL_ALWAYS_SOFTWARE=1

# The "browser" of this desktop writes each address it is asked to open to a file.
cat > "$root/record-url" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$1" >> "$root/opened-urls.txt"
SCRIPT
chmod +x "$root/record-url"
cat > "$XDG_DATA_HOME/applications/velmora-test-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Test browser
Exec=$root/record-url %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
DESKTOP
cat > "$XDG_CONFIG_HOME/mimeapps.list" <<MIME
[Default Applications]
x-scheme-handler/http=velmora-test-browser.desktop
x-scheme-handler/https=velmora-test-browser.desktop
MIME

cd "$here"
if (($# == 0)); then set -- *.test.mjs; fi
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- "$here/in-display.sh" "$@"
