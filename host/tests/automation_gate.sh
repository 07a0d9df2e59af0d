#!/usr/bin/env bash
# WebKit's automation port opens only with --automation: started without it, even with
# WEBKIT_INSPECTOR_SERVER set (as WebKitWebDriver sets it), the program listens on nothing;
# started with it, the port is open (which shows this check can see it).
# Run under xvfb-run.
#   automation_gate.sh VEXMOOR_BINARY
set -uo pipefail
host=$1
tmp=$(mktemp -d /tmp/vexmoor-automation-XXXXXX)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Starts the program with the given options and a fresh inspector address; after it has had
# time to start, prints "open" or "closed" for that address.
probe() {
  local port; port=$(free_port)
  XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache WEBKIT_INSPECTOR_SERVER=127.0.0.1:$port \
    "$host" "$@" >"$tmp/log" 2>&1 &
  pid=$!
  local state=closed
  for _ in $(seq 60); do
    if listening "$port"; then state=open; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.25
  done
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=
  echo "$state"
}

failures=0
got=$(probe)
if [ "$got" = closed ]; then echo "ok: without --automation nothing listens"; else echo "FAIL: without --automation the inspector port is $got"; failures=1; fi
got=$(probe --automation)
if [ "$got" = open ]; then echo "ok: with --automation the port opens"; else echo "FAIL: with --automation the port stayed $got"; cat "$tmp/log"; failures=1; fi
exit $failures
