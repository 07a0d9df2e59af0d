#!/usr/bin/env bash
# Installs, once, what a fresh Debian 12 machine lacks to build and test Vexmoor, then the npm
# workspace. Safe to run again: each step is skipped when its result is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config ninja-build clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev brotli libsodium-dev libcurl4-openssl-dev
  nlohmann-json3-dev libgtest-dev googletest
  xvfb xauth dbus-x11 at-spi2-core openbox xdotool libpng-dev minisign python3 webkit2gtk-driver
  chromium chromium-headless-shell fonts-dejavu-core fonts-noto-color-emoji imagemagick
  mingw-w64 wine wine64 dpkg-dev autoconf automake libtool librsvg2-bin ccache
  nsis osslsigncode openssl
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing Debian packages: ${missing[*]}" >&2
    echo "setup: run this as root (or install them with apt-get) and try again" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci on a fresh tree; afterwards only when the lock file changed since the last install, and
# then as an install in place, so that a running service or test keeps its modules.
stamp=node_modules/.vexmoor-lock-stamp
# npm's warnings at an install are expected ones (see the README's troubleshooting: packages that
# ask for a newer Node, the build-from-source setting it does not know); errors still show.
# better-sqlite3 is compiled here from its sources: its installer would otherwise first try to
# fetch a prebuilt binary from outside npm's registry. Its two source files compile side by side.
export npm_config_build_from_source=true JOBS=max
# shellcheck source=compile-cache.sh
. scripts/compile-cache.sh
if [ -n "$COMPILE_CACHE" ]; then export CC="$COMPILE_CACHE cc" CXX="$COMPILE_CACHE c++"; fi
if [ ! -d node_modules ]; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
elif [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  echo "setup: npm install (the lock file changed)"
  flock /tmp/vexmoor-npm.lock npm install --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi
# The native build of better-sqlite3 must have run, or the service cannot open its database.
if [ -d service ] && ! node -e "require('better-sqlite3')" 2>/dev/null; then
  echo "setup: rebuilding better-sqlite3"
  npm rebuild better-sqlite3
  node -e "require('better-sqlite3')"
fi

# The Windows program's own libraries are cross-built from Debian's sources (libsodium, Brotli),
# fetched once into build/windows-deps/src (scripts/windows/deps.sh builds them); not when the
# Windows program is left out (VEXMOOR_SKIP_WINDOWS=1).
if [ "${VEXMOOR_SKIP_WINDOWS:-0}" != 1 ]; then scripts/windows/sources.sh; fi
