#!/bin/bash
# The release archive: its contents (check_release.py), then the program it
# holds run in DOSBox with the DOSBOX.CNF it holds read after the harness's
# own settings, between RESTORE SAVE and RESTORE CHECK, and its /? text.
#
# usage: test_release.sh FLAME.ZIP FLAME.COM FLAME.elf NM README.md RESTORE.COM OUTDIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
zip=$1 com=$2 elf=$3 nm=$4 readme=$5 restore=$6 out=$7
name=$(basename "$com")
program=${name%.COM}
failures=0
step() { if "$@"; then :; else failures=$((failures + 1)); fi; }
. "$here/session_checks.sh"

kb_hex=$("$nm" "$elf" 2>/dev/null | awk '$3 == "__memory_kb" { print $1 }')
[ -n "$kb_hex" ] || { echo "FAIL no __memory_kb in $elf"; exit 1; }
step /usr/bin/env python3 "$here/check_release.py" "$zip" --com "$com" --memory-kb $((16#$kb_hex)) --readme "$readme"

rm -rf "$out/unpacked" && mkdir -p "$out/unpacked"
if /usr/bin/env python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$out/unpacked"; then
  "$here/run_dosbox.sh" -o "$out/run" -O none -T 40 -s 3 -e 4 -C "$out/unpacked/DOSBOX.CNF" \
    -r 'RESTORE SAVE' -r "$program" -r 'RESTORE CHECK CLOCK' -r "$program /? > USAGE.TXT" \
    -n "$program /X > UNKNOWN.TXT" "$out/unpacked/$name" "$restore"
  step session_ended "$out/run" $? 0 \
    "the archive's $name ran in DOSBox, ended on Escape and gave the machine back; /? exits 0, /X does not"
  if grep -q "config file $out/unpacked/DOSBOX.CNF" "$out/run/dosbox.log"; then
    echo "PASS DOSBox read the archive's DOSBOX.CNF"
  else
    echo "FAIL DOSBox did not report reading DOSBOX.CNF (see $out/run/dosbox.log)"
    failures=$((failures + 1))
  fi
  step /usr/bin/env python3 "$here/check_intro.py" picture "$out/run/shot_3.png"
  step /usr/bin/env python3 "$here/check_intro.py" usage "$out/run/drive/USAGE.TXT" --program "$program"
  step /usr/bin/env python3 "$here/check_intro.py" usage "$out/run/drive/UNKNOWN.TXT" --program "$program" \
    --first 'Unknown argument: /X'
else
  echo "FAIL the archive does not unpack"
  failures=$((failures + 1))
fi
[ $failures = 0 ] && echo "release archive: all checks passed" || echo "release archive: $failures failed"
[ $failures = 0 ]
