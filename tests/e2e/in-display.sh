#!/usr/bin/env bash
# Inside the private display: a window manager, then the tests one file at a time.
set -uo pipefail
openbox --sm-disable >"$VELMORA_E2E_ROOT/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 1 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
node --test --test-concurrency=1 --test-timeout=480000 "$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $status
