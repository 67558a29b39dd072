#!/usr/bin/env bash
# Inside the private display: a window manager, then the tests one file at a time.
set -uo pipefail
openbox --sm-disable >"$VELMORA_E2E_ROOT/openbox.log" 2>&1 &
wm=$!
# The window tests need the window manager: wait for it to announce itself, however busy the machine.
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
deadline=$((SECONDS + 120))
until wm_up; do
  if ! kill -0 "$wm" 2>/dev/null || ((SECONDS > deadline)); then
    echo "in-display.sh: the window manager (openbox) did not start; its log:" >&2
    cat "$VELMORA_E2E_ROOT/openbox.log" >&2
    kill "$wm" 2>/dev/null
    exit 1
  fi
  sleep 0.1
done
# One file at a time, each timed, so that a slow file shows; at the end the times and the failures.
# A file's limit: the slowest file took 111 to 153 s pinned to two cores of a busy machine, so 600 s
# leaves it four times that.
status=0
times=()
failed=()
for file in "$@"; do
  started=$SECONDS
  node --test --test-timeout=600000 "$file" || { status=1; failed+=("$file"); }
  times+=("$(printf '%5d s  %s' $((SECONDS - started)) "$file")")
done
echo "End-to-end files:"
printf '  %s\n' "${times[@]}"
# Every step that needed another try, by file: a passing run may still show where it was slow.
if [[ -s $VELMORA_E2E_ROOT/retries.txt ]]; then
  echo "Steps that needed another try (e2e retry):"
  sed 's/^/  /' "$VELMORA_E2E_ROOT/retries.txt"
else
  echo "No step needed another try."
fi
((status == 0)) || echo "Failed: ${failed[*]}"
# Runs side by side add their lines to one report for the whole test run (appends of a line each).
if [[ -n ${VELMORA_E2E_REPORT:-} ]]; then
  printf '%s\n' "${times[@]}" >>"$VELMORA_E2E_REPORT"
  if [[ -s $VELMORA_E2E_ROOT/retries.txt ]]; then sed 's/^/         e2e retry: /' "$VELMORA_E2E_ROOT/retries.txt" >>"$VELMORA_E2E_REPORT"; fi
fi
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $status
