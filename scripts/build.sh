#!/usr/bin/env bash
# Builds the client (release build for the host's table, test build for the browser tests) and
# the host. Incremental: CMake and Vite only redo what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
npm run --silent build:client
if [ "${VEXMOOR_SKIP_TEST_BUILD:-0}" != 1 ]; then npm run --silent build:client:test; fi
# The repository's own host build is the one the tests and make run use: it reads the test
# settings from the environment and allows --dev. A player's build (scripts/release.sh, the
# README's install steps) has neither.
# shellcheck source=compile-cache.sh
. scripts/compile-cache.sh
cmake -S host -B build/host -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "${COMPILE_CACHE_CMAKE[@]}" \
  -DVEXMOOR_TEST_SETTINGS=ON -DVEXMOOR_DEVELOPMENT=ON ${VEXMOOR_CMAKE_ARGS:-}
# VEXMOOR_HOST_TARGET builds one target only (make run: the program itself, not the tests').
cmake --build build/host ${VEXMOOR_HOST_TARGET:+--target "$VEXMOOR_HOST_TARGET"}
# The Windows program, cross-built with MinGW-w64 against the WebView2 SDK, which the .NET SDK
# restores; without dotnet it is not built (and the test command reports its step as skipped).
# A failed Windows build does not stop the Linux program's use: it is recorded, and the test
# command's Windows step fails on it.
rm -f build/windows-build-failed
if [ "${VEXMOOR_SKIP_WINDOWS:-0}" = 1 ]; then
  echo "build: VEXMOOR_SKIP_WINDOWS=1: the Windows program (build/windows) is not built" >&2
elif command -v dotnet >/dev/null; then
  if ! scripts/windows/build.sh; then
    mkdir -p build && touch build/windows-build-failed
    echo "build: the Windows program did not build (see above); the Linux program is built" >&2
  fi
else
  echo "build: dotnet is missing: the Windows program (build/windows) is not built" >&2
fi
