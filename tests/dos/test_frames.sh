#!/bin/bash
# The DOS build's screens against intro-capture's frames, byte for byte: a PC
# without the synthesizer, so no word depends on how fast the machine runs,
# Escape after frame 300, and the frames FRAMES.COM saves (main phase and
# fly-away) compared with the same frames of the capture.
#
# usage: test_frames.sh OUTDIR FRAMES.COM INTRO-CAPTURE
set -u
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: test_frames.sh OUTDIR FRAMES.COM INTRO-CAPTURE}
program=${2:?usage: test_frames.sh OUTDIR FRAMES.COM INTRO-CAPTURE}
capture=${3:?usage: test_frames.sh OUTDIR FRAMES.COM INTRO-CAPTURE}
escape_frame=300
frames=(1 2 150 300 301 350)
rm -rf "$out"
"$here/run_dosbox.sh" -d -o "$out" -c 100000 -O none -T 60 -r FRAMES "$program" > /dev/null ||
  { echo "FAIL FRAMES.COM did not run to its end in DOSBox; see $out/harness.log"; exit 1; }
"$capture" --no-synth --frames $escape_frame --raw "$out/capture.raw" ||
  { echo "FAIL intro-capture --no-synth --frames $escape_frame"; exit 1; }
failures=0
for f in "${frames[@]}"; do
  name=$(printf 'FRAME%03d.BIN' "$f")
  if [ ! -f "$out/drive/$name" ]; then
    echo "FAIL frame $f: the DOS program saved no $name"
    failures=$((failures + 1))
  elif cmp -s "$out/drive/$name" <(dd if="$out/capture.raw" bs=64000 skip=$((f - 1)) count=1 status=none); then
    echo "PASS frame $f is intro-capture's frame $f"
  else
    echo "FAIL frame $f differs from intro-capture's frame $f"
    failures=$((failures + 1))
  fi
done
exit $failures
