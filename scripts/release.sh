#!/usr/bin/env bash
# Publishes a release of the host for the self-update: builds the host with the release's version
# and update settings, signs the executable with minisign (the trusted comment carries the
# version), and writes latest.json beside it. Upload the output folder's files to
# <origin>/releases/.
#
#   scripts/release.sh --version 0.2.0 --key ~/.minisign/vexmoor.key \
#       --origin https://releases.example.com [--notes "What changed"] [--out DIR]
#
# Options:
#   --version X.Y.Z    the release's semantic version (also compiled into the host)
#   --key FILE         minisign secret key (minisign asks for its password unless it has none)
#   --pub FILE         matching public key (default: FILE with .key replaced by .pub); it is
#                      compiled into the host so that the release can verify the next one
#   --origin URL       the release server's origin (scheme, host, optional port); the files
#                      are served from ORIGIN/releases/ and the host's update endpoint becomes
#                      ORIGIN/releases/latest.json (https:// for a real release)
#   --notes TEXT       release notes for the manifest (default: empty)
#   --out DIR          output folder (default: build/release-out)
#   --binary FILE      sign and publish FILE instead of building the host (for tests)
#   --platform KEY     platform key of the manifest entry (default: linux-x86_64); with
#                      windows-x86_64 the Windows program (vexmoor.exe, cross-built with
#                      MinGW-w64, see scripts/windows/build.sh) is built and published. Run the
#                      tool once per platform with the same version: the manifest keeps the
#                      entries already published for that version.
#   --authenticode-cert FILE, --authenticode-key FILE
#                      the Windows code-signing certificate (with its chain) and its key: the
#                      program and the installer are signed with Authenticode (osslsigncode,
#                      SHA-256) before the update's minisign signature is made. Required for a
#                      built Windows release; kept outside the repository. Also taken from
#                      VEXMOOR_AUTHENTICODE_CERT and VEXMOOR_AUTHENTICODE_KEY.
#   --authenticode-pass-file FILE   the key's password (VEXMOOR_AUTHENTICODE_PASS_FILE)
#   --authenticode-timestamp URL    an RFC 3161 timestamp server (VEXMOOR_AUTHENTICODE_TIMESTAMP)
#   --authenticode-ca FILE          verify the signed files against this CA file
#                                   (VEXMOOR_AUTHENTICODE_CA)
#                      A Windows release also publishes the installer,
#                      vexmoor-VERSION-windows-x86_64-setup.exe, made from the signed program
#                      (its uninstaller and itself signed too; with --binary: when
#                      WebView2Loader.dll is beside FILE).
# Environment: VEXMOOR_CMAKE_ARGS adds arguments to the CMake configure step; MINISIGN names the
# minisign command (default: minisign).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

die() { echo "release: $*" >&2; exit 1; }

version="" key="" pub="" origin="" notes="" out="" binary="" platform="linux-x86_64"
while [ $# -gt 0 ]; do
  case "$1" in
    --version) version=${2-}; shift 2 ;;
    --key) key=${2-}; shift 2 ;;
    --pub) pub=${2-}; shift 2 ;;
    --origin) origin=${2-}; shift 2 ;;
    --notes) notes=${2-}; shift 2 ;;
    --out) out=${2-}; shift 2 ;;
    --binary) binary=${2-}; shift 2 ;;
    --platform) platform=${2-}; shift 2 ;;
    --authenticode-cert) export VEXMOOR_AUTHENTICODE_CERT=${2-}; shift 2 ;;
    --authenticode-key) export VEXMOOR_AUTHENTICODE_KEY=${2-}; shift 2 ;;
    --authenticode-pass-file) export VEXMOOR_AUTHENTICODE_PASS_FILE=${2-}; shift 2 ;;
    --authenticode-timestamp) export VEXMOOR_AUTHENTICODE_TIMESTAMP=${2-}; shift 2 ;;
    --authenticode-ca) export VEXMOOR_AUTHENTICODE_CA=${2-}; shift 2 ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) die "unknown option: $1 (see --help)" ;;
  esac
