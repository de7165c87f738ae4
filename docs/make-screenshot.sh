#!/usr/bin/env bash
# Regenerates docs/screenshot.png: frame 282 of the show (a word on the beat,
# the cube near), captured by intro-capture at 1600x1200.
set -euo pipefail
cd "$(dirname "$0")/.."
capture=${1:-build/programs/intro-capture/intro-capture}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$capture" --frames 282 --png "$work" --scale
cp "$work/frame-000282.png" docs/screenshot.png
