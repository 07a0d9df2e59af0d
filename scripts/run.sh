#!/usr/bin/env bash
# Runs the game: the local game service in the background, then the host window. Closing the
# window stops the service.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "run: start the game from a desktop session, or under a virtual one: xvfb-run -a make run" >&2
  exit 2
fi
scripts/setup.sh
VEXMOOR_SKIP_TEST_BUILD=1 scripts/build.sh

port=${VEXMOOR_PORT:-3000}
npm run --silent service -- --port "$port" ${VEXMOOR_SERVICE_ARGS:-} &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  if ! kill -0 "$service_pid" 2>/dev/null; then echo "run: the game service did not start" >&2; exit 1; fi
  sleep 0.2
done
build/host/vexmoor "$@"
