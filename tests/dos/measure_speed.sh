#!/bin/bash
# Frames per second of the DOS intro in DOSBox at four machine speeds, paced
# (at most one frame per VGA refresh, as the program runs) and unpaced (/U).
#
# usage: measure_speed.sh SPEED.COM BLURTIME.COM [OUTDIR]
# SPEED.COM is the speed build (target intro_dos_speed): it counts frames and
# PIT clocks of machine time, answers Escape after 10 s of machine time and
# writes SPEED.TXT once text mode is back. BLURTIME.COM (target
# dos_blur_speed) times the flame blur alone. The runs use cycles=fixed, so
# the figures are in emulated time and the same on any host. The fly-away's
# length is the motion's 86 to 281 frames (tests/dos/check_figures.py) at the
# paced run's fly-away rate. It ends with the deepest stack use of the shows
# (SPEED.TXT's stack_bytes: the speed build marks its stack at start).
set -u
here=$(cd "$(dirname "$0")" && pwd)
program=${1:?usage: measure_speed.sh SPEED.COM BLURTIME.COM [OUTDIR]}
blurtime=${2:?usage: measure_speed.sh SPEED.COM BLURTIME.COM [OUTDIR]}
out=${3:-${TMPDIR:-/tmp}/intro-speed.$$}
[ -f "$program" ] || { echo "measure_speed.sh: $program not found: build the intro_dos_speed target" >&2; exit 2; }
[ -f "$blurtime" ] || { echo "measure_speed.sh: $blurtime not found: build the dos_blur_speed target" >&2; exit 2; }
machines=("3000 DOSBox default" "7800 386DX-33" "25000 486DX2-66" "50000 Pentium-90")
pids=()
for m in "${machines[@]}"; do
  cycles=${m%% *}
  echo "measuring at cycles=fixed $cycles ..." >&2
  "$here/run_dosbox.sh" -d -o "$out/c$cycles" -c "$cycles" -O opl2 -T 120 -r SPEED "$program" > /dev/null &
  pids+=($!)
  "$here/run_dosbox.sh" -d -o "$out/u$cycles" -c "$cycles" -O opl2 -T 120 -r 'SPEED /U' "$program" > /dev/null &
  pids+=($!)
  "$here/run_dosbox.sh" -d -o "$out/b$cycles" -c "$cycles" -T 120 -r BLURTIME "$blurtime" > /dev/null &
  pids+=($!)
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
[ $failed = 0 ] || { echo "measure_speed.sh: a run failed; see $out/*/harness.log" >&2; exit 1; }
printf '| cycles=fixed | machine | paced fps | unpaced (/U) fps | fly-away fps | fly-away s | blur ms/pass | reference blur ms/pass |\n'
printf '|---:|---|---:|---:|---:|---:|---:|---:|\n'
for m in "${machines[@]}"; do
  cycles=${m%% *} name=${m#* }
  { sed 's/^/paced_/' "$out/c$cycles/drive/SPEED.TXT"; sed 's/^/unpaced_/' "$out/u$cycles/drive/SPEED.TXT"
    cat "$out/b$cycles/drive/BLUR.TXT"; } | tr -d '\r' | awk -v c="$cycles" -v n="$name" '
    { for (i = 1; i < NF; i += 2) v[$i] = $(i + 1) }
    END {
      r = 1193182
      paced = v["paced_escape_frames"] * r / v["paced_escape_pit_clocks"]
      unpaced = v["unpaced_escape_frames"] * r / v["unpaced_escape_pit_clocks"]
      fly = (v["paced_frames"] - v["paced_escape_frames"]) * r / (v["paced_pit_clocks"] - v["paced_escape_pit_clocks"])
      tick = 65536 / r * 1000   # ms per BIOS tick
      printf "| %d | %s | %.1f | %.1f | %.1f | %.1f to %.1f | %.1f | %.1f |\n", c, n, paced, unpaced, fly,
             86 / fly, 281 / fly, v["pass_ticks"] * tick / v["pass_passes"],
             v["reference_ticks"] * tick / v["reference_passes"]
    }'
done
# The speed build marks its stack; each run's report gives the show's deepest use.
cat "$out"/[cu]*/drive/SPEED.TXT | tr -d '\r' | awk '
  $1 == "stack_bytes" && $2 > used { used = $2 }
  $1 == "stack_size" { size = $2 }
  END { if (size) printf "\nDeepest stack use of the shows: %d of %d bytes (the report after the show adds its 2 KB buffer).\n", used, size }'
