#!/bin/bash
# A remix's DOS release as a user makes and runs it: `amdtool remix` builds
# the ZIP of a remix whose words and song are nothing like the built-in
# show's; the archive holds the release's files with the remix's title; its
# program, run in DOSBox with the archive's DOSBOX.CNF between RESTORE SAVE
# and RESTORE CHECK, shows the remix's words on the beat, as the frames of
# `intro-capture --remix` do, and plays the remix's song, as
# `intro-capture --remix`'s WAV does (the notes of the remix's module).
#
# usage: test_remix_release.sh OUTDIR AMDTOOL INTRO-CAPTURE RESTORE.COM REMIX TEMPLATE-PROGRAM
set -u
here=$(cd "$(dirname "$0")" && pwd)
out=$1 amdtool=$2 capture=$3 restore=$4 remix=$5 template_program=$6
program=$(basename "$template_program" .COM)
check="/usr/bin/env python3 $here/check_intro.py"
escape_at=7
# Words stand on the screen for a moment after each beat: shots every half
# second catch some.
shots=$(seq -s, 2 0.5 6.5)
failures=0
step() { if "$@"; then :; else failures=$((failures + 1)); fi; }
. "$here/session_checks.sh"

rm -rf "$out" && mkdir -p "$out/unpacked"
if ! "$amdtool" remix "$remix" -o "$out/remix.zip" --module "$out/song.amd"; then
  echo "FAIL amdtool remix $remix -o remix.zip --module song.amd"
  exit 1
fi
title=$(sed -n 's/^title //p' "$remix")
step /usr/bin/env python3 "$here/check_release.py" "$out/remix.zip" --com "$template_program" --title "$title"

if /usr/bin/env python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
     "$out/remix.zip" "$out/unpacked"; then
  "$here/run_dosbox.sh" -o "$out/run" -O opl2 -a -T 45 -s "$shots" -e $escape_at -C "$out/unpacked/DOSBOX.CNF" \
    -r 'RESTORE SAVE' -r "$program" -r 'RESTORE CHECK CLOCK' "$out/unpacked/$program.COM" "$restore"
  step session_ended "$out/run" $? 0 "the remix's $program.COM ran in DOSBox, ended on Escape and gave the machine back"
  step $check picture "$out/run/shot_${shots%%,*}.png"
  step $check wide-words $(for t in ${shots//,/ }; do echo "$out/run/shot_$t.png"; done)
else
  echo "FAIL the remix's archive does not unpack"
  failures=$((failures + 1))
fi

# The same remix on the PC model: its first 450 frames (beats from frame 1)
# and 8 seconds of its sound.
if "$capture" --remix "$remix" --frames 450 --raw "$out/capture.raw" --wav "$out/capture.wav" --rate 44100; then
  step $check wide-words "$out/capture.raw"
  sox "$out/capture.wav" -t raw -e signed -b 16 -L -c 2 "$out/capture.raw.pcm" 2>/dev/null ||
    { echo "FAIL sox could not read intro-capture's WAV"; failures=$((failures + 1)); }
else
  echo "FAIL intro-capture --remix $remix"
  failures=$((failures + 1))
fi
if "$amdtool" trace "$out/song.amd" --ticks 600 > "$out/song_trace.txt"; then
  for sound in "$out/run/audio.raw:DOSBox's capture" "$out/capture.raw.pcm:intro-capture's WAV"; do
    echo "-- the remix's song in ${sound#*:}"
    step $check audio "${sound%%:*}" --trace "$out/song_trace.txt" --seconds 2:$((escape_at - 1))
  done
else
  echo "FAIL amdtool trace of the remix's song"
  failures=$((failures + 1))
fi
[ $failures = 0 ] && echo "remix release in DOSBox: all checks passed" || echo "remix release in DOSBox: $failures failed"
[ $failures = 0 ]
