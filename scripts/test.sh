#!/usr/bin/env bash
# Runs every test: host (GoogleTest, fuzzing, the real window under Xvfb), client units,
# service, and the browser tests against the local service: every one in Chromium, and the
# journeys (e2e/*.journey.test.ts) also in the desktop host through WebKitGTK's WebDriver.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

# shellcheck source=test-lib.sh
. scripts/test-lib.sh

# The service's tests spend about half their two minutes waiting (on their servers' time-outs
# and rate-limit windows, on spawned services), so they run beside the steps from the import
# check to the content's tests, which leave a core free as often. Their files still run one after
# another; every server they start takes a free port and a folder of its own.
start_beside "service tests" npm run --silent -w service test
step "imports (no circle, one-way layers)" npm run --silent deps
# files and exports nothing uses (knip.json: the entry points of each workspace); a second or two
step "unused files and exports" npm run --silent unused
# one incremental build over the five projects (tsconfig.json at the root; state in build/tsc)
step "types (rules, client, service, content, browser tests)" npm run --silent typecheck
# The host's tests start real windows, processes and servers on two shared cores: a test that
# fails gets one more run (ctest shows both), and one that fails twice fails the step. Two run at
# once, each window test on a virtual display of its own (host/tests/CMakeLists.txt).
step "host tests" ctest --test-dir build/host --output-on-failure -LE fuzz -j2 --repeat until-pass:2
# Fuzzing is never rerun: a second attempt with a new seed could pass over a crash the first found.
step "host fuzzing" ctest --test-dir build/host --output-on-failure -L fuzz
step "Windows host (cross-built, under Wine)" scripts/windows/test.sh
step "rules tests" npm run --silent -w rules test
step "client unit tests" npm run --silent -w client test
step "content tests" npm run --silent -w content test
join_beside
step "browser tests (Chromium and the desktop host)" npm run --silent -w e2e test
finish
