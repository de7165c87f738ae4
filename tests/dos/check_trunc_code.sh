#!/bin/bash
# check_trunc_code.sh OBJDUMP BACKEND.elf: the truncation probe of the back-end
# check (platform::truncToInt16 under g++ -m16) stores through a 32-bit fistp
# and never through the 16-bit one that DOSBox gets wrong.
set -u
objdump=$1 elf=$2
[ -f "$elf" ] || { echo "check_trunc_code.sh: $elf is missing: build dos_backend_check first" >&2; exit 2; }
code=$("$objdump" -d -Mi8086 "$elf" | awk '/<_ZN12_GLOBAL__N_110truncProbeEd>:/,/^$/')
[ -n "$code" ] || { echo "check_trunc_code.sh: truncProbe not found in $elf" >&2; exit 1; }
if ! grep -qw fistpl <<< "$code"; then echo "FAIL no 32-bit fistpl in truncProbe"; echo "$code"; exit 1; fi
if grep -qwE 'fistps|fists|fistp' <<< "$code"; then echo "FAIL a 16-bit fistp in truncProbe"; echo "$code"; exit 1; fi
echo "PASS truncToInt16 stores through fistpl (32-bit)"
