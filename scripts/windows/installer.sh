#!/usr/bin/env bash
# Makes the Windows installer (host/windows/installer/vexmoor.nsi, Debian's NSIS) from a folder
# holding vexmoor.exe and WebView2Loader.dll. Used by the Windows build (scripts/windows/build.sh),
# by the release tool (from the signed program) and by the tests.
#
#   scripts/windows/installer.sh --program-dir DIR --version X.Y.Z --out FILE [--icon FILE.ico]
#       [--close-wait SECONDS] [--app-id ID] [--sign-uninstaller]
# --sign-uninstaller: the uninstaller inside is signed with Authenticode as it is made
# (scripts/windows/sign.sh, configured by its VEXMOOR_AUTHENTICODE_* settings).
# --app-id: the program's application identifier (its window class and data folder's name; the
# build's VEXMOOR_APP_ID, com.vexmoor.client by default).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
die() { echo "installer: $*" >&2; exit 1; }

program_dir="" version="" out="" icon="" close_wait="" app_id=com.vexmoor.client sign_uninstaller=0
while [ $# -gt 0 ]; do
  case "$1" in
    --program-dir) program_dir=${2-}; shift 2 ;;
    --version) version=${2-}; shift 2 ;;
    --out) out=${2-}; shift 2 ;;
    --icon) icon=${2-}; shift 2 ;;
    --close-wait) close_wait=${2-}; shift 2 ;;
    --app-id) app_id=${2-}; shift 2 ;;
    --sign-uninstaller) sign_uninstaller=1; shift ;;
    *) die "unknown option: $1" ;;
  esac
done
[ -n "$program_dir" ] && [ -n "$version" ] && [ -n "$out" ] || die "--program-dir, --version and --out are required"
for f in vexmoor.exe WebView2Loader.dll; do
  [ -f "$program_dir/$f" ] || die "$program_dir/$f not found"
done
[[ "$version" =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)([-+].*)?$ ]] || die "--version '$version' is not a semantic version"
numbers="${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.${BASH_REMATCH[3]}.0"
[ -z "$close_wait" ] || [[ "$close_wait" =~ ^[1-9][0-9]*$ ]] || die "--close-wait '$close_wait' is not a number of seconds"
[[ "$app_id" =~ ^[A-Za-z][A-Za-z0-9_-]*(\.[A-Za-z0-9_-]+)+$ ]] || die "--app-id '$app_id' is not in reverse-domain form"
command -v makensis >/dev/null || die "makensis is missing (Debian's nsis package; scripts/setup.sh installs it)"

args=(-V2 -INPUTCHARSET UTF8 "-DVERSION=$version" "-DVERSION_NUMBERS=$numbers"
      "-DAPP_ID=$app_id" "-DPROGRAM_DIR=$(realpath "$program_dir")" "-DOUTFILE=$(realpath -m "$out.tmp")")
[ -z "$icon" ] || args+=("-DICON=$(realpath "$icon")")
[ -z "$close_wait" ] || args+=("-DCLOSE_WAIT=$close_wait")
[ $sign_uninstaller = 0 ] || args+=("-DSIGN_TOOL=$repo/scripts/windows/sign.sh")
mkdir -p "$(dirname "$out")"
rm -f "$out.tmp"
makensis "${args[@]}" "$repo/host/windows/installer/vexmoor.nsi" >"$out.log" 2>&1 || { cat "$out.log" >&2; rm -f "$out.tmp"; die "makensis failed"; }
rm -f "$out.log"
mv "$out.tmp" "$out"
