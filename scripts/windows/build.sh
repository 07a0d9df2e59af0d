#!/usr/bin/env bash
# Cross-builds the Windows program with MinGW-w64: build/windows/vexmoor.exe (Release, the content
# table inside, icon and version resource, static C/C++ runtime) with WebView2Loader.dll beside
# it, its installer (vexmoor-<version>-windows-x86_64-setup.exe) and its tests (run under Wine by
# scripts/windows/test.sh). The content table is packed by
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

# The installer (host/windows/installer/vexmoor.nsi): vexmoor-<version>-windows-x86_64-setup.exe
# beside the program, made again whenever the program (its version and application identifier are
# compiled in) or the installer's script is newer. Not
# without the WebView2 loader (no SDK, no window backend).
if [ -f "$dir/WebView2Loader.dll" ]; then
  version=$(sed -n 's/^VEXMOOR_VERSION:STRING=//p' "$dir/CMakeCache.txt")
  app_id=$(sed -n 's/^VEXMOOR_APP_ID:STRING=//p' "$dir/CMakeCache.txt")
  setup="$dir/vexmoor-$version-windows-x86_64-setup.exe"
  if [ ! -f "$setup" ] || [ "$dir/vexmoor.exe" -nt "$setup" ] || [ host/windows/installer/vexmoor.nsi -nt "$setup" ] \
     || [ scripts/windows/installer.sh -nt "$setup" ]; then
    rm -f "$dir"/vexmoor-*-windows-x86_64-setup.exe
    scripts/windows/installer.sh --program-dir "$dir" --version "$version" --icon "$dir/generated/vexmoor.ico" \
      --app-id "${app_id:-com.vexmoor.client}" --out "$setup"
    echo "windows: $setup"
  fi
fi
