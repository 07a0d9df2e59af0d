#!/usr/bin/env bash
# The Windows program under Wine, which has no WebView2 runtime: it ends at once with the fatal
# message ("Vexmoor could not run: ...", saying what is missing) and a non-zero status, never a
# hang; likewise without the WebView2 loader beside it.
#   fatal_test.sh <wine-run.sh> <vexmoor.exe>
set -uo pipefail
wine=$1 exe=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

run_case() {  # name, program, what the message must name
  local name=$1 program=$2 expected=$3 status
  timeout 90 "$wine" "$program" >"$tmp/out" 2>"$tmp/err"
  status=$?
  if [ $status -eq 124 ]; then
    echo "FAIL $name: still running after 90 s"; failures=$((failures + 1)); return
  fi
  if [ $status -eq 0 ]; then
    echo "FAIL $name: exit status 0"; failures=$((failures + 1))
  fi
  if ! grep -q "^Vexmoor could not run: .*$expected" "$tmp/err"; then
    echo "FAIL $name: no fatal message naming '$expected'; standard error was:"; cat "$tmp/err"
    failures=$((failures + 1))
  fi
  [ $status -ne 0 ] && grep -q "^Vexmoor could not run: .*$expected" "$tmp/err" && echo "ok   $name (status $status)"
}

[ -f "$(dirname "$exe")/WebView2Loader.dll" ] || { echo "FAIL: WebView2Loader.dll is not beside $exe"; exit 1; }
run_case "no WebView2 runtime" "$exe" "WebView2 runtime is not installed"
# The same program alone in a folder, without the loader.
mkdir "$tmp/alone" && cp "$exe" "$tmp/alone/"
run_case "no WebView2 loader" "$tmp/alone/$(basename "$exe")" "WebView2Loader.dll is missing"
exit $((failures > 0))
