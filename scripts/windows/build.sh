#!/usr/bin/env bash
# Cross-builds the Windows program with MinGW-w64: build/windows/vexmoor.exe (Release, the content
# table inside, icon and version resource, static C/C++ runtime) with WebView2Loader.dll beside
# it, and its tests (run under Wine by scripts/windows/test.sh). The content table is packed by
# the Linux build's table generator, so the Linux host is built first.
#   VEXMOOR_WINDOWS_BUILD_DIR (build/windows), VEXMOOR_WINDOWS_BUILD_TYPE (Release),
#   VEXMOOR_WINDOWS_TESTS (ON), VEXMOOR_CMAKE_ARGS (more -D settings)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
dir=${VEXMOOR_WINDOWS_BUILD_DIR:-build/windows}
if [ ! -x build/host/vexmoor-table-gen ]; then
  cmake -S host -B build/host -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
  cmake --build build/host --target vexmoor-table-gen
fi
scripts/windows/deps.sh
# shellcheck source=../compile-cache.sh
. scripts/compile-cache.sh
# shellcheck disable=SC2086 # VEXMOOR_CMAKE_ARGS holds several arguments
cmake -S host -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/host/windows/toolchain-mingw64.cmake" "${COMPILE_CACHE_CMAKE[@]}" \
  -DCMAKE_BUILD_TYPE="${VEXMOOR_WINDOWS_BUILD_TYPE:-Release}" -DBUILD_TESTING="${VEXMOOR_WINDOWS_TESTS:-ON}" \
  -DVEXMOOR_TABLE_GEN_NATIVE="$root/build/host/vexmoor-table-gen" ${VEXMOOR_CMAKE_ARGS:-} >/dev/null
nice cmake --build "$dir"
