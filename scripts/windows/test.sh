#!/usr/bin/env bash
# The Windows step of the test command: the cross-built tests under Wine through CTest (scripts/
# windows/build.sh built them). Where the .NET SDK is missing the WebView2 SDK cannot be restored:
# the step is then recorded as skipped (build/test-logs/skipped, which the test command prints
# last) instead of passing silently.
set -euo pipefail
cd "$(dirname "$0")/../.."
skip() {
  mkdir -p build/test-logs
  echo "Windows host (cross-built, under Wine): $1" >>build/test-logs/skipped
  echo "windows: skipped ($1)"
  exit 0
}
[ "${VEXMOOR_SKIP_WINDOWS:-0}" = 1 ] && skip "left out on request (VEXMOOR_SKIP_WINDOWS=1)"
command -v dotnet >/dev/null || skip "dotnet is missing, so the WebView2 SDK cannot be restored"
if [ -f build/windows-build-failed ]; then
  echo "windows: the Windows program did not build (scripts/build.sh's output says why)" >&2
  exit 1
fi
[ -f build/windows/CTestTestfile.cmake ] || { echo "windows: build/windows has no tests; run scripts/windows/build.sh" >&2; exit 1; }
ctest --test-dir build/windows --output-on-failure --repeat until-pass:2
