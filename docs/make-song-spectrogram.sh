#!/usr/bin/env bash
# Regenerates docs/song-spectrogram.png: the song's sound as intro-capture
# writes it (48 kHz, the fixed output gain) over the song once through (the
# intro and the loop) and the fly-away,
# drawn by sox. Needs sox (Debian package).
set -euo pipefail
cd "$(dirname "$0")/.."
capture=${1:-build/programs/intro-capture/intro-capture}
seconds=50  # the song once through: the intro (7 s), the loop (42.2 s) and its start
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$capture" --seconds "$seconds" --wav "$work/song.wav"
sox "$work/song.wav" -n spectrogram -x 1800 -y 513 -z 90 \
    -t "Cinder (intro-capture --seconds $seconds --wav, 48 kHz, fixed gain)" -o docs/song-spectrogram.png
