#!/usr/bin/env bash
# with_xvfb.sh COMMAND...: runs COMMAND with DISPLAY on a private Xvfb
# (1920x1080, 24-bit), which goes away afterwards. Exit 77 (skipped) where
# Xvfb is missing.
set -u
command -v Xvfb >/dev/null || { echo "Xvfb missing: skipped"; exit 77; }
source "$(dirname "$0")/xvfb.sh"
trap stop_private_xvfb EXIT
start_private_xvfb 1920x1080 /dev/null || { echo "Xvfb did not start"; exit 1; }
unset WAYLAND_DISPLAY SDL_VIDEODRIVER SDL_RENDER_DRIVER
"$@"
