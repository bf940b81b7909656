#!/usr/bin/env bash
# Runs a command on the X server of xvfb-run with a window manager on it, as a user's
# desktop has one: openbox when it is installed, else none. The manager ends with the command.
# Usage: with_window_manager.sh COMMAND [ARGS...]
set -u
wm=""
if command -v openbox > /dev/null 2>&1; then
  openbox --sm-disable > /dev/null 2>&1 &
  wm=$!
  # The manager has taken the screen once it has set its check window on the root.
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
fi
rc=0
"$@" || rc=$?
if [ -n "$wm" ]; then
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
fi
exit "$rc"
