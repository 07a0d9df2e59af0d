#!/usr/bin/env bash
# Runs every test: host (GoogleTest, fuzzing, the real window under Xvfb), client units,
# service, and the browser tests against the local service: every one in Chromium, and the
# journeys (e2e/*.journey.test.ts) also in the desktop host through WebKitGTK's WebDriver.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

status=0
step() {
  local name=$1; shift
  echo "=== $name"
  if "$@"; then echo "=== $name: ok"; else echo "=== $name: FAILED"; status=1; fi
}

step "imports (no circle, one-way layers)" npm run --silent deps
step "rules types" npm run --silent -w rules typecheck
step "client types" npm run --silent -w client typecheck
step "service types" npm run --silent -w service typecheck
step "content types" npm run --silent -w content typecheck
step "browser test types" npm run --silent -w e2e typecheck
step "host tests" ctest --test-dir build/host --output-on-failure
step "rules tests" npm run --silent -w rules test
step "client unit tests" npm run --silent -w client test
step "service tests" npm run --silent -w service test
step "content tests" npm run --silent -w content test
step "browser tests (Chromium and the desktop host)" npm run --silent -w e2e test
exit $status
