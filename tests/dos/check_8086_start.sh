#!/bin/bash
# check_8086_start.sh OBJDUMP FLAME.elf: the start-up code that runs before
# the CPU is known to be a 386 (crt0.S from _start to cpu_checked, the test
# itself up to x87_probe, the refusals) holds only 8086 instructions, so that
# an 8086 or a 286 gets the message instead of an invalid opcode.
set -u
objdump=$1 elf=$2
[ -f "$elf" ] || { echo "check_8086_start.sh: $elf is missing: build intro_dos first" >&2; exit 2; }
address() { nm "$elf" | awk -v s="$1" '$3 == s { print "0x" $1 }'; }
failures=0
for range in "_start cpu_checked" "check_386_with_x87 x87_probe" "refusals check_386_with_x87"; do
  set -- $range
  from=$(address "$1") to=$(address "$2")
  if [ -z "$from" ] || [ -z "$to" ]; then
    echo "FAIL $1 or $2 not found in $elf"
    failures=$((failures + 1))
    continue
  fi
  # Opcodes an 8086 lacks: 386 operand, address and segment prefixes (66h,
  # 67h, 64h, 65h), two-byte opcodes (0Fh), and the 186's pusha, popa,
  # bound, push and imul with immediates, ins, outs, shifts by an immediate,
  # enter and leave.
  bad=$("$objdump" -d -Mi8086 --start-address="$from" --stop-address="$to" "$elf" |
        awk -F'\t' '/^ *[0-9a-f]+:\t/ {
          n = split($2, b, " "); i = 1
          while (i <= n && b[i] ~ /^(26|2e|36|3e|f0|f2|f3)$/) i++
          if (i <= n && b[i] ~ /^(66|67|64|65|0f|60|61|62|68|69|6a|6b|6c|6d|6e|6f|c0|c1|c8|c9)$/) print
        }')
  if [ -n "$bad" ]; then
    echo "FAIL instructions an 8086 does not have between $1 and $2:"
    echo "$bad"
    failures=$((failures + 1))
  else
    echo "PASS only 8086 instructions between $1 and $2"
  fi
done
[ $failures = 0 ]
