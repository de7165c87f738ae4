#!/bin/bash
# One DOSBox session: RESTORE SAVE, INTRO, RESTORE CHECK. Screenshots of the
# main phase and of the fly-away, Escape in between, the song captured, and
# the time from Escape to the end of the session bounded.
#
# usage: test_intro.sh opl2|none OUTDIR INTRO.COM RESTORE.COM [AMDTOOL MODULE]
#   opl2: with the AdLib; the song is checked against `AMDTOOL trace MODULE`
#   none: no synthesizer; the visuals run and the program exits cleanly
set -u
here=$(cd "$(dirname "$0")" && pwd)
mode=$1 out=$2 intro=$3 restore=$4 amdtool=${5:-} module=${6:-}
check="/usr/bin/env python3 $here/check_intro.py"
escape_at=5
picture_shot=4
# The fly-away shot: 20 frames or so into it, whatever the build's speed.
flyaway_shot=$(awk -v e=$escape_at 'BEGIN { print e + 0.3 }')
# Escape to the end of the DOS session: the fly-away and the restore check
# (about 1 s).
exit_bound=20
failures=0
step() { if "$@"; then :; else failures=$((failures + 1)); fi; }

args=(-o "$out" -c 25000 -O "$mode" -T 45 -s "$picture_shot,$flyaway_shot" -e $escape_at
      -r 'RESTORE SAVE' -r INTRO -r 'RESTORE CHECK')
[ "$mode" = opl2 ] && args+=(-a)
"$here/run_dosbox.sh" "${args[@]}" "$intro" "$restore"
status=$?
if [ $status = 0 ]; then
  echo "PASS the session ran INTRO and RESTORE CHECK with errorlevel 0"
else
  echo "FAIL run_dosbox.sh status $status (3: a command failed, 124: time bound); see $out/harness.log"
  failures=$((failures + 1))
fi
[ -f "$out/drive/RESTORE.TXT" ] && sed 's/\r$//; s/^/  RESTORE: /' "$out/drive/RESTORE.TXT"

escape_time=$(sed -n 's/^\[\([0-9.]*\)s\] escape sent$/\1/p' "$out/harness.log")
end_time=$(sed -n 's/^\[\([0-9.]*\)s\] dosbox exited.*/\1/p' "$out/harness.log")
if [ -n "$escape_time" ] && [ -n "$end_time" ] &&
   awk -v a="$escape_time" -v b="$end_time" -v m=$exit_bound 'BEGIN { exit !(b - a <= m) }'; then
  echo "PASS after Escape the intro flew away and the session ended within ${exit_bound}s ($escape_time s -> $end_time s)"
else
  echo "FAIL no end within ${exit_bound}s of Escape (escape at ${escape_time:-never}, end at ${end_time:-never})"
  failures=$((failures + 1))
fi

step $check picture "$out/shot_$picture_shot.png"
step $check flyaway "$out/shot_$flyaway_shot.png"
if [ "$mode" = opl2 ]; then
  if "$amdtool" trace "$module" --ticks 600 > "$out/song_trace.txt"; then
    step $check audio "$out/audio.raw" --trace "$out/song_trace.txt" --seconds 2:$escape_at
  else
    echo "FAIL amdtool trace of $module"
    failures=$((failures + 1))
  fi
fi
[ $failures = 0 ] && echo "intro in DOSBox ($mode): all checks passed" || echo "intro in DOSBox ($mode): $failures failed"
[ $failures = 0 ]
