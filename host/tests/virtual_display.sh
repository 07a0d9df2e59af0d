#!/usr/bin/env bash
# Runs a command on a virtual display of its own:
#   virtual_display.sh WIDTHxHEIGHTxDEPTH COMMAND [ARG...]
# Xvfb picks a free display number itself and writes it once it accepts connections
# (-displayfd), so two of these can start at the same moment and the command never starts before
# its display is there. Starting Xvfb is the fragile part on a loaded machine: a start that fails
# is tried again (three attempts), and each repeat is logged on standard error and, when the test
# command keeps one, in its list of retries (VEXMOOR_RETRY_LOG). The command itself runs once; its
# exit status is this script's.
set -uo pipefail
screen=$1; shift
what="host test start-up: the virtual display for $(basename "$1")"

tmp=$(mktemp -d /tmp/vexmoor-display-XXXXXX)
xvfb=
child=
cleanup() {
  if [ -n "$child" ]; then kill "$child" 2>/dev/null; wait "$child" 2>/dev/null; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# start_display: 0 with $display set once Xvfb reported its number; 1 with $reason otherwise.
start_display() {
  : >"$tmp/number"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$tmp/number" >"$tmp/xvfb.log" 2>&1 &
  xvfb=$!
  local end=$((SECONDS + 30))
  while [ $SECONDS -lt $end ]; do
    if grep -q '^[0-9]\+$' "$tmp/number"; then
      display=:$(head -n1 "$tmp/number")
      return 0
    fi
    if ! kill -0 "$xvfb" 2>/dev/null; then
      wait "$xvfb" 2>/dev/null
      xvfb=
      reason="Xvfb ended at start: $(tail -n 3 "$tmp/xvfb.log" | tr -s '\n' ' ' | sed 's/ $//')"
      return 1
    fi
    sleep 0.05
  done
  kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null
  xvfb=
  reason="Xvfb reported no display within 30 s"
  return 1
}

command -v Xvfb >/dev/null || { echo "virtual_display.sh: Xvfb is not installed (package xvfb)" >&2; exit 1; }
display=
for attempt in 1 2 3; do
  if start_display; then break; fi
  if [ "$attempt" -eq 3 ]; then
    echo "virtual_display.sh: $what did not start in three attempts: $reason" >&2
    exit 1
  fi
  echo "virtual_display.sh: $what did not start ($reason); starting it again" >&2
  if [ -n "${VEXMOOR_RETRY_LOG:-}" ]; then
    echo "$what: repeated after: $reason" >>"$VEXMOOR_RETRY_LOG" 2>/dev/null || true
  fi
done

DISPLAY=$display "$@" &
child=$!
wait "$child"
rc=$?
child=
exit "$rc"
