#!/usr/bin/env bash
# Play benchmark of the real host (figures, not pass/fail): starts a local game service and the
# host carrying the test build through WebKitGTK's WebDriver on a screen of its own, registers a
# new player and prints, for the star system and for a surface with 30 buildings, frames per
# second, frame gaps, the drawing quality the adaptive rule chose, draw calls, and the memory
# (proportional set size) of the host and its web processes. See e2e/bench/play.host.ts for the
# settings (BENCH_SECONDS, BENCH_SETTLE_SECONDS, BENCH_QUALITY, BENCH_SCREENSHOTS).
# Usage: host/bench/play.sh            (needs scripts/build.sh to have built build/host/vexmoor-e2e)
# The Chromium benchmarks are beside it: e2e/bench/*.bench.ts.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
host=${VEXMOOR_HOST_BINARY:-$root/build/host/vexmoor-e2e}
if [ ! -x "$host" ] || [ ! -f "$root/build/client-test/index.html" ]; then
  echo "play.sh: no test build of the host ($host) or of the client (build/client-test): run scripts/build.sh" >&2
  exit 1
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
cd "$root/e2e"
VEXMOOR_HOST_BINARY=$host exec npx tsx bench/play.host.ts
