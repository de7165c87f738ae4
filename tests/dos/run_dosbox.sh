#!/bin/bash
# Runs DOS programs in DOSBox without a screen: a private Xvfb display (or
# SDL's dummy video driver), DOSBox's own Ctrl+F5 screenshots, Escape through
# xdotool, SDL disk audio. Every step is bounded in time; only the Xvfb and
# DOSBox started here are stopped, by PID, so runs can go in parallel.
#
# usage: run_dosbox.sh -o DIR [options] -r 'PROGRAM ARGS' [-r ...] [FILE...]
#   -o DIR     output directory (drive C: is DIR/drive, screenshots DIR/shot_*.png)
#   -r LINE    a DOS command line run in order in one session (repeatable)
#   -n LINE    the same, for a command that must refuse: it fails the run
#              when it returns errorlevel 0
#   -c N       cycles=fixed N (default 10000)
#   -T SEC     bound for the whole run (default 40)
#   -d         SDL dummy video: no X server, no keys, no screenshots
#   -s LIST    Ctrl+F5 screenshots at these seconds after the window appeared
#   -e SEC     press Escape SEC seconds after the window appeared
#   -k SEC:ACTION  at SEC seconds: "type TEXT" (keys typed), "down KEY" or
#              "up KEY" (a key held and let go), "key KEY" (repeatable)
#   -a         capture the mixer output with SDL's disk driver (DIR/audio.raw,
#              signed 16-bit little-endian stereo at 44100 Hz)
#   -O MODE    [sblaster] oplmode (default none; opl2 for the AdLib)
#   -x S:K=V   extra config line for section S (repeatable)
#   -C FILE    a DOSBox config file read after ours: its settings win
#   -V         Ctrl+Alt+F5 reaches DOSBox (its video capture's key): the
#              private X server's keymap loses its console switch on F5
#   FILE...    further files copied to C:
# exit status: 0 every command returned errorlevel 0; 3 one did not;
#              124 the run hit its time bound; 2 setup failure
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../harness/xvfb.sh"
source "$here/../../harness/dosbox_settings.sh"
out= cycles=10000 bound=40 dummy=0 shots= escape_at= audio=0 opl=none
commands=() refusing=() extra=() actions=() confs=()
video_key=0
while getopts "o:r:n:c:T:ds:e:k:aO:x:C:V" opt; do
  case $opt in
    o) out=$OPTARG ;; r) commands+=("$OPTARG"); refusing+=(0) ;; n) commands+=("$OPTARG"); refusing+=(1) ;;
    c) cycles=$OPTARG ;; T) bound=$OPTARG ;;
    d) dummy=1 ;; s) shots=$OPTARG ;; e) escape_at=$OPTARG ;; k) actions+=("$OPTARG") ;;
    a) audio=1 ;; O) opl=$OPTARG ;; x) extra+=("$OPTARG") ;; C) confs+=(-conf "$OPTARG") ;; V) video_key=1 ;;
    *) echo "run_dosbox.sh: unknown option; see the usage at the top of the script" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
