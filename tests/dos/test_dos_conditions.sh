#!/bin/bash
# The intro under the conditions that break DOS programs, one DOSBox session
# per condition (several for some), each between RESTORE SAVE and RESTORE
# CHECK (the vectors, text mode, the timer, no key left for the prompt, and
# where a show ran DOS's time against the real-time clock).
#
# usage: test_dos_conditions.sh CASE OUTDIR FLAME.COM HELPERS
#   HELPERS: the folder with RESTORE.COM, SCREEN.COM and MEMLEFT.COM.
#   CASE:
#   input-redirected        FLAME < NUL, FLAME < a file: Escape still ends
#                           the show
#   output-redirected       FLAME > NUL, FLAME > OUT.TXT: the words of the
#                           message appear (the font is captured from the
#                           screen), the file stays empty
#   no-vga                  machine=ega and machine=cga: one line, a non-zero
#                           status, the text screen and the machine untouched
#   short-of-memory         LOADFIX -530 (too little for the WorkBuffer),
#                           LOADFIX -600 (too little for the program) and
#                           MEMLEFT one KB under the figure the message gives:
#                           the message, the text on screen kept; MEMLEFT at
#                           the figure: the show runs
#   keys-during-flyaway     keys typed during the fly-away reach no prompt
#   escape-behind-held-key  cycles=fixed 3000 (what cycles=auto gives a
#                           real-mode program), a key held, Escape pressed:
#                           the show ends all the same
#   keys-that-are-no-escape Alt+] (scan code 1Bh, Escape's code) at 3 s and
#                           Ctrl+C at 4 s: the show is still on at 7 s and
#                           ends on the Escape at 8 s; at this speed no word
#                           of a slow run
#   second-escape           cycles=fixed 3000: Escape, then a second one
#                           2 s into the fly-away ends the show at once; the
#                           line on the slow run is on the screen after
#   found-on-the-path       typed by name at DOSBox's Z:\> prompt with
#                           PATH=Z:\;C:\DEMOS and the program in C:\DEMOS:
#                           our show runs, not DOSBox's own INTRO
#   break-vectors           BREAKVEC runs the program: INT 1Bh and 23h are
#                           the program's during the show, as before after
#   damaged-block           copies with a damaged show content block (a
#                           payload byte flipped, a wrong length): one line
#                           saying what is wrong, exit status 1, the text
#                           screen and the machine untouched
set -u
here=$(cd "$(dirname "$0")" && pwd)
case_name=$1 out=$2 intro=$3 helpers=$4
program=$(basename "$intro" .COM)
check="/usr/bin/env python3 $here/check_intro.py"
run="$here/run_dosbox.sh"
marker='TEXT-ON-THE-SCREEN-BEFORE-THE-INTRO'
failures=0
step() { if "$@"; then :; else failures=$((failures + 1)); fi; }
. "$here/session_checks.sh"
files=("$intro" "$helpers/RESTORE.COM" "$helpers/SCREEN.COM" "$helpers/MEMLEFT.COM" "$helpers/BREAKVEC.COM")
slow_line='frames a second, not 70. DOSBox: cycles=fixed 25000 (DOSBOX.CNF).'

# start NAME RUN_DOSBOX_ARGS...: a session in the background; then, after
# `wait`, ended NAME EXPECTED_STATUS checks how it ended and shows RESTORE.TXT,
# escaped NAME BOUND that Escape ended it within BOUND seconds.
start() {
  local name=$1
  shift
  ("$run" -o "$out/$name" "$@" "${files[@]}" > "$out/$name.log" 2>&1; echo $? > "$out/$name.status") &
}
ended() { step session_ended "$out/$1" "$(cat "$out/$1.status" 2>/dev/null)" "$2" "$1: every command ended as it should"; }
escaped() { step ended_after_escape "$out/$1" "$2" "$1: Escape ended the show"; }

