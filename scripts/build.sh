#!/usr/bin/env bash
# Builds the client (release build for the host's table, test build for the browser tests) and
# the host. Incremental: CMake and Vite only redo what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
npm run --silent build:client
if [ "${VEXMOOR_SKIP_TEST_BUILD:-0}" != 1 ]; then npm run --silent build:client:test; fi
cmake -S host -B build/host -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" ${VEXMOOR_CMAKE_ARGS:-}
cmake --build build/host
