#!/usr/bin/env bash
# Runs the game: the local game service in the background, then the host window. Closing the
# window stops the service (all of it: npm, tsx and node run in a process group of their own).
#   VEXMOOR_PORT (default 3000)        the service's port; one already in use stops the run
#   VEXMOOR_SERVICE_ARGS               more options for the service (e.g. "--admin alice")
#   VEXMOOR_SKIP_BUILD=1               start what is built without running setup and build first
#   VEXMOOR_HOST_BIN (build/host/vexmoor)  the host program to start
# It builds only what it starts (the Linux program, without the Windows one), and says so when
# the service stops while the window is open.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "run: start the game from a desktop session, or under a virtual one: xvfb-run -a make run" >&2
  exit 2
fi
if [ "${VEXMOOR_SKIP_BUILD:-0}" != 1 ]; then
  # Only what this run starts: the Linux program and the client it carries (no Windows program,
  # its libraries' sources or SDK, no test build, no test programs). The build's own output goes
  # to a log and is shown only when the build fails.
  export VEXMOOR_SKIP_WINDOWS=1
  scripts/setup.sh
  mkdir -p build
  echo "run: building the game (log: build/run-build.log)"
  if ! VEXMOOR_SKIP_TEST_BUILD=1 VEXMOOR_HOST_TARGET=vexmoor scripts/build.sh >build/run-build.log 2>&1; then
    tail -n 40 build/run-build.log >&2
    echo "run: the build failed (the whole log: build/run-build.log)" >&2
    exit 1
  fi
fi

port=${VEXMOOR_PORT:-3000}
host_bin=${VEXMOOR_HOST_BIN:-build/host/vexmoor}
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
# Whatever already answers on the port is not this run's service: the window would talk to it.
if listening; then
  echo "run: port $port is already in use (a game service from an earlier 'make run' still running, or another program)." >&2
  echo "run: stop that program, or choose another port: VEXMOOR_PORT=3001 make run" >&2
  exit 1
fi

# setsid: the service gets a process group of its own, so stopping it reaches npm's children
# (tsx and node, which holds the port) and not only npm, which does not pass signals on.
setsid npm run --silent service -- --port "$port" ${VEXMOOR_SERVICE_ARGS:-} &
service_pid=$!
host_pid=
stop_all() {
  # Stopped from outside (Ctrl-C, TERM): the window closes too.
  [ -z "$host_pid" ] || kill -TERM "$host_pid" 2>/dev/null || true
  kill -TERM -- "-$service_pid" 2>/dev/null || return 0
  for _ in $(seq 1 50); do
    kill -0 -- "-$service_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
for _ in $(seq 1 150); do
  if listening; then break; fi
  if ! kill -0 "$service_pid" 2>/dev/null; then echo "run: the game service did not start" >&2; exit 1; fi
  sleep 0.2
done
listening || { echo "run: the game service did not open port $port within 30 s" >&2; exit 1; }
# In the background so that a signal to this script is handled while the window is open. The
# window is told where this run's service listens (an address given on the command line wins).
VEXMOOR_SERVICE_URL="http://127.0.0.1:$port" "$host_bin" "$@" &
host_pid=$!
status=0
# Whichever ends first, the window or the service. A service that ends while the window is open
# is said at once (the window shows that it cannot reach the game); the run then waits for the
# window to close.
ended=
code=0
wait -n -p ended "$host_pid" "$service_pid" || code=$?
if [ "$ended" = "$service_pid" ]; then
  echo "run: the game service stopped (exit status $code) while the window is open: the game cannot reach it." >&2
  echo "run: close the window and start 'make run' again (the service's last lines are above)." >&2
  wait "$host_pid" || status=$?
else
  status=$code
fi
host_pid=
exit "$status"
