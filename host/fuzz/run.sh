#!/usr/bin/env bash
# Builds the update parsers' fuzz target with clang (libFuzzer, AddressSanitizer, UBSan) into
# <build-dir> and runs it for <seconds> from the seed corpus. A crash, leak or sanitizer report
# fails the run and leaves the reproducer in <build-dir>; while a reproducer is there (from this
# run or an earlier one), every run fails, so a second attempt with a new seed cannot hide it.
#   host/fuzz/run.sh <build-dir> [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: run.sh <build-dir> [seconds]}
seconds=${2:-20}
cxx=${CLANGXX:-clang++}
src="$here/../src"

mkdir -p "$out/corpus"
# The files libFuzzer leaves for an input that broke a parser.
leftovers() {
  local found
  found=$(cd "$out" && ls -1 crash-* leak-* timeout-* oom-* 2>/dev/null || true)
  [ -z "$found" ] && return 0
  echo "fuzz: inputs that broke the parsers are in $out (replay one with $out/update_parsers_fuzz FILE," >&2
  echo "fuzz: then remove it once the fault is fixed):" >&2
  echo "$found" | sed 's/^/  /' >&2
  return 1
}
leftovers || exit 1
bin="$out/update_parsers_fuzz"
sources=("$here/parsers_fuzz.cpp" "$src/update/manifest.cpp" "$src/update/minisign.cpp" "$src/update/version.cpp")
# Rebuilt only when a source is newer than the binary.
rebuild=0
[ -x "$bin" ] || rebuild=1
for s in "${sources[@]}"; do [ "$rebuild" = 1 ] || [ "$s" -nt "$bin" ] && rebuild=1; done
if [ "$rebuild" = 1 ]; then
  # One object per source, through ccache when the machine has it (scripts/compile-cache.sh): a
  # fresh clone then links what an earlier one compiled instead of 25 s of sanitized compiling.
  # (sourced from the repository's root: it takes that folder as the cache's base)
  pushd "$here/../.." >/dev/null
  # shellcheck source=../../scripts/compile-cache.sh
  . scripts/compile-cache.sh
  popd >/dev/null
  flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  mkdir -p "$out/objects"
  objects=()
  for s in "${sources[@]}"; do
    o="$out/objects/$(basename "$s" .cpp).o"
    # shellcheck disable=SC2046
    $COMPILE_CACHE "$cxx" "${flags[@]}" -I"$src" $(pkg-config --cflags libsodium) -c "$s" -o "$o"
    objects+=("$o")
  done
  # shellcheck disable=SC2046
  "$cxx" "${flags[@]}" "${objects[@]}" $(pkg-config --libs libsodium) -o "$bin"
fi
cd "$out"
status=0
"$bin" -max_total_time="$seconds" -rss_limit_mb=1024 -max_len=8192 -print_final_stats=1 \
  corpus "$here/corpus" || status=$?
leftovers || exit 1
exit $status
