#!/usr/bin/env bash
# `cmake --install` into a staging folder: the program, its desktop file and its icon, and
# nothing else; the desktop file names the installed program, the icon and the window class.
#   install_test.sh BUILD_DIR APP_ID
set -uo pipefail
build=$1 id=$2
stage=$(mktemp -d /tmp/vexmoor-install-XXXXXX)
trap 'rm -rf "$stage"' EXIT
prefix=$(awk -F= '/^CMAKE_INSTALL_PREFIX:/ {print $2}' "$build/CMakeCache.txt")
DESTDIR=$stage cmake --install "$build" >"$stage.log" 2>&1 || { cat "$stage.log"; rm -f "$stage.log"; exit 1; }
rm -f "$stage.log"
root=$stage$prefix
failures=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi; }

installed=$(cd "$root" && find . -type f -o -type l | sort | tr '\n' ' ')
expected="./bin/vexmoor ./share/applications/$id.desktop ./share/icons/hicolor/scalable/apps/$id.svg "
check "exactly the program, the desktop file and the icon ($installed)" '[ "$installed" = "$expected" ]'
check "the program runs from where it is installed" '[ "$("$root/bin/vexmoor" --version)" = "$("$build/vexmoor" --version)" ]'
desktop=$root/share/applications/$id.desktop
value() { awk -F= -v k="$1" '$1 == k {print substr($0, length(k) + 2)}' "$desktop"; }
check "the desktop file starts the installed program" '[ "$(value Exec)" = "$prefix/bin/vexmoor" ]'
check "it names the icon by the application id" '[ "$(value Icon)" = "$id" ]'
check "its window class is the program's" '[ "$(value StartupWMClass)" = "Vexmoor" ] && [ "$(value Name)" = "Vexmoor" ]'
check "it is a game application" '[ "$(value Type)" = "Application" ] && value Categories | grep -q "^Game;"'
check "the icon is an SVG picture" 'head -c 200 "$root/share/icons/hicolor/scalable/apps/$id.svg" | grep -q "<svg"'
if command -v desktop-file-validate >/dev/null; then
  check "desktop-file-validate accepts it" 'desktop-file-validate "$desktop"'
fi
echo "$failures failed"
[ $failures -eq 0 ]
