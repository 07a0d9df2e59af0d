#!/usr/bin/env bash
# The window under a real window manager: full screen at start; F11 leaves full screen to
# 1280 x 800 centred on the screen; it cannot be made smaller than 1024 x 600; F11 goes back to
# full screen; closing the window ends the program with status 0. The window carries the
# program's class and icon.
# Needs openbox and xdotool (skipped, status 77, without them). Run on a virtual display
# with a 1920x1080 screen (virtual_display.sh).
#   window_geometry.sh VEXMOOR_BINARY
set -uo pipefail
host=$1
for tool in openbox xdotool xwininfo xprop; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
tmp=$(mktemp -d /tmp/vexmoor-window-XXXXXX)
openbox >/dev/null 2>&1 &
wm=$!
cleanup() { kill $wm 2>/dev/null; [ -n "${pid:-}" ] && kill $pid 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
sleep 1

XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache VEXMOOR_TEST_DIALOGS=accept "$host" >"$tmp/log" 2>&1 &
pid=$!
w=
for _ in $(seq 120); do
  w=$(xdotool search --onlyvisible --name '^Vexmoor$' 2>/dev/null | head -1)
  [ -n "$w" ] && break
  sleep 0.5
done
[ -n "$w" ] || { echo "FAIL: no visible window titled Vexmoor"; cat "$tmp/log"; exit 1; }

failures=0
# Waits (up to 10 s) until the window's geometry is "X Y W H".
expect() {
  local want=$1 what=$2 got
  for _ in $(seq 40); do
    got=$(xwininfo -id "$w" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
                                    /Width:/ {wd=$2} /Height:/ {h=$2} END {print x, y, wd, h}')
    [ "$got" = "$want" ] && { echo "ok: $what ($got)"; return; }
    sleep 0.25
  done
  echo "FAIL: $what: geometry $got, expected $want"
  failures=$((failures + 1))
}
size() { xwininfo -id "$w" | awk '/Width:/ {wd=$2} /Height:/ {h=$2} END {print wd, h}'; }

expect "0 0 1920 1080" "full screen at start"
# The program's name and class (what the desktop file's StartupWMClass names) and its icon.
class=$(xprop -id "$w" WM_CLASS)
if [ "$class" = 'WM_CLASS(STRING) = "com.vexmoor.client", "Vexmoor"' ]; then echo "ok: window class"; else
  echo "FAIL: $class"; failures=$((failures + 1)); fi
icon() { xprop -id "$w" -f _NET_WM_ICON 32c -len 16 _NET_WM_ICON; }  # width, height of the first
for _ in $(seq 40); do [ "$(icon)" = "_NET_WM_ICON(CARDINAL) = 256, 256" ] && break; sleep 0.25; done
if [ "$(icon)" = "_NET_WM_ICON(CARDINAL) = 256, 256" ]; then echo "ok: window icon"; else
  echo "FAIL: no 256 x 256 window icon: $(icon)"; failures=$((failures + 1)); fi
xdotool windowfocus --sync "$w"; xdotool key F11
# Centred: the client area is 1280 x 800 and sits in the middle of the screen, give or take
# the window manager's frame.
for _ in $(seq 40); do [ "$(size)" = "1280 800" ] && break; sleep 0.25; done
read -r x y width height < <(xwininfo -id "$w" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
                                    /Width:/ {wd=$2} /Height:/ {h=$2} END {print x, y, wd, h}')
if [ "$width $height" = "1280 800" ] && [ $((x - 320)) -ge -2 ] && [ $((x - 320)) -le 2 ] \
   && [ $((y - 140)) -ge -40 ] && [ $((y - 140)) -le 40 ]; then
  echo "ok: F11 leaves full screen, 1280 x 800 centred ($x $y)"
else
  echo "FAIL: after F11: $x $y $width $height, expected 1280 x 800 near (320, 140)"
  failures=$((failures + 1))
fi
xdotool windowsize "$w" 500 300
for _ in $(seq 20); do [ "$(size)" = "1024 600" ] && break; sleep 0.25; done
if [ "$(size)" = "1024 600" ]; then echo "ok: cannot shrink below 1024 x 600"; else
  echo "FAIL: asked for 500 x 300, got $(size)"; failures=$((failures + 1)); fi
xdotool windowfocus --sync "$w"; xdotool key F11
expect "0 0 1920 1080" "F11 returns to full screen"

# Closed as a player closes it: the window manager asks the window to close (Alt+F4).
xdotool windowactivate --sync "$w" key --clearmodifiers alt+F4
for _ in $(seq 40); do kill -0 $pid 2>/dev/null || break; sleep 0.25; done
if kill -0 $pid 2>/dev/null; then
  echo "FAIL: the program still runs after its window closed"; failures=$((failures + 1))
else
  wait $pid; status=$?; pid=
  if [ $status -eq 0 ]; then echo "ok: closing the window ends the program"; else
    echo "FAIL: exit status $status after closing"; cat "$tmp/log"; failures=$((failures + 1)); fi
fi
echo "$((7 - failures)) passed, $failures failed"
[ $failures -eq 0 ]
