#!/bin/bash
# One DOSBox session: RESTORE SAVE, the intro, RESTORE CHECK. Screenshots of the
# main phase and of the fly-away, Escape in between, the song captured, and
# the time from Escape to the end of the session bounded.
#
# usage: test_intro.sh opl2|none OUTDIR FLAME.COM RESTORE.COM [AMDTOOL MODULE]
#   opl2: with the AdLib; the song is checked against `AMDTOOL trace MODULE`,
#         and its end for a click
#   none: no synthesizer; the visuals run and the program exits cleanly
set -u
here=$(cd "$(dirname "$0")" && pwd)
mode=$1 out=$2 intro=$3 restore=$4 amdtool=${5:-} module=${6:-}
program=$(basename "$intro" .COM)
check="/usr/bin/env python3 $here/check_intro.py"
escape_at=5
picture_shot=4
# The fly-away shots: one as soon as the harness can after Escape (it lands
# some 30 frames in), as a short fly-away's object leaves the screen within
# 50 frames, and one later; the best of them counts.
flyaway_shots=$(awk -v e=$escape_at 'BEGIN { print e + 0.05 "," e + 0.4 }')
# Escape to the end of the DOS session: the fly-away and the restore check
# (about 1 s).
exit_bound=20
failures=0
step() { if "$@"; then :; else failures=$((failures + 1)); fi; }
. "$here/session_checks.sh"

args=(-o "$out" -c 25000 -O "$mode" -T 45 -s "$picture_shot,$flyaway_shots" -e $escape_at
      -r 'RESTORE SAVE' -r "$program" -r 'RESTORE CHECK CLOCK')
[ "$mode" = opl2 ] && args+=(-a)
"$here/run_dosbox.sh" "${args[@]}" "$intro" "$restore"
step session_ended "$out" $? 0 "the session ran $program and RESTORE CHECK with errorlevel 0"
step ended_after_escape "$out" $exit_bound "after Escape the intro flew away"

step $check picture "$out/shot_$picture_shot.png"
step $check flyaway $(for t in ${flyaway_shots//,/ }; do echo "$out/shot_$t.png"; done)
if [ "$mode" = opl2 ]; then
  if "$amdtool" trace "$module" --ticks 600 > "$out/song_trace.txt"; then
    step $check audio "$out/audio.raw" --trace "$out/song_trace.txt" --seconds 2:$escape_at
    step $check ending "$out/audio.raw" --seconds 2:$escape_at
  else
    echo "FAIL amdtool trace of $module"
    failures=$((failures + 1))
  fi
fi
[ $failures = 0 ] && echo "intro in DOSBox ($mode): all checks passed" || echo "intro in DOSBox ($mode): $failures failed"
[ $failures = 0 ]
