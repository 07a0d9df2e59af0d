#!/usr/bin/env bash
# A reproducer left by an earlier fuzzing run fails the next run at once, naming the file.
#   fuzz_leftovers_test.sh host/fuzz/run.sh
set -uo pipefail
dir=$(mktemp -d /tmp/vexmoor-fuzz-leftover-XXXXXX)
trap 'rm -rf "$dir"' EXIT
touch "$dir/crash-0123abcd"
out=$("$1" "$dir" 1 2>&1); status=$?
echo "$out"
if [ $status -eq 0 ]; then echo "FAIL: the run passed with a reproducer in its folder"; exit 1; fi
if [[ $out != *crash-0123abcd* ]]; then echo "FAIL: the reproducer is not named"; exit 1; fi
echo "ok: the run fails and names the reproducer"