mkdir -p "$out"
case $case_name in
  input-redirected)
    # From NUL, and from a file that holds an Escape of its own: only the
    # keyboard's counts.
    printf 'x\033x\r\n' > "$out/IN.TXT"
    files+=("$out/IN.TXT")
    for from in NUL IN.TXT; do
      start "input-$from" -c 25000 -O opl2 -T 40 -s 3 -e 4 -r 'RESTORE SAVE' -r "$program < $from" -r 'RESTORE CHECK CLOCK'
    done
    wait
    for from in NUL IN.TXT; do
      ended "input-$from" 0
      escaped "input-$from" 20
      step $check picture "$out/input-$from/shot_3.png"
    done
    ;;
  output-redirected)
    # Ten screenshots, each a pause of DOSBox's own clock behind the host's:
    # the DOS time is checked in the other cases.
    times=$(seq -s, 2 0.5 6.5)
    for to in NUL OUT.TXT; do
      start "output-$to" -c 25000 -O opl2 -T 45 -s "$times" -e 7.5 \
        -r 'RESTORE SAVE' -r "$program > $to" -r 'RESTORE CHECK'
    done
    wait
    for to in NUL OUT.TXT; do
      ended "output-$to" 0
      shots=()
      for t in ${times//,/ }; do shots+=("$out/output-$to/shot_$t.png"); done
      step $check words "${shots[@]}"
    done
    written="$out/output-OUT.TXT/drive/OUT.TXT"
    if [ -f "$written" ] && [ ! -s "$written" ]; then
      echo "PASS OUT.TXT is empty (nothing of the font capture went to standard output)"
    else
      echo "FAIL OUT.TXT missing or not empty ($(stat -c %s "$written" 2>/dev/null) bytes)"
      failures=$((failures + 1))
    fi
    ;;
  no-vga)
    for machine in ega cga; do
      start "$machine" -d -c 25000 -O opl2 -T 30 -x "dosbox:machine=$machine" \
        -r 'RESTORE SAVE' -r "ECHO $marker" -n "$program" -r SCREEN -r 'RESTORE CHECK'
    done
    wait
    for machine in ega cga; do
      ended "$machine" 0
      step $check screen "$out/$machine/drive/SCREEN.TXT" --kept "$marker" --shown 'This intro needs a VGA adapter.'
    done
    ;;
  short-of-memory)
    kb_hex=$(nm "${intro%.*}.elf" 2>/dev/null | awk '$3 == "__memory_kb" { print $1 }')
    if [ -z "$kb_hex" ]; then
      echo "FAIL short-of-memory: no __memory_kb in ${intro%.*}.elf (nm from binutils needed)"
      exit 1
    fi
    kb=$((16#$kb_hex))
    echo "the intro's figure: $kb KB"
    message="the intro needs $kb KB."
    # The figure leaves up to 512 bytes for DOS's copy of the environment
    # (DOSBox's is smaller) and is rounded up to the KB: one KB less than it
    # may still be enough, two KB less never are.
    refusals=("loadfix-530:LOADFIX -530" "loadfix-600:LOADFIX -600" "memleft-$((kb - 2)):MEMLEFT $((kb - 2))")
    for r in "${refusals[@]}"; do
      start "${r%%:*}" -d -c 25000 -O opl2 -T 30 \
        -r 'RESTORE SAVE' -r "${r#*:}" -r "ECHO $marker" -n "$program" -r SCREEN -r 'RESTORE CHECK'
    done
    start "memleft-$kb" -c 25000 -O opl2 -T 40 -s 2 -e 3 \
      -r 'RESTORE SAVE' -r "MEMLEFT $kb" -r "$program" -r 'RESTORE CHECK CLOCK'
    wait
    ended "memleft-$kb" 0
    for r in "${refusals[@]}"; do
      ended "${r%%:*}" 0
      step $check screen "$out/${r%%:*}/drive/SCREEN.TXT" --kept "$marker" --shown "$message" \
        --shown 'Unload resident programs'
    done
    step $check picture "$out/memleft-$kb/shot_2.png"
    ;;
  keys-during-flyaway)
    start flyaway-keys -c 25000 -O opl2 -T 40 -e 4 -k '4.5:type qdir' -k '5:key Return' \
      -r 'RESTORE SAVE' -r "$program" -r 'RESTORE CHECK CLOCK'
    wait
    ended flyaway-keys 0
    ;;
  escape-behind-held-key)
    start held-key -c 3000 -O opl2 -T 90 -k '3:down a' -e 8 -k '9:up a' \
      -r 'RESTORE SAVE' -r "$program" -r 'RESTORE CHECK CLOCK'
    wait
    ended held-key 0
    escaped held-key 60
    ;;
  keys-that-are-no-escape)
    start no-escape -c 25000 -O opl2 -T 40 -k '3:key alt+bracketright' -k '4:key ctrl+c' -s 7 -e 8 \
      -r 'RESTORE SAVE' -r "$program" -r SCREEN -r 'RESTORE CHECK CLOCK'
    wait
    ended no-escape 0
    # Had either key ended the show, its fly-away (4 s at most here) would
    # have been over before the shot, and DOSBox before the Escape.
    step $check picture "$out/no-escape/shot_7.png"
    escaped no-escape 20
    step $check screen "$out/no-escape/drive/SCREEN.TXT" --absent "$slow_line"
    ;;
  second-escape)
    start second-escape -c 3000 -O opl2 -T 90 -e 4 -k '6:key Escape' \
      -r 'RESTORE SAVE' -r "$program" -r SCREEN -r 'RESTORE CHECK CLOCK'
    wait
    ended second-escape 0
    # One Escape alone gives a fly-away of 9 s or more at this speed.
    step ended_after_escape "$out/second-escape" 5 "second-escape: the second Escape ended the fly-away" 'key Escape'
    step $check screen "$out/second-escape/drive/SCREEN.TXT" --shown "$slow_line"
    ;;
  found-on-the-path)
    start on-path -c 25000 -O opl2 -T 40 -s 3 -e 4 \
      -r 'RESTORE SAVE' -r 'MD DEMOS' -r "COPY $program.COM DEMOS" -r "DEL $program.COM" \
      -r 'SET PATH=Z:\;C:\DEMOS' -r 'Z:' -r "$program" -r 'C:' -r 'RESTORE CHECK CLOCK'
    wait
    ended on-path 0
    step $check picture "$out/on-path/shot_3.png"
    escaped on-path 20
    ;;
  break-vectors)
    start break-vectors -c 25000 -O opl2 -T 40 -e 4 \
      -r 'RESTORE SAVE' -r "BREAKVEC $program.COM" -r 'RESTORE CHECK CLOCK'
    wait
    ended break-vectors 0
    sed 's/\r$//; s/^/  BREAKVEC: /' "$out/break-vectors/drive/BREAKVEC.TXT" 2>/dev/null
    ;;
  damaged-block)
    # STATUS.BAT PROGRAM: runs it and writes its exit status to STATUS.TXT
    # (DOS's IF ERRORLEVEL N is "N or more"); the status stays for the
    # harness, which wants a refusal.
    printf '%s\r\n' '@ECHO OFF' '%1' 'IF ERRORLEVEL 2 GOTO more' 'IF ERRORLEVEL 1 GOTO one' \
      'ECHO 0 > STATUS.TXT' 'GOTO end' ':more' 'ECHO 2 or more > STATUS.TXT' 'GOTO end' \
      ':one' 'ECHO 1 > STATUS.TXT' ':end' > "$out/STATUS.BAT"
    damages=("flip-payload:FLIPPED:its content block fails its checksum"
             "wrong-length:LENGTH:the lengths in its content block do not add up")
    for d in "${damages[@]}"; do
      IFS=: read -r damage name _ <<< "$d"
      /usr/bin/env python3 "$here/show_block.py" "$intro" "$out/$name.COM" "$damage" ||
        { echo "FAIL could not damage a copy of $intro ($damage)"; exit 1; }
      files+=("$out/$name.COM")
    done
    files+=("$out/STATUS.BAT")
    for d in "${damages[@]}"; do
      IFS=: read -r damage name _ <<< "$d"
      start "$damage" -d -c 25000 -O opl2 -T 30 \
        -r 'RESTORE SAVE' -r "ECHO $marker" -n "CALL STATUS $name" -r SCREEN -r 'RESTORE CHECK'
    done
    wait
    for d in "${damages[@]}"; do
      IFS=: read -r damage name what <<< "$d"
      ended "$damage" 0
      step $check screen "$out/$damage/drive/SCREEN.TXT" --kept "$marker" \
        --printed "This program's show is damaged: $what. Download it again."
      status=$(tr -d '\r\n' < "$out/$damage/drive/STATUS.TXT" 2>/dev/null)
      if [ "$status" = 1 ]; then
        echo "PASS $damage: exit status 1"
      else
        echo "FAIL $damage: exit status ${status:-unknown}, not 1"
        failures=$((failures + 1))
      fi
    done
    ;;
  *)
    echo "test_dos_conditions.sh: unknown case '$case_name'; see the usage at the top" >&2
    exit 2
    ;;
esac
[ $failures = 0 ] && echo "intro in DOSBox, $case_name: all checks passed" || echo "intro in DOSBox, $case_name: $failures failed"
[ $failures = 0 ]
