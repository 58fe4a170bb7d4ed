#!/usr/bin/env bash
# Runs a command on an X server of its own, of the given screen size, with the openbox window
# manager, as a user's desktop would show the program:
#   run-with-wm.sh WIDTHxHEIGHT command [args...]
# The server picks a free display itself, so tests running side by side never collide.
set -euo pipefail
size=$1
shift
work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() {  # file, what
  for _ in $(seq 1 200); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  echo "run-with-wm: no $2" >&2
  exit 1
}

Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
wait_for "$work/display" "X server"
export DISPLAY=":$(head -n1 "$work/display")"
openbox --sm-disable --startup "sh -c 'echo up > $work/wm'" >/dev/null 2>&1 &
wm_pid=$!
wait_for "$work/wm" "window manager"
QT_QPA_PLATFORM=xcb "$@"
