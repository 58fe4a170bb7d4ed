#!/usr/bin/env bash
# Runs a program in an X server of its own with a window manager (openbox), so that window
# sizes, placement and focus behave as on a desktop. Tests run in parallel: each gets its own
# display, chosen by the server itself. TOVAK_SCREEN_SIZE (WIDTHxHEIGHT) sets the screen's
# size; 1280x1024 without it.
# Usage: with-window-manager.sh program [arguments...]
set -euo pipefail
work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# -noreset: the server otherwise resets when its last client leaves (the readiness probe below
# can be that client) and drops a connection made meanwhile, so openbox fails to open the display.
Xvfb -displayfd 3 -screen 0 "${TOVAK_SCREEN_SIZE:-1280x1024}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "with-window-manager: the X server did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '\n' <"$work/display")"

openbox --sm-disable >"$work/wm.log" 2>&1 &
wm_pid=$!
# The window manager is ready once it announces itself on the root window.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  echo "with-window-manager: openbox did not start" >&2
  cat "$work/wm.log" >&2
  exit 1
fi

"$@"
