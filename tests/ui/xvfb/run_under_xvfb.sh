#!/usr/bin/env bash
# Runs a test program under a private X server (Xvfb) with a window manager (openbox), then
# stops both. Usage: run_under_xvfb.sh PROGRAM [ARGS...]
set -euo pipefail

work=$(mktemp -d)
# -displayfd: the server picks a free display and writes its number once it is ready.
Xvfb -displayfd 5 -screen 0 1600x1300x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wm_pid=""
cleanup() {
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 0.5
QT_QPA_PLATFORM=xcb "$@"
