#!/usr/bin/env bash
# Fetches the Debian sources of libsodium and Brotli, which the Windows program is linked with,
# into build/windows-deps/src (once). Their source entries are a deb-src twin of the machine's own
# Debian entries (/etc/apt/sources.list and sources.list.d), so no archive address is written here.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=build/windows-deps/src
packages=(libsodium brotli)

have_all() {
  local p
  for p in "${packages[@]}"; do compgen -G "$src/$p-[0-9]*/" >/dev/null || return 1; done
}
have_all && exit 0

twin=/etc/apt/sources.list.d/vexmoor-deb-src.sources
if ! apt-get source --print-uris -qq libsodium >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: no deb-src entry for the Windows libraries' sources; run this as root" >&2
    exit 1
  fi
  echo "setup: adding a deb-src twin of the machine's Debian entries ($twin)"
  python3 - "$twin" <<'PY'
import glob, re, sys
stanzas = []
# One-line entries: "deb [options] URI suite components".
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        m = re.match(r"\s*deb\s+(\[[^\]]*\]\s+)?(\S+)\s+(\S+)\s+(.*)$", line)
        if not m or "debian" not in m.group(2):
            continue
        opts = m.group(1) or ""
        signed = re.search(r"signed-by=(\S+?)\]?(\s|$)", opts)
        stanza = ["Types: deb-src", f"URIs: {m.group(2)}", f"Suites: {m.group(3)}", f"Components: {m.group(4).split('#')[0].strip()}"]
        if signed:
            stanza.append(f"Signed-By: {signed.group(1).rstrip(']')}")
        stanzas.append(stanza)
# deb822 entries: every Debian stanza of type deb gets a deb-src twin.
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    if path == sys.argv[1]:
        continue
    for block in re.split(r"\n\s*\n", open(path).read()):
        fields = [l for l in block.splitlines() if l.strip() and not l.lstrip().startswith("#")]
        kv = {l.split(":", 1)[0].strip().lower(): l.split(":", 1)[1].strip() for l in fields if ":" in l}
        if "deb" not in kv.get("types", "").split() or "debian" not in kv.get("uris", ""):
            continue
        if kv.get("enabled", "yes").lower() == "no":
            continue
        stanzas.append(["Types: deb-src"] + [l for l in fields if not l.lower().startswith("types:")])
if not stanzas:
    sys.exit("setup: no Debian entry found in the machine's apt sources")
with open(sys.argv[1], "w") as out:
    out.write("# deb-src twin of this machine's Debian entries, made by Vexmoor's scripts/setup.sh\n")
    out.write("\n\n".join("\n".join(s) for s in stanzas) + "\n")
PY
  apt-get update -qq
fi
mkdir -p "$src"
for p in "${packages[@]}"; do
  compgen -G "$src/$p-[0-9]*/" >/dev/null && continue
  echo "setup: fetching the sources of $p"
  # The newest source first; a mirror without it (some carry no security pool) gives the
  # release's own version instead.
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  (cd "$src" && { apt-get source -qq "$p" >/dev/null 2>&1 ||
                  { [ -n "$codename" ] && apt-get source -qq "$p/$codename" >/dev/null; }; })
done
have_all
