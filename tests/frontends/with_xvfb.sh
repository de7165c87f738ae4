#!/usr/bin/env bash
# with_xvfb.sh COMMAND...: runs COMMAND with DISPLAY on a private Xvfb
# (1920x1080, 24-bit), which goes away afterwards. Exit 77 (skipped) where
# Xvfb is missing.
set -u
command -v Xvfb >/dev/null || { echo "Xvfb missing: skipped"; exit 77; }
work=$(mktemp -d)
# -noreset: the server would otherwise start over whenever its last client
# goes, and a program that connects again at that moment finds no server.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER SDL_RENDER_DRIVER
"$@"
