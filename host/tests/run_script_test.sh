#!/usr/bin/env bash
# scripts/run.sh (what `make run` starts) with a stand-in for the window:
#  - closing the window stops the whole game service: nothing holds the port afterwards;
#  - stopping the script (Ctrl-C, TERM) while the window is open stops the service too;
#  - a service that stops while the window is open is said at once, and the window stays;
#  - a port already in use stops the run with a clear message, before any window, and the
#    program holding the port is left alone.
# Needs the installed node modules and the client's build output (dist/).
#   run_script_test.sh REPOSITORY_ROOT
set -uo pipefail
root=$1
for need in "$root/node_modules" "$root/dist/index.html"; do
  [ -e "$need" ] || { echo "SKIP: $need is missing (npm ci, npm run build:client)"; exit 77; }
done
tmp=$(mktemp -d /tmp/vexmoor-run-test-XXXXXX)
holder=
cleanup() { [ -n "$holder" ] && kill "$holder" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
service_left() { pgrep -f -- "--port $1( |\$)" >/dev/null; }

# The stand-in window: records that it ran and whether the service answered, then waits for
# the given number of seconds (the player closes it).
cat >"$tmp/window" <<'WINDOW'
#!/usr/bin/env bash
if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then echo "service up" >>"$MARK"; else echo "service down" >>"$MARK"; fi
echo "${VEXMOOR_SERVICE_URL:-}" >"$MARK.service"
sleep "$1"
WINDOW
chmod +x "$tmp/window"
run() {  # port seconds-the-window-stays-open (exec: in the background, $! is the script)
  PORT=$1 MARK=$tmp/mark DISPLAY=${DISPLAY:-:99} VEXMOOR_SKIP_BUILD=1 VEXMOOR_PORT=$1 \
    VEXMOOR_SERVICE_ARGS="--data :memory:" VEXMOOR_HOST_BIN=$tmp/window \
    exec "$root/scripts/run.sh" "$2" >"$tmp/out" 2>&1
}
gone_within() {  # port seconds
  for _ in $(seq $(($2 * 10))); do
    if ! listening "$1" && ! service_left "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}
failures=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; cat "$tmp/out"; failures=$((failures + 1)); fi; }

port=$(free_port)
rm -f "$tmp/mark"
(run "$port" 0); status=$?
check "the window ran with the service up" '[ "$(cat "$tmp/mark" 2>/dev/null)" = "service up" ] && [ $status -eq 0 ]'
check "the window is told the service's port" '[ "$(cat "$tmp/mark.service" 2>/dev/null)" = "http://127.0.0.1:$port" ]'
# The script has returned: by now the service must be gone (a second of grace for the kernel).
check "closing the window stops the whole service" 'gone_within "$port" 1'

port=$(free_port)
rm -f "$tmp/mark"
(run "$port" 60) &
script=$!
for _ in $(seq 300); do [ -s "$tmp/mark" ] && break; sleep 0.1; done
kill -TERM "$script"
wait "$script"
check "stopping the script stops the service" '[ "$(cat "$tmp/mark" 2>/dev/null)" = "service up" ] && gone_within "$port" 10'
pkill -f -- "$tmp/window" 2>/dev/null

# The service ends while the window is open (a crash, a kill): the run says so at once and keeps
# the window; closing it then ends the run.
port=$(free_port)
rm -f "$tmp/mark"
(run "$port" 60) &
script=$!
for _ in $(seq 300); do [ -s "$tmp/mark" ] && break; sleep 0.1; done
# this run's own service: the processes started with its port
service_pids=$(pgrep -f -- "--port $port( |\$)")
[ -n "$service_pids" ] && kill -KILL $service_pids
for _ in $(seq 100); do grep -q "game service stopped" "$tmp/out" && break; sleep 0.1; done
check "a service that stops while the window is open is said at once" 'grep -q "the game service stopped (exit status [0-9]*) while the window is open" "$tmp/out" && kill -0 "$script" 2>/dev/null'
kill -TERM "$script"
wait "$script"
window_pids=$(pgrep -f -- "$tmp/window")
[ -z "$window_pids" ] || kill $window_pids 2>/dev/null

port=$(free_port)
python3 -c 'import socket,sys,time; s=socket.socket(); s.bind(("127.0.0.1",int(sys.argv[1]))); s.listen(); time.sleep(600)' "$port" &
holder=$!
for _ in $(seq 50); do listening "$port" && break; sleep 0.1; done
rm -f "$tmp/mark"
(run "$port" 0); status=$?
check "a port in use stops the run before the window" '[ $status -eq 1 ] && [ ! -e "$tmp/mark" ]'
check "it says the port is in use and how to choose another" 'grep -q "port $port is already in use" "$tmp/out" && grep -q "VEXMOOR_PORT=" "$tmp/out"'
check "the program holding the port is left alone" 'kill -0 "$holder" 2>/dev/null'

echo "$((7 - failures)) passed, $failures failed"
[ $failures -eq 0 ]