done

minisign=${MINISIGN:-minisign}
semver='^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-(0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*)(\.(0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*))*)?(\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$'
[ -n "$version" ] || die "--version is required"
[[ "$version" =~ $semver ]] || die "--version '$version' is not a semantic version (X.Y.Z[-pre][+build])"
[ -n "$key" ] || die "--key is required"
[ -f "$key" ] || die "secret key $key not found"
[ -n "$pub" ] || pub="${key%.key}.pub"
[ -f "$pub" ] || die "public key $pub not found (give it with --pub)"
[ -n "$origin" ] || die "--origin is required"
origin=${origin%/}
[[ "$origin" =~ ^https?://[A-Za-z0-9.-]+(:[0-9]+)?$ ]] || die "--origin '$origin' is not an origin (https://host[:port])"
[[ "$platform" =~ ^[a-z0-9_-]+$ ]] || die "--platform '$platform' is not a platform key"
command -v "$minisign" >/dev/null || die "the minisign command is not installed"
pubkey_b64=$(base64 -w0 "$pub")
base_url="$origin/releases"
# Paths given on the command line are relative to where the tool was started.
key=$(realpath "$key")
pub=$(realpath "$pub")
out=$(realpath -m "${out:-$repo/build/release-out}")
[ -z "$binary" ] || binary=$(realpath -m "$binary")
for setting in VEXMOOR_AUTHENTICODE_CERT VEXMOOR_AUTHENTICODE_KEY VEXMOOR_AUTHENTICODE_PASS_FILE VEXMOOR_AUTHENTICODE_CA; do
  [ -z "${!setting:-}" ] || export "$setting=$(realpath -m "${!setting}")"
done
authenticode=0
if [ -n "${VEXMOOR_AUTHENTICODE_CERT:-}" ] || [ -n "${VEXMOOR_AUTHENTICODE_KEY:-}" ]; then
  [ -n "${VEXMOOR_AUTHENTICODE_CERT:-}" ] && [ -n "${VEXMOOR_AUTHENTICODE_KEY:-}" ] \
    || die "--authenticode-cert and --authenticode-key go together"
  [[ "$platform" = windows-* ]] || die "Authenticode signatures are for the Windows platform only"
  authenticode=1
elif [ -z "$binary" ] && [[ "$platform" = windows-* ]]; then
  die "a Windows release needs its code-signing certificate and key (--authenticode-cert, --authenticode-key)"
fi
cd "$repo"

if [ -z "$binary" ] && [ "$platform" = windows-x86_64 ]; then
  build_dir=build/release-windows
  npm run --silent build:client
  VEXMOOR_WINDOWS_BUILD_DIR=$build_dir VEXMOOR_WINDOWS_BUILD_TYPE=Release VEXMOOR_WINDOWS_TESTS=OFF \
    VEXMOOR_CMAKE_ARGS="-DVEXMOOR_VERSION=$version -DVEXMOOR_UPDATE_ENDPOINT=$base_url/latest.json -DVEXMOOR_UPDATE_PUBKEY=$pubkey_b64 ${VEXMOOR_CMAKE_ARGS:-}" \
    scripts/windows/build.sh
  binary="$build_dir/vexmoor.exe"
  # The version the program reports, asked under Wine (see scripts/windows/build.sh).
  reported=$("$build_dir/wine-run.sh" "$binary" --version | tr -d '\r' | head -n1)
  [ "$reported" = "Vexmoor $version" ] || die "the built program reports '$reported', not 'Vexmoor $version'"
elif [ -z "$binary" ]; then
  build_dir=build/release
  npm run --silent build:client
  # shellcheck disable=SC2086 # VEXMOOR_CMAKE_ARGS holds several arguments
  cmake -S host -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DVEXMOOR_VERSION="$version" \
    -DVEXMOOR_UPDATE_ENDPOINT="$base_url/latest.json" \
    -DVEXMOOR_UPDATE_PUBKEY="$pubkey_b64" ${VEXMOOR_CMAKE_ARGS:-}
  cmake --build "$build_dir" --target vexmoor
  binary="$build_dir/vexmoor"
  # A host that reports another version would find this very release newer than itself at every
  # start and install it again and again.
  reported=$("$binary" --version | head -n1)
  [ "$reported" = "Vexmoor $version" ] || die "the built host reports '$reported', not 'Vexmoor $version'"
fi
[ -f "$binary" ] || die "$binary not found"

mkdir -p "$out"
asset="vexmoor-$version-$platform"
case "$platform" in windows-*) asset="$asset.exe" ;; esac
setup=""
if [[ "$platform" = windows-* ]]; then
  # The program is signed first, so that the installer carries the signed program and the update
  # (the program itself) too; then the installer is made from it and signed in turn.
  stage=$(mktemp -d "$out/.windows-XXXXXX")
  trap 'rm -rf "$stage"' EXIT
  if [ $authenticode = 1 ]; then
    scripts/windows/sign.sh "$binary" "$stage/vexmoor.exe" || die "the Windows program could not be signed"
  else
    cp "$binary" "$stage/vexmoor.exe"
  fi
  loader="$(dirname "$binary")/WebView2Loader.dll"
  if [ -f "$loader" ]; then
    cp "$loader" "$stage/"
    icon="$(dirname "$binary")/generated/vexmoor.ico"
    setup_args=()
    [ -f "$icon" ] && setup_args=(--icon "$icon")
    cache="$(dirname "$binary")/CMakeCache.txt"
    app_id=$([ -f "$cache" ] && sed -n 's/^VEXMOOR_APP_ID:STRING=//p' "$cache" || true)
    [ -z "$app_id" ] || setup_args+=(--app-id "$app_id")
    [ $authenticode = 0 ] || setup_args+=(--sign-uninstaller)
    setup="vexmoor-$version-$platform-setup.exe"
    scripts/windows/installer.sh --program-dir "$stage" --version "$version" "${setup_args[@]}" --out "$stage/setup.exe"
    if [ $authenticode = 1 ]; then
      scripts/windows/sign.sh "$stage/setup.exe" "$stage/setup.exe" || die "the installer could not be signed"
    fi
    mv "$stage/setup.exe" "$out/$setup"
  fi
  binary="$stage/vexmoor.exe"
fi
cp "$binary" "$out/$asset.tmp"
mv "$out/$asset.tmp" "$out/$asset"
rm -f "$out/$asset.minisig"
"$minisign" -S -s "$key" -t "version:$version" -x "$out/$asset.minisig" -m "$out/$asset" >/dev/null
"$minisign" -V -q -p "$pub" -x "$out/$asset.minisig" -m "$out/$asset" \
  || die "the signature does not verify with $pub: is it the secret key's public key?"

# The manifest. Entries of other platforms already published for this same version are kept.
python3 - "$out/latest.json" "$version" "$notes" "$platform" "$base_url/$asset" "$out/$asset.minisig" <<'PY'
import base64, datetime, json, os, sys
path, version, notes, platform, url, sig_path = sys.argv[1:]
platforms = {}
if os.path.exists(path):
    try:
        with open(path) as f:
            old = json.load(f)
        if isinstance(old, dict) and old.get("version") == version and isinstance(old.get("platforms"), dict):
            platforms = old["platforms"]
    except ValueError:
        pass
with open(sig_path, "rb") as f:
    signature = base64.b64encode(f.read()).decode("ascii")
platforms[platform] = {"url": url, "signature": signature}
manifest = {
    "version": version,
    "notes": notes,
    "pub_date": datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0).isoformat().replace("+00:00", "Z"),
    "platforms": platforms,
}
with open(path + ".tmp", "w") as f:
    json.dump(manifest, f, indent=2)
    f.write("\n")
os.replace(path + ".tmp", path)
PY

echo "release: $out/latest.json, $out/$asset and $out/$asset.minisig are ready; upload them to $base_url/"
[ -z "$setup" ] || echo "release: the installer for players to download is $out/$setup"
