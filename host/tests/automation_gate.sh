#!/usr/bin/env bash
# WebKit's automation port opens only with --automation, and only on a loopback address.
# - Without --automation, even with WEBKIT_INSPECTOR_SERVER set (as WebKitWebDriver sets it), the
#   program shows its window and listens on nothing.
# - With --automation it says so on standard error and the port opens (which shows that this
#   check can see an open port).
# - With --automation and an address other than a loopback one, it refuses to start and says why.
# Every probe waits for a positive sign (the window, the start line, the end of the program) and
# fails when the program died instead or nothing happened in time. Run on a virtual display
# (virtual_display.sh).
#   automation_gate.sh VEXMOOR_BINARY
set -uo pipefail
host=$1
command -v xdotool >/dev/null || { echo "skip: xdotool is not installed"; exit 77; }
tmp=$(mktemp -d /tmp/vexmoor-automation-XXXXXX)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
DEADLINE=90  # seconds: room for a loaded machine, never waited out when things work

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
alive() { kill -0 "$pid" 2>/dev/null; }
window_shown() { xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; }
said() { grep -qF -- "$1" "$tmp/err"; }
ended() { ! alive; }

# start SERVER_ADDRESS HTTP_SERVER_ADDRESS [OPTION...]
start() {
  local server=$1 http=$2; shift 2
  : >"$tmp/err"
  XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache WEBKIT_INSPECTOR_SERVER=$server \
    WEBKIT_INSPECTOR_HTTP_SERVER=$http "$host" "$@" >/dev/null 2>"$tmp/err" &
  pid=$!
}
stop() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=; }

# until CONDITION...: 0 once it holds, 1 when the program ended first, 2 after the deadline.
until_() {
  local end=$((SECONDS + DEADLINE))
  while [ $SECONDS -lt $end ]; do
    "$@" && return 0
    alive || { "$@" && return 0; return 1; }
    sleep 0.1
  done
  return 2
}

failures=0
fail() { echo "FAIL: $*"; echo "--- standard error:"; cat "$tmp/err"; echo "---"; failures=1; }
why() { case $1 in 1) echo "the program ended first";; 2) echo "nothing within ${DEADLINE} s";; esac; }

# Without --automation: the window shows, the port stays closed, the program stays up.
port=$(free_port)
start "127.0.0.1:$port" ""
until_ window_shown; rc=$?
if [ $rc -ne 0 ]; then fail "without --automation, no window: $(why $rc)"
elif listening "$port"; then fail "without --automation the inspector port is open"
elif ! alive; then fail "without --automation the program ended after showing its window"
elif said "automation is on"; then fail "without --automation the program says automation is on"
else echo "ok: without --automation the window shows and nothing listens"; fi
stop

# With --automation on a loopback address: it says so, then the port opens.
port=$(free_port)
start "127.0.0.1:$port" "" --automation
until_ said "automation is on"; rc=$?
if [ $rc -ne 0 ]; then fail "with --automation, no notice on standard error: $(why $rc)"
elif ! said "listening on 127.0.0.1:$port"; then fail "the notice does not name the address"
else
  until_ listening "$port"; rc=$?
  if [ $rc -ne 0 ]; then fail "with --automation the port did not open: $(why $rc)"
  else echo "ok: with --automation the program says so and the port opens"; fi
fi
stop

# With --automation on another address: refused at start, with the reason.
port=$(free_port)
for addresses in "0.0.0.0:$port|" "127.0.0.1:$port|0.0.0.0:$((port + 1))"; do
  server=${addresses%%|*} http=${addresses#*|}
  start "$server" "$http" --automation
  until_ ended; rc=$?
  [ $rc -eq 0 ] || kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null; status=$?
  bad=$([ -n "$http" ] && echo "WEBKIT_INSPECTOR_HTTP_SERVER=$http" || echo "WEBKIT_INSPECTOR_SERVER=$server")
  if [ $rc -ne 0 ]; then fail "with --automation and $bad the program did not stop: $(why $rc)"
  elif [ "$status" -ne 1 ]; then fail "with --automation and $bad the exit status is $status, not 1"
  elif ! said "$bad is not a loopback address"; then fail "with --automation and $bad the reason is not given"
  else echo "ok: with --automation, $bad is refused"; fi
  pid=
done
exit $failures
