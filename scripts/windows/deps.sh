#!/usr/bin/env bash
# Cross-builds the Windows program's libraries into build/windows-deps/prefix, once: libsodium and
# Brotli from Debian's sources (scripts/windows/sources.sh fetched them), and the WebView2 SDK
# restored from NuGet by the machine's .NET SDK (host/windows/webview2-sdk.csproj). A second run
# finds the stamps and does nothing.
#   scripts/windows/deps.sh            everything
#   VEXMOOR_WINDOWS_NO_SDK=1           libraries only (no dotnet: the window backend is left out)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
deps=$root/build/windows-deps
src=$deps/src
prefix=$deps/prefix
triple=x86_64-w64-mingw32
cc=$(command -v $triple-gcc-posix || command -v $triple-gcc)
ar=$triple-ar
jobs=$(nproc)
mkdir -p "$prefix/include" "$prefix/lib"

one_dir() {  # the unpacked source folder of a package
  local d
  d=$(compgen -G "$src/$1-[0-9]*/" | head -n1 || true)
  [ -n "$d" ] || { echo "windows: the sources of $1 are missing; run scripts/setup.sh" >&2; exit 1; }
  echo "${d%/}"
}

sodium=$(one_dir libsodium)
brotli=$(one_dir brotli)
built() { [ -f "$prefix/.libsodium-$(basename "$sodium")" ] && [ -f "$prefix/.brotli-$(basename "$brotli")" ]; }

# The machine keeps the two libraries once cross-built: they depend only on their Debian sources,
# this script and the cross-compiler, so another clone copies them instead of spending two
# minutes building them again. VEXMOOR_WINDOWS_DEPS_CACHE names the folder ("none": no keeping).
cache_base=${VEXMOOR_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vexmoor/windows-deps}
key=$( { cat "$src"/*.dsc; sha256sum <"$0"; "$cc" --version | head -n1; } | sha256sum | cut -c1-16)
kept=$cache_base/$key
if [ "$cache_base" != none ] && [ -f "$kept/.complete" ] && ! built; then
  echo "windows: the cross-built libraries kept in $kept"
  cp -a "$kept/include/." "$prefix/include/"
  cp -a "$kept/lib/." "$prefix/lib/"
  cp -a "$kept"/.libsodium-* "$kept"/.brotli-* "$prefix/"
fi

# libsodium: its own configure script, static only.
if [ ! -f "$prefix/.libsodium-$(basename "$sodium")" ]; then
  echo "windows: cross-building $(basename "$sodium")"
  rm -rf "$deps/build-libsodium" && mkdir -p "$deps/build-libsodium"
  # Debian's source is the project's repository, without the generated configure script.
  log=$deps/build-libsodium.log
  if ! { { [ -x "$sodium/configure" ] || (cd "$sodium" && autoreconf -fi); } &&
         (cd "$deps/build-libsodium" &&
          CC=$cc AR=$ar RANLIB=$triple-ranlib "$sodium/configure" --host=$triple --prefix="$prefix" \
            --disable-shared --enable-static --disable-dependency-tracking &&
          nice make -j"$jobs" install); } >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "windows: the libsodium build failed (whole log: $log)" >&2
    exit 1
  fi
  touch "$prefix/.libsodium-$(basename "$sodium")"
fi

# Brotli: the library is plain C without configuration; compiled directly.
if [ ! -f "$prefix/.brotli-$(basename "$brotli")" ]; then
  echo "windows: cross-building $(basename "$brotli")"
  out=$deps/build-brotli
  rm -rf "$out" && mkdir -p "$out"
  for part in common dec enc; do
    objs=()
    for f in "$brotli"/c/$part/*.c; do
      o=$out/$part-$(basename "${f%.c}").o
      nice "$cc" -O2 -I"$brotli/c/include" -c "$f" -o "$o" &
      objs+=("$o")
      while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    done
    wait
    rm -f "$prefix/lib/libbrotli$part.a"
    $ar rcs "$prefix/lib/libbrotli$part.a" "${objs[@]}"
  done
  rm -rf "$prefix/include/brotli" && cp -r "$brotli/c/include/brotli" "$prefix/include/"
  touch "$prefix/.brotli-$(basename "$brotli")"
fi

if [ "$cache_base" != none ] && [ ! -f "$kept/.complete" ] && built; then
  # written aside and moved into place whole, so that a clone never copies half of it
  if mkdir -p "$cache_base" 2>/dev/null && tmp=$(mktemp -d "$cache_base/.new-XXXXXX") &&
     mkdir -p "$tmp/lib" && cp -a "$prefix/include" "$tmp/" && cp -a "$prefix"/lib/*.a "$tmp/lib/" &&
     cp -a "$prefix"/.libsodium-* "$prefix"/.brotli-* "$tmp/" && touch "$tmp/.complete"; then
    mv -T "$tmp" "$kept" 2>/dev/null || rm -rf "$tmp"
  else
    rm -rf "${tmp:-}"
    echo "windows: could not keep the cross-built libraries in $cache_base (they are built again next time)" >&2
  fi
fi

# nlohmann-json is header-only: Debian's headers, seen through a folder of their own (the whole
# of /usr/include would hide MinGW's).
mkdir -p "$prefix/json/include"
ln -sfn /usr/include/nlohmann "$prefix/json/include/nlohmann"

# The WebView2 SDK.
if [ "${VEXMOOR_WINDOWS_NO_SDK:-0}" != 1 ]; then
  sdk=$deps/webview2
  project=host/windows/webview2-sdk.csproj
  if [ ! -f "$sdk/.restored" ] || [ "$project" -nt "$sdk/.restored" ]; then
    command -v dotnet >/dev/null || { echo "windows: dotnet is missing, the WebView2 SDK cannot be restored" >&2; exit 1; }
    echo "windows: restoring the WebView2 SDK with dotnet"
    rm -rf "$sdk" && mkdir -p "$sdk"
    cp "$project" "$sdk/"
    DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
      dotnet restore "$sdk/$(basename "$project")" --packages "$sdk/packages" -v quiet --nologo >/dev/null
    pkg=$(compgen -G "$sdk/packages/microsoft.web.webview2/*/build/native" | head -n1 || true)
    [ -n "$pkg" ] || { echo "windows: the WebView2 package has no native folder" >&2; exit 1; }
    ln -sfn "$pkg" "$sdk/native"
    touch "$sdk/.restored"
  fi
fi
