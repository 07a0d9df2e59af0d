#!/usr/bin/env bash
# The release tool's Authenticode signatures: a throwaway certificate authority and code-signing
# certificate made here, a Windows release of the built program made with them, and both published
# files (the program and the installer) checked with osslsigncode against that authority; the same
# files with one byte changed after signing must fail the check. The update's minisign signature
# covers the Authenticode-signed program; the installer, run under Wine in a prefix of its own,
# puts a signed program and a signed uninstaller in place.
#   authenticode_test.sh <release.sh> <vexmoor.exe> <minisign> <wine-run.sh>
set -uo pipefail
release=$1 exe=$2 minisign=$3 wine=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }

cd "$tmp" || exit 1
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Vexmoor test authority" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -keyout ca.key -out ca.pem 2>/dev/null || { echo "FAIL: no test authority"; exit 1; }
openssl req -newkey rsa:2048 -nodes -subj "/CN=Vexmoor test publisher" -keyout sign.key -out sign.csr 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >ext.cnf
openssl x509 -req -in sign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf -out sign.pem 2>/dev/null \
  || { echo "FAIL: no code-signing certificate"; exit 1; }
# An authority nobody trusts here, to show that the check does look at who signed.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Another authority" -keyout other.key -out other.pem 2>/dev/null
"$minisign" -G -W -p m.pub -s m.key >/dev/null

if ! "$release" --version 0.1.0 --key m.key --pub m.pub --origin http://127.0.0.1:1 --out out \
     --platform windows-x86_64 --binary "$exe" --authenticode-cert sign.pem --authenticode-key sign.key \
     --authenticode-ca ca.pem >release.log 2>&1; then
  cat release.log; echo "FAIL: the release tool did not sign"; exit 1
fi
program=out/vexmoor-0.1.0-windows-x86_64.exe
setup=out/vexmoor-0.1.0-windows-x86_64-setup.exe

verify() { osslsigncode verify -CAfile "$2" -in "$1" >"$tmp/verify.log" 2>&1; }
for f in "$program" "$setup"; do
  name=$(basename "$f")
  [ -f "$f" ] || { fail "$name was not published"; continue; }
  if verify "$f" ca.pem && grep -q "Vexmoor test publisher" verify.log; then ok "$name verifies against the test authority"
  else cat verify.log; fail "$name does not verify"; fi
  if verify "$f" other.pem; then fail "$name verifies against an authority that did not sign it"
  else ok "$name does not verify against another authority"; fi
  # One byte of the program's code, after the headers, changed after signing.
  cp "$f" changed.exe
  python3 -c "import sys; p=sys.argv[1]; d=bytearray(open(p,'rb').read()); d[4096]^=1; open(p,'wb').write(d)" changed.exe
  if verify changed.exe ca.pem; then fail "$name with a changed byte still verifies"
  else ok "$name with a changed byte fails the check"; fi
  rm -f changed.exe
done
if "$minisign" -V -q -p m.pub -x "$program.minisig" -m "$program"; then ok "the update's signature covers the signed program"
else fail "the update's signature does not verify the signed program"; fi
# What the signed installer installs.
export VEXMOOR_WINE_PREFIX="$tmp/prefix"
if timeout 180 "$wine" "$setup" /S; then
  installed=$(echo "$tmp"/prefix/drive_c/users/*/AppData/Local/Programs/Vexmoor)
  for f in vexmoor.exe uninstall.exe; do
    if verify "$installed/$f" ca.pem && grep -q "Vexmoor test publisher" verify.log; then ok "the installed $f is signed"
    else cat verify.log; fail "the installed $f is not signed"; fi
  done
  cmp -s "$installed/vexmoor.exe" "$program" && ok "the installed program is the update's asset" \
    || fail "the installed program differs from the published one"
else
  fail "the signed installer did not install"
fi
WINEPREFIX="$VEXMOOR_WINE_PREFIX" wineserver -k 2>/dev/null
# Signing is refused without both the certificate and the key.
if "$release" --version 0.1.0 --key m.key --pub m.pub --origin http://127.0.0.1:1 --out out2 \
     --platform windows-x86_64 --binary "$exe" --authenticode-cert sign.pem >/dev/null 2>&1; then
  fail "a certificate without its key was accepted"
else ok "a certificate without its key is refused"; fi
exit $((failures > 0))
