#!/usr/bin/env bash
# The long fuzzing run of the parsers that take outside input, outside the test command: the
# release manifest, minisign signatures and keys, and the content table with its path lookup.
# Each target is built with clang (libFuzzer, AddressSanitizer, UBSan) into <out> and run for its
# share of the executions from its seed corpus; a crash, leak, time-out or sanitizer report stops
# that target, leaves the reproducer in <out>/<target>/ and makes the script fail.
#   host/fuzz/run_all.sh <out> [total-executions (default 10000000)] [max-seconds-per-target (default 3600)]
# TARGETS="signature_fuzz content_fuzz" runs only those (the executions are shared among them).
# Prints, per target, the executions done and the findings; the last line sums them up.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: run_all.sh <out> [total-executions] [max-seconds-per-target]}
total=${2:-10000000}
max_seconds=${3:-3600}
cxx=${CLANGXX:-clang++}
src="$here/../src"
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$src")
mkdir -p "$out"

build() {  # name sources... -- libraries
  local name=$1; shift
  local sources=() libs=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do sources+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  libs=("$@")
  mkdir -p "$out/$name/corpus"
  # shellcheck disable=SC2068
  "$cxx" "${flags[@]}" "${sources[@]}" ${libs[@]} -o "$out/$name/$name" || { echo "$name: build failed"; return 1; }
}

build manifest_fuzz "$here/manifest_fuzz.cpp" "$src/update/manifest.cpp" "$src/update/version.cpp" || exit 1
build signature_fuzz "$here/signature_fuzz.cpp" "$src/update/minisign.cpp" -- "$(pkg-config --cflags --libs libsodium)" || exit 1
build content_fuzz "$here/content_fuzz.cpp" "$src/content/table.cpp" "$src/content/content_types.cpp" \
  -- "$(pkg-config --cflags --libs libbrotlienc libbrotlidec)" || exit 1

# Seeds: the update corpus for the update targets; the fixture site's paths and a real packed
# table (when a build folder's table is at hand) for the content target.
seeds_content="$out/content_fuzz/seeds"
mkdir -p "$seeds_content"
for p in /index.html /favicon.svg /assets/index-abc.js /draco/draco_decoder.wasm /../index.html /index.html%00 /INDEX.HTML; do
  printf '%s' "$p" >"$seeds_content/$(echo "$p" | md5sum | cut -c1-8)"
done
for t in "$here"/../../build/host*/vexmoor_fixture_content.bin; do [ -f "$t" ] && cp "$t" "$seeds_content/" && break; done

targets=${TARGETS:-manifest_fuzz signature_fuzz content_fuzz}
set -- $targets
share=$((total / $#))
failed=0 all_runs=0
for name in $targets; do
  seeds="$here/corpus"
  [ "$name" = content_fuzz ] && seeds=$seeds_content
  log="$out/$name/log"
  (cd "$out/$name" && "./$name" -runs="$share" -max_total_time="$max_seconds" -rss_limit_mb=2048 -max_len=8192 \
     -timeout=10 -print_final_stats=1 corpus "$seeds" >"$log" 2>&1)
  status=$?
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log" | tail -1)
  all_runs=$((all_runs + ${runs:-0}))
  artifacts=$(find "$out/$name" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if [ $status -ne 0 ] || [ "$artifacts" -ne 0 ]; then
    failed=1
    echo "$name: ${runs:-?} executions, FINDING (status $status, $artifacts reproducers in $out/$name; see $log)"
  else
    echo "$name: $runs executions, no findings ($(awk '/stat::peak_rss_mb/ {print $2}' "$log") MB peak, corpus $(ls "$out/$name/corpus" | wc -l) inputs)"
  fi
done
echo "total: $all_runs executions; $([ $failed = 0 ] && echo 'no findings' || echo 'FINDINGS, see above')"
exit $failed
