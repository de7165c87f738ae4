#!/bin/bash
# The speed figures the texts give (README.md, docs/performance.md, and the
# archive's README.TXT and DOSBOX.CNF) against SPEED.COM's runs at 3000 and
# 25000 fixed cycles, paced and unpaced (/U), within 10 % (check_figures.py);
# and the pacing without a synthesizer (its timer runs at 50 a second then).
# Fixed cycles make them machine time: the same on a loaded host.
#
# usage: test_figures.sh SPEED.COM FLAME.ZIP REPOSITORY OUTDIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
speed=$1 zip=$2 repo=$3 out=$4
mkdir -p "$out"
runs=("3000:SPEED" "3000/U:SPEED /U" "25000:SPEED" "25000/U:SPEED /U")
pids=()
for r in "${runs[@]}"; do
  key=${r%%:*} dir=$out/c${key//\//-}
  cycles=${key%/U}
  "$here/run_dosbox.sh" -d -o "$dir" -c "$cycles" -O opl2 -T 120 -r "${r#*:}" "$speed" > "$dir.log" 2>&1 &
  pids+=($!)
done
"$here/run_dosbox.sh" -d -o "$out/no-synth" -c 25000 -O none -T 120 -r SPEED "$speed" > "$out/no-synth.log" 2>&1 &
pids+=($!)
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
if [ $failed != 0 ]; then
  echo "FAIL a run of SPEED.COM did not end as it should; see $out/c*/harness.log"
  exit 1
fi
rm -rf "$out/unpacked" && mkdir -p "$out/unpacked"
/usr/bin/env python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$out/unpacked" ||
  { echo "FAIL the archive $zip does not unpack"; exit 1; }
args=()
for r in "${runs[@]}"; do
  key=${r%%:*}
  args+=(--speed "$key=$out/c${key//\//-}/drive/SPEED.TXT")
done
/usr/bin/env python3 "$here/check_figures.py" "${args[@]}" \
  --refresh "25000 cycles without a synthesizer=$out/no-synth/drive/SPEED.TXT" \
  --text "README.md=$repo/README.md" --text "docs/performance.md=$repo/docs/performance.md" \
  --text "README.TXT=$out/unpacked/README.TXT" --text "DOSBOX.CNF=$out/unpacked/DOSBOX.CNF"
