#!/usr/bin/env bash
# Signs a Windows program or installer with Authenticode (osslsigncode, SHA-256): what Windows shows
# the player as its publisher. The certificate and key come from the release configuration and are
# never kept in the repository.
#
#   scripts/windows/sign.sh IN OUT
#
# Environment:
#   VEXMOOR_AUTHENTICODE_CERT       the code-signing certificate (PEM or DER; with its chain)
#   VEXMOOR_AUTHENTICODE_KEY        its private key (PEM or DER)
#   VEXMOOR_AUTHENTICODE_PASS_FILE  (optional) a file holding the key's password
#   VEXMOOR_AUTHENTICODE_TIMESTAMP  (optional) an RFC 3161 timestamp server's URL: the signature
#                                   then stays valid after the certificate has expired
#   VEXMOOR_AUTHENTICODE_CA         (optional) a CA file the signed file is verified against
set -euo pipefail
die() { echo "sign: $*" >&2; exit 1; }
[ $# -eq 2 ] || die "usage: sign.sh IN OUT"
in=$1 out=$2
cert=${VEXMOOR_AUTHENTICODE_CERT:-} key=${VEXMOOR_AUTHENTICODE_KEY:-}
[ -n "$cert" ] && [ -n "$key" ] || die "VEXMOOR_AUTHENTICODE_CERT and VEXMOOR_AUTHENTICODE_KEY must name the certificate and its key"
[ -f "$cert" ] || die "certificate $cert not found"
[ -f "$key" ] || die "key $key not found"
[ -f "$in" ] || die "$in not found"
command -v osslsigncode >/dev/null || die "osslsigncode is missing (Debian's osslsigncode package; scripts/setup.sh installs it)"

args=(sign -certs "$cert" -key "$key" -h sha256 -n Vexmoor)
if [ -n "${VEXMOOR_AUTHENTICODE_PASS_FILE:-}" ]; then
  [ -f "$VEXMOOR_AUTHENTICODE_PASS_FILE" ] || die "password file $VEXMOOR_AUTHENTICODE_PASS_FILE not found"
  args+=(-readpass "$VEXMOOR_AUTHENTICODE_PASS_FILE")
fi
[ -z "${VEXMOOR_AUTHENTICODE_TIMESTAMP:-}" ] || args+=(-ts "$VEXMOOR_AUTHENTICODE_TIMESTAMP")
# osslsigncode refuses to write over an existing file: it writes a fresh one, which then takes the
# output's name (so OUT may be IN).
tmp="$out.signing"
rm -f "$tmp"
if ! osslsigncode "${args[@]}" -in "$in" -out "$tmp" >"$tmp.log" 2>&1; then
  cat "$tmp.log" >&2
  rm -f "$tmp" "$tmp.log"
  die "osslsigncode could not sign $in"
fi
rm -f "$tmp.log"
if [ -n "${VEXMOOR_AUTHENTICODE_CA:-}" ]; then
  osslsigncode verify -CAfile "$VEXMOOR_AUTHENTICODE_CA" -in "$tmp" >"$tmp.log" 2>&1 \
    || { cat "$tmp.log" >&2; rm -f "$tmp" "$tmp.log"; die "the signed $in does not verify against $VEXMOOR_AUTHENTICODE_CA"; }
  rm -f "$tmp.log"
fi
mv "$tmp" "$out"