fail_setup() { echo "run_dosbox.sh: $*" >&2; exit 2; }
[ -n "$out" ] || fail_setup "no output directory: give -o DIR"
[ ${#commands[@]} -gt 0 ] || fail_setup "nothing to run: give -r 'PROGRAM ARGS'"
for a in ${actions[@]+"${actions[@]}"}; do
  [[ $a =~ ^[0-9.]+:(type|down|up|key)\ . ]] || fail_setup "-k $a: give SEC:type TEXT, SEC:down KEY, SEC:up KEY or SEC:key KEY"
done
for ((i = 1; i < ${#confs[@]}; i += 2)); do
  [ -f "${confs[i]}" ] || fail_setup "no such DOSBox config: ${confs[i]}"
done
for tool in dosbox stdbuf; do command -v $tool >/dev/null || fail_setup "$tool is missing (Debian: apt-get install dosbox coreutils)"; done
if [ $dummy = 0 ]; then
  for tool in Xvfb xdotool; do
    command -v $tool >/dev/null || fail_setup "$tool is missing (Debian: apt-get install xvfb xdotool)"
  done
fi

mkdir -p "$out" || fail_setup "cannot create $out"
out=$(cd "$out" && pwd)
rm -rf "$out/drive" "$out/capture" "$out/home" "$out"/shot_*.png "$out/audio.raw"
mkdir -p "$out/drive" "$out/capture" "$out/home"
upper() { echo "$1" | tr a-z A-Z; }
for f in "$@"; do
  [ -f "$f" ] || fail_setup "no such file: $f"
  cp "$f" "$out/drive/$(upper "$(basename "$f")")"
done

start=$(date +%s.%N)
elapsed() { awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { printf "%.2f", a - b }'; }
log() { echo "[$(elapsed)s] $*" >> "$out/harness.log"; }
: > "$out/harness.log"
before() { awk -v now="$(date +%s.%N)" -v t="$1" 'BEGIN { exit !(now < t) }'; }
at() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a + b }'; }
deadline=$(at "$start" "$bound")

nosound=true
[ $audio = 1 ] && nosound=false
config=$out/dosbox.conf
{
  dosbox_settings cycles="$cycles" captures="$out/capture" nosound=$nosound oplmode="$opl" || exit 2
  for x in ${extra[@]+"${extra[@]}"}; do echo "[${x%%:*}]"; echo "${x#*:}"; done
  echo "[autoexec]"
  echo "mount c \"$out/drive\""
  echo "c:"
  # DOSBox's shell opens a redirection even when the IF around it is false,
  # so a failure is recorded at a label of its own.
  n=0
  for c in "${commands[@]}"; do
    n=$((n + 1))
    echo "$c"
    if [ "${refusing[n - 1]}" = 1 ]; then
      echo "IF ERRORLEVEL 1 GOTO next$n"
      echo "GOTO failed$n"
    else
      echo "IF ERRORLEVEL 1 GOTO failed$n"
    fi
    echo ":next$n"
  done
  echo "ECHO done > FINISHED.TXT"
  echo "exit"
  n=0
  for c in "${commands[@]}"; do
    n=$((n + 1))
    echo ":failed$n"
    if [ "${refusing[n - 1]}" = 1 ]; then
      echo "ECHO command $n did not refuse: $c > FAILED$n.TXT"
    else
      echo "ECHO command $n failed: $c > FAILED$n.TXT"
    fi
    echo "GOTO next$n"
  done
} > "$config"

xvfb_pid= dosbox_pid=
stop_ours() {
  if [ -n "$dosbox_pid" ] && kill -0 "$dosbox_pid" 2>/dev/null; then
    kill "$dosbox_pid" 2>/dev/null; sleep 0.3; kill -9 "$dosbox_pid" 2>/dev/null
    wait "$dosbox_pid" 2>/dev/null
  fi
  stop_private_xvfb
  dosbox_pid=
}
trap stop_ours EXIT
trap 'exit 130' INT TERM

if [ $dummy = 0 ]; then
  start_private_xvfb 1024x768 "$out/xvfb.log" || fail_setup "could not start a private Xvfb display"
  display=$DISPLAY
  log "Xvfb $display pid $xvfb_pid"
  if [ $video_key = 1 ]; then
    command -v xkbcomp >/dev/null || fail_setup "xkbcomp is missing (Debian: apt-get install x11-xkb-utils)"
    # The server's keymap makes Ctrl+Alt+F5 a console switch, and the server
    # keeps the key press to itself: F5 becomes a key of one level.
    timeout 10 xkbcomp -xkb "$DISPLAY" "$out/keymap.xkb" 2>/dev/null &&
      sed -i '/key <FK05> {/,/};/c\    key <FK05> { [ F5 ] };' "$out/keymap.xkb" &&
      timeout 10 xkbcomp "$out/keymap.xkb" "$DISPLAY" 2>/dev/null ||
      fail_setup "could not load a keymap with Ctrl+Alt+F5 into the private X server"
  fi
  video=x11
else
  unset DISPLAY
  video=dummy
fi

if [ $audio = 1 ]; then
  # SDL 1.2's disk driver sleeps SDL_DISKAUDIODELAY ms per buffer (150 by
  # default, far too long): one 1024-frame block at 44100 Hz is 23 ms.
  export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$out/audio.raw SDL_DISKAUDIODELAY=23
else
  export SDL_AUDIODRIVER=dummy
fi
# stdbuf: DOSBox's log lines are the acknowledgements of the hot keys.
HOME=$out/home SDL_VIDEODRIVER=$video stdbuf -oL dosbox -conf "$config" ${confs[@]+"${confs[@]}"} -exit > "$out/dosbox.log" 2>&1 &
dosbox_pid=$!
log "dosbox pid $dosbox_pid (video $video, cycles $cycles, oplmode $opl)"

window=
if [ $dummy = 0 ]; then
  while before "$deadline" && kill -0 $dosbox_pid 2>/dev/null; do
    window=$(timeout 5 xdotool search --name DOSBox 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.05
  done
  [ -n "$window" ] || fail_setup "DOSBox opened no window (see $out/dosbox.log)"
  shown=$(date +%s.%N)
  log "window $window"
  press() {
    timeout 5 xdotool windowfocus "$window" 2>/dev/null
    timeout 5 xdotool key --delay 30 "$1" 2>/dev/null
    log "key $1"
  }
  # Presses KEY until DOSBox logs TEXT once more: keys sent in the first
  # moments after the window appears can be lost.
  press_until_logged() {
    local seen0 i j
    seen0=$(grep -c "$2" "$out/dosbox.log")
    for i in 1 2 3 4 5; do
      press "$1"
      for j in $(seq 30); do
        [ "$(grep -c "$2" "$out/dosbox.log")" -gt "$seen0" ] && return 0
        kill -0 $dosbox_pid 2>/dev/null || return 1
        sleep 0.05
      done
    done
    log "no acknowledgement of $1"
    return 1
  }
  events=()
  for t in ${shots//,/ }; do events+=("$t shot"); done
  [ -n "$escape_at" ] && events+=("$escape_at escape")
  for a in ${actions[@]+"${actions[@]}"}; do events+=("${a%%:*} ${a#*:}"); done
  # A key that went out late (a loaded host) moves the events after it on by
  # as much, so that they keep their place in the program's run.
  slip=0
  while read -r t what arg; do
    [ -n "$t" ] || continue
    when=$(at "$shown" "$(at "$t" "$slip")")
    while before "$when" && kill -0 $dosbox_pid 2>/dev/null; do sleep 0.02; done
    kill -0 $dosbox_pid 2>/dev/null || { log "DOSBox ended before the $what at ${t}s"; break; }
    if [ "$what" = shot ]; then
      if press_until_logged ctrl+F5 'Capturing Screenshot'; then
        sleep 0.3
        newest=$(ls -t "$out"/capture/*.png 2>/dev/null | head -1)
        [ -n "$newest" ] && mv "$newest" "$out/shot_$t.png" && log "screenshot shot_$t.png"
      fi
    else
      case $what in
        escape) press Escape; log "escape sent" ;;
        key) press "$arg" ;;
        *)
          timeout 5 xdotool windowfocus "$window" 2>/dev/null
          case $what in
            type) timeout 10 xdotool type --delay 60 "$arg" 2>/dev/null ;;
            down) timeout 5 xdotool keydown "$arg" 2>/dev/null ;;
            up) timeout 5 xdotool keyup "$arg" 2>/dev/null ;;
          esac
          log "$what $arg"
          ;;
      esac
      slip=$(awk -v a="$(date +%s.%N)" -v b="$(at "$shown" "$t")" 'BEGIN { printf "%.3f", a - b }')
    fi
  done < <(printf '%s\n' ${events[@]+"${events[@]}"} | sort -n)
fi

status=0
while kill -0 $dosbox_pid 2>/dev/null; do
  before "$deadline" || { log "time bound of ${bound}s reached: stopping DOSBox"; status=124; break; }
  sleep 0.05
done
if [ $status = 0 ]; then
  wait $dosbox_pid
  log "dosbox exited with status $?"
  dosbox_pid=
  if [ ! -e "$out/drive/FINISHED.TXT" ]; then
    log "the DOS session did not reach its end"; status=3
  elif ls "$out"/drive/FAILED*.TXT > /dev/null 2>&1; then
    log "$(cat "$out"/drive/FAILED*.TXT | tr -d '\r')"; status=3
  fi
fi
stop_ours
log "finished, status $status"
echo "run_dosbox.sh: status $status after $(elapsed)s, output in $out"
exit $status
