#!/usr/bin/env bash
# Benchmarks of the host (figures, not pass/fail):
#   - cold start to first paint under Xvfb, next to a bare WebKitGTK window on an empty page, with
#     the host's software-drawing settings and without (each: start the process, load, wait for
#     the page's first frame, take a snapshot of the web view, write a PNG, exit);
#   - binary size; resident memory after load (host process, and with the web view's processes);
#   - decoding throughput of the content table next to the `brotli -d` command on the same bytes;
#   - time to pack the content folder (from scratch and when nothing changed).
# Usage: host/bench/run.sh [BUILD_DIR]   (default build/host; RUNS=5 start-ups each)
#        STARTS_ONLY=1 stops after the cold starts.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../../build/host}")
runs=${RUNS:-5}

if [ -z "${VEXMOOR_BENCH_IN_X:-}" ]; then
  cmake --build "$build" --target vexmoor vexmoor-bare-webkit vexmoor-content-bench vexmoor-table-gen >/dev/null
  VEXMOOR_BENCH_IN_X=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build"
fi

tmp=$(mktemp -d /tmp/vexmoor-bench-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache VEXMOOR_TEST_DIALOGS=accept
host=$build/vexmoor

now_ms() { date +%s%3N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

startup() {  # PNG command... -> "first-paint exit": ms from exec to the PNG written, and to the exit
  local png=$1 t0 t1 painted
  shift
  rm -f "$png"
  t0=$(now_ms)
  "$@" >/dev/null 2>&1 || true
  t1=$(now_ms)
  if [ ! -s "$png" ]; then echo "failed failed"; return; fi
  painted=$(stat -c %.3Y "$png" | tr -d .)
  echo "$((painted - t0)) $((t1 - t0))"
}

# Without a GPU the host turns two of WebKit's software-drawing defaults off (see gtk_webkit.cpp);
# the like-for-like bare window starts with the same two settings.
like=(env)
if ! compgen -G '/dev/dri/renderD*' >/dev/null; then
  like=(env WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_SKIA_ENABLE_CPU_RENDERING=1)
fi

echo "== cold start (median of $runs, ms; the three alternate, so all see the same load; nproc $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg))"
# First paint: the PNG written, which both take once the page's load event and the animation
# frame after it have come (the host's page has then drawn its sign-in screen). Exit: the process
# has ended (the host also waits for its web processes to write their data out).
# A desktop session has a session bus (the host registers its one instance on it): all run in one.
for i in $(seq "$runs"); do
  echo "host $(startup "$tmp/h.png" dbus-run-session -- "$host" --screenshot "$tmp/h.png" --wait-ms 0)"
  echo "like $(startup "$tmp/l.png" "${like[@]}" dbus-run-session -- "$build/vexmoor-bare-webkit" "$tmp/l.png")"
  echo "bare $(startup "$tmp/b.png" dbus-run-session -- "$build/vexmoor-bare-webkit" "$tmp/b.png")"
done >"$tmp/starts"
column() { awk -v k="$1" -v c="$2" '$1 == k && $c != "failed" {print $c}' "$tmp/starts" | median; }
printf '%-58s %12s %6s\n' "" "first paint" "exit"
printf '%-58s %12s %6s\n' "vexmoor (client page from the table, sign-in drawn)" "$(column host 2)" "$(column host 3)"
printf '%-58s %12s %6s\n' "bare WebKitGTK window, empty page, host's drawing settings" "$(column like 2)" "$(column like 3)"
printf '%-58s %12s %6s\n' "bare WebKitGTK window, empty page, WebKit's defaults" "$(column bare 2)" "$(column bare 3)"
awk -v hp="$(column host 2)" -v he="$(column host 3)" -v lp="$(column like 2)" -v le="$(column like 3)" \
  -v bp="$(column bare 2)" 'BEGIN {printf "ratio to the like-for-like window: %.2f at first paint, %.2f at exit; to the default one: %.2f at first paint\n", hp / lp, he / le, hp / bp}'
echo "all runs (first paint, exit): $(paste -sd' ' "$tmp/starts" | sed 's/ \(host\|like\|bare\) /, \1 /g')"

[ -n "${STARTS_ONLY:-}" ] && exit 0

echo "== binary size"
cp "$host" "$tmp/stripped" && strip "$tmp/stripped"
echo "vexmoor: $(stat -c %s "$host") bytes ($(stat -c %s "$tmp/stripped") stripped); embedded table: $(stat -c %s "$build/vexmoor_embedded_content.bin") bytes"

echo "== resident memory after load (kB)"
tree_rss() {  # pid -> sum of VmRSS of the process and all its descendants
  local total=0 p
  local v
  for p in $1 $(pgrep -P "$1" || true); do
    if [ "$p" != "$1" ]; then v=$(tree_rss "$p"); else v=$(awk '/VmRSS/ {print $2}' /proc/"$p"/status 2>/dev/null); fi
    total=$((total + ${v:-0}))  # a process that ended meanwhile counts nothing
  done
  echo $total
}
"$host" --screenshot "$tmp/m.png" --wait-ms 8000 >/dev/null 2>&1 &
pid=$!
own=0 all=0
while kill -0 $pid 2>/dev/null; do
  o=$(awk '/VmRSS/ {print $2}' /proc/$pid/status 2>/dev/null)
  a=$(tree_rss $pid)
  [ "${o:-0}" -gt 0 ] && own=$o && all=$a
  sleep 0.5
done
wait $pid || true
echo "host process: $own; host with its web view processes: $all"

echo "== table decoding throughput"
"$build/vexmoor-content-bench" 20
mkdir -p "$tmp/br"
"$build/vexmoor-content-bench" --dump "$tmp/br"
orig=$("$host" --list-content | awk -F'\t' '{s += $3} END {print s}')
t0=$(date +%s%N)
for r in $(seq 20); do for f in "$tmp"/br/*.br; do brotli -d -c "$f" >/dev/null; done; done
t1=$(date +%s%N)
awk -v b="$orig" -v ns=$((t1 - t0)) 'BEGIN {printf "brotli -d (one command per entry, 20 rounds): %.1f MB/s decoded\n", 20*b/1e6/(ns/1e9)}'
big=$(ls -S "$tmp"/br/*.br | head -1)
t0=$(date +%s%N)
for r in $(seq 20); do brotli -d -c "$big" >/dev/null; done
t1=$(date +%s%N)
size=$(brotli -d -c "$big" | wc -c)
awk -v b="$size" -v ns=$((t1 - t0)) 'BEGIN {printf "brotli -d on the largest entry alone (%d bytes, 20 rounds): %.1f MB/s decoded\n", b, 20*b/1e6/(ns/1e9)}'

echo "== packing the content folder (quality 11)"
dir=$(grep -E '^VEXMOOR_CONTENT_DIR' "$build/CMakeCache.txt" | cut -d= -f2-)
t0=$(now_ms); "$build/vexmoor-table-gen" "$dir" "$tmp/t.bin" >/dev/null; t1=$(now_ms)
echo "from scratch: $((t1 - t0)) ms"
t0=$(now_ms); "$build/vexmoor-table-gen" "$dir" "$tmp/t.bin" >/dev/null; t1=$(now_ms)
echo "nothing changed (entries reused): $((t1 - t0)) ms"
