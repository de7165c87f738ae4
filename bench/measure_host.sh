#!/bin/bash
# Whole-process figures of the host programs, each against a reference run on
# the same machine in the same session:
#   1. intro-capture of the whole show to a 1600x1200 video, as a multiple of
#      real time (and the same run without the video, for the encoder's share);
#   2. intro in a 1280x960 window on a private Xvfb display, sound through
#      SDL's dummy driver, CPU time per second of show, against DOSBox
#      running FLAME.COM for the same length on the same display, scaled to
#      the same 1280x960 (and, for comparison, unscaled); beside them, a
#      program that only keeps the intro's two clocks (70 frames and 48.5
#      audio buffers a second), for what merely waking up costs here.
# CPU times are /usr/bin/time's user + system of the whole process (children
# included); the X server's own, read from /proc, is shown beside it and
# added to it for the whole-system figure, the headline.
#
# usage: measure_host.sh [-b BUILD] [-o DIR] [-m SECONDS] [-t SECONDS] [-c CYCLES] [-B INTRO] [-r ROUNDS] [-C] [-D] [-h|--help]
#   -b BUILD    build directory (default: the one this script is in, else ./build)
#   -o DIR      where outputs and logs go (default: a new directory under /tmp)
#   -m SECONDS  main phase of the captured show (default 45: the song's whole loop)
#   -t SECONDS  seconds before Escape in the intro and DOSBox runs (default 45:
#               the song's whole loop, so start-up weighs as little as it would
#               for a watcher)
#   -c CYCLES   DOSBox cycles=fixed (default 25000, the 486DX2-66 of docs/performance.md)
#   -B INTRO    also run this intro program (an earlier build's, say) as shipped,
#               right after the build's own, for a before and after in one run
#   -r ROUNDS   run the intro's window runs (as shipped, -B, Render) this many
#               times in turn and report each one's medians (default 1): single
#               runs of one program differ by up to a fifth here
#   -C          leave out the capture
#   -D          leave out intro against DOSBox
#   -h, --help  show this text and exit
# Prints the figures and writes them as KEY VALUE lines to DIR/host-figures.txt.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../harness/xvfb.sh"
source "$here/../harness/dosbox_settings.sh"
build= out= main_s=45 show_s=45 cycles=25000 capture=1 versus=1 baseline_bin= rounds=1
usage() { sed -n '2,/^set -u$/{/^set -u$/d;s/^# \{0,1\}//;p}' "$0"; }
[ "${1:-}" = --help ] && { usage; exit 0; }
while getopts "b:o:m:t:c:B:r:CDh" opt; do
  case $opt in
    h) usage; exit 0 ;;
    b) build=$OPTARG ;; o) out=$OPTARG ;; m) main_s=$OPTARG ;; t) show_s=$OPTARG ;; c) cycles=$OPTARG ;;
    B) baseline_bin=$OPTARG ;; r) rounds=$OPTARG ;;
    C) capture=0 ;; D) versus=0 ;;
    *) echo "measure_host.sh: unknown option; see measure_host.sh --help" >&2; exit 2 ;;
  esac
done
figures_tmp=
fail() {
  echo "measure_host.sh: $*" >&2
  [ -n "$figures_tmp" ] && rm -f "$figures_tmp"
  exit 1
}
case $rounds in '' | *[!0-9]* | 0) fail "-r $rounds: give a whole number of rounds, 1 or more" ;; esac
if [ -z "$build" ]; then
  if [ -x "$here/../programs/intro/intro" ]; then build=$here/..; else build=$PWD/build; fi
fi
[ -d "$build" ] || fail "no build directory $build: give -b BUILD"
build=$(cd "$build" && pwd)
[ -n "$out" ] || out=$(mktemp -d "${TMPDIR:-/tmp}/intro-host-figures.XXXXXX") || fail "cannot make a directory under /tmp"
mkdir -p "$out" || fail "cannot create $out"
out=$(cd "$out" && pwd)
capture_bin=$build/programs/intro-capture/intro-capture
intro_bin=$build/programs/intro/intro
dos_program=$build/platform/dos/FLAME.COM
pacing_bin=$build/bench/host/pacing_reference
[ -x /usr/bin/time ] || fail "/usr/bin/time is missing (Debian: apt-get install time)"
if [ $capture = 1 ]; then
  [ -x "$capture_bin" ] || fail "$capture_bin not found: build the intro-capture target"
  command -v ffmpeg > /dev/null || fail "ffmpeg is missing (Debian: apt-get install ffmpeg)"
fi
if [ $versus = 1 ]; then
  [ -x "$capture_bin" ] || fail "$capture_bin not found: build the intro-capture target"
  [ -x "$intro_bin" ] || fail "$intro_bin not found: build the intro target"
  [ -z "$baseline_bin" ] || [ -x "$baseline_bin" ] || fail "-B $baseline_bin: no such program"
  [ -f "$dos_program" ] || fail "$dos_program not found: build the intro_dos target"
  for tool in Xvfb xdotool dosbox; do
    command -v $tool > /dev/null || fail "$tool is missing (Debian: apt-get install xvfb xdotool dosbox)"
  done
fi

figures=$out/host-figures.txt
figures_tmp=$figures.tmp
: > "$figures_tmp"
note() { echo "$1 $2" >> "$figures_tmp"; }
calc() { awk "BEGIN { printf \"%.${1}f\", $2 }"; }
# "ELAPSED USER SYSTEM" as /usr/bin/time wrote it (the last line: any
# "Command exited with status" line comes first).
read_time() { tail -1 "$1"; }
# round_name NAME ROUND: the files of round ROUND of NAME's runs (NAME, NAME-2, ...).
round_name() { if [ "$2" -gt 1 ]; then echo "$1-$2"; else echo "$1"; fi; }
# median FILE COLUMN: the median of COLUMN (space-separated) over FILE's lines.
median() {
  cut -d' ' -f"$2" "$1" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# ---- 1. The whole show to video ----------------------------------------------
if [ $capture = 1 ]; then
  echo "capture: intro-capture --seconds $main_s --video (1600x1200 with sound) ..." >&2
  /usr/bin/time -f '%e %U %S' -o "$out/capture.time" \
    "$capture_bin" --seconds "$main_s" --video "$out/show.mp4" --frame-log "$out/show-frames.log" ||
    fail "intro-capture failed; its message is above"
  echo "capture: the same run without the video (frame log and WAV) ..." >&2
  /usr/bin/time -f '%e %U %S' -o "$out/capture-novideo.time" \
    "$capture_bin" --seconds "$main_s" --wav "$out/show.wav" --frame-log "$out/show-frames-novideo.log" ||
    fail "intro-capture failed; its message is above"
  frames=$(wc -l < "$out/show-frames.log")
  show=$(calc 2 "$frames / 70")
  read -r e u s < <(read_time "$out/capture.time")
  read -r e2 u2 s2 < <(read_time "$out/capture-novideo.time")
  note capture_frames "$frames"
  note capture_show_s "$show"
  note capture_wall_s "$e"
  note capture_cpu_s "$(calc 2 "$u + $s")"
  note capture_realtime_x "$(calc 2 "$show / $e")"
  note capture_novideo_wall_s "$e2"
  note capture_novideo_cpu_s "$(calc 2 "$u2 + $s2")"
  note capture_novideo_realtime_x "$(calc 1 "$show / ($e2 > 0 ? $e2 : 0.01)")"
fi

# ---- 2. intro against DOSBox on a private X server --------------------------
xvfb_pid= run_pid=
stop_ours() {
  if [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; then
    # /usr/bin/time waits for its child: stop the child, then it ends.
    for child in $(ps -o pid= --ppid "$run_pid" 2>/dev/null); do kill "$child" 2>/dev/null; done
    sleep 0.5
    for child in $(ps -o pid= --ppid "$run_pid" 2>/dev/null); do kill -9 "$child" 2>/dev/null; done
    wait "$run_pid" 2>/dev/null
  fi
  stop_private_xvfb
  run_pid=
}
trap stop_ours EXIT
trap 'exit 130' INT TERM

# CPU seconds the X server has used so far.
xvfb_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' "/proc/$xvfb_pid/stat"
}

start_xvfb() {
  start_private_xvfb "$1" "$out/xvfb.log" || fail "could not start a private Xvfb display"
}

# timed_window_run NAME TITLE ESCAPE_AT BOUND COMMAND...: runs COMMAND under
# /usr/bin/time, presses Escape ESCAPE_AT seconds after a window titled TITLE
# appears, and waits for the program to end by itself within BOUND seconds.
# Writes NAME.time (elapsed, user, system) and NAME.xcpu (the X server's CPU).
timed_window_run() {
  local name=$1 title=$2 escape_at=$3 bound=$4
  shift 4
  local x0 t0 window= i
  x0=$(xvfb_cpu)
  t0=$(date +%s.%N)
  /usr/bin/time -f '%e %U %S' -o "$out/$name.time" "$@" > "$out/$name.log" 2>&1 &
  run_pid=$!
  for i in $(seq 200); do
    window=$(timeout 5 xdotool search --name "$title" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 $run_pid 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$window" ] || { stop_ours; fail "$name opened no window titled '$title' (see $out/$name.log)"; }
  sleep "$escape_at"
  timeout 5 xdotool windowfocus "$window" 2>/dev/null
  timeout 5 xdotool key Escape 2>/dev/null
  for i in $(seq $((bound * 10))); do
    kill -0 $run_pid 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 $run_pid 2>/dev/null; then
    local keep=$xvfb_pid
    xvfb_pid=
    stop_ours
    xvfb_pid=$keep
    fail "$name did not end within ${bound}s of Escape (see $out/$name.log)"
  fi
  wait $run_pid || fail "$name failed (see $out/$name.log)"
  run_pid=
  calc 2 "$(xvfb_cpu) - $x0" > "$out/$name.xcpu"
  echo "  $name: $(calc 1 "$(date +%s.%N) - $t0") s" >&2
}

# dosbox_config OUTPUT WINDOWRESOLUTION ASPECT: the DOSBox settings of the
# runs; the window as OUTPUT draws it (surface: the 320x200 picture as it is;
# opengl: scaled to WINDOWRESOLUTION, with the 4:3 aspect when ASPECT), and
# the AdLib playing at the chip's rate.
dosbox_config() {
  dosbox_settings output="$1" windowresolution="$2" aspect="$3" cycles="$cycles" nosound=false rate=48000 \
    oplmode=opl2 oplrate=49716 || fail "bad DOSBox settings"
  cat <<EOF
[autoexec]
mount c "$out/drive"
c:
FLAME.COM
exit
EOF
}

# record_run NAME [ROUNDS]: NAME's figures from NAME.time and NAME.xcpu, or
# with ROUNDS the medians of rounds NAME, NAME-2 ... NAME-ROUNDS.
record_run() {
  local name=$1 n=${2:-1} r run e u s x
  for r in $(seq "$n"); do
    run=$(round_name "$name" "$r")
    read -r e u s < <(read_time "$out/$run.time")
    x=$(cat "$out/$run.xcpu")
    echo "$e $(calc 2 "$u + $s") $(calc 1 "1000 * ($u + $s) / $e") $(calc 1 "1000 * $x / $e") $(calc 1 "1000 * ($u + $s + $x) / $e")"
  done > "$out/$name.rounds"
  note "${name}_wall_s" "$(median "$out/$name.rounds" 1)"
  note "${name}_cpu_s" "$(median "$out/$name.rounds" 2)"
  note "${name}_cpu_ms_per_s" "$(median "$out/$name.rounds" 3)"
  note "${name}_xserver_cpu_ms_per_s" "$(median "$out/$name.rounds" 4)"
  note "${name}_system_cpu_ms_per_s" "$(median "$out/$name.rounds" 5)"
  if [ "$n" -gt 1 ]; then note "${name}_rounds" "$n"; fi
}

if [ $versus = 1 ]; then
  echo "intro against DOSBox, Escape after ${show_s} s ..." >&2
  mkdir -p "$out/drive" "$out/dosbox-home"
  cp "$dos_program" "$out/drive/FLAME.COM"
  dosbox_config opengl 1280x960 true > "$out/dosbox.conf"
  dosbox_config surface original false > "$out/dosbox-320.conf"
  export SDL_AUDIODRIVER=dummy
  # A screen with room for the intro's default 4x window (1280x960).
  start_xvfb 1920x1080
  # As shipped. Xvfb has no GPU (no DRI3), so the picture's rows and the
  # blended rows between them are made in the process, in shared memory, and
  # the server only repeats and copies them onto the window.
  # In turn, round by round, so that a slower spell of this shared machine
  # falls on all of them. The X server scales it in the third (Render
  # extension), as where the server has a GPU.
  for round in $(seq "$rounds"); do
    timed_window_run "$(round_name intro "$round")" "Flame intro" "$show_s" 30 "$intro_bin"
    if [ -n "$baseline_bin" ]; then
      timed_window_run "$(round_name intro_baseline "$round")" "Flame intro" "$show_s" 30 "$baseline_bin"
    fi
    INTRO_X11_SCALING=server timed_window_run "$(round_name intro_render "$round")" "Flame intro" "$show_s" 30 \
      "$intro_bin"
  done
  record_run intro "$rounds"
  if [ -n "$baseline_bin" ]; then record_run intro_baseline "$rounds"; fi
  record_run intro_render "$rounds"
  # The same picture scaled on the CPU by SDL's software renderer straight to
  # X shared memory (what SDL does on a machine without a GPU).
  export SDL_FRAMEBUFFER_ACCELERATION=0
  SDL_RENDER_DRIVER=software timed_window_run intro_sdl "Flame intro" "$show_s" 30 "$intro_bin"
  record_run intro_sdl
  unset SDL_FRAMEBUFFER_ACCELERATION
  # DOSBox scaling the same picture to the same 1280x960 window (OpenGL: on
  # Xvfb, Mesa on the CPU), and showing it at 320x200 as it is.
  HOME=$out/dosbox-home timed_window_run dosbox DOSBox "$show_s" 60 dosbox -conf "$out/dosbox.conf" -exit
  record_run dosbox
  HOME=$out/dosbox-home timed_window_run dosbox_320 DOSBox "$show_s" 60 dosbox -conf "$out/dosbox-320.conf" -exit
  record_run dosbox_320
  note dosbox_cycles "$cycles"
  stop_ours
  # Keeping time and nothing else, for as long as the intro ran.
  if [ -x "$pacing_bin" ]; then
    /usr/bin/time -f '%e %U %S' -o "$out/pacing.time" "$pacing_bin" "$(read_time "$out/intro.time" | cut -d' ' -f1)" ||
      fail "pacing_reference failed"
    echo 0 > "$out/pacing.xcpu"
    record_run pacing
  fi
  # The floor: the same machine and core in virtual time, OPL2 rendered,
  # nothing presented, nothing resampled.
  /usr/bin/time -f '%e %U %S' -o "$out/floor.time" \
    "$capture_bin" --seconds "$show_s" --frame-log "$out/floor-frames.log" 2> "$out/floor.log" ||
    fail "intro-capture failed (see $out/floor.log)"
  read -r e u s < <(read_time "$out/floor.time")
  floor_show=$(calc 3 "$(wc -l < "$out/floor-frames.log") / 70")
  note floor_show_s "$floor_show"
  note floor_cpu_ms_per_s "$(calc 1 "1000 * ($u + $s) / $floor_show")"
fi

mv "$figures_tmp" "$figures" || fail "cannot write $figures"

# ---- Summary ---------------------------------------------------------------
get() { awk -v k="$1" '$1 == k { print $2 }' "$figures"; }
echo
echo "Whole-process figures (outputs and logs in $out):"
if [ $capture = 1 ]; then
  printf '  capture to video: %s s of show (%s frames) in %s s: %sx real time (target: above 1x); %s CPU s\n' \
    "$(get capture_show_s)" "$(get capture_frames)" "$(get capture_wall_s)" "$(get capture_realtime_x)" \
    "$(get capture_cpu_s)"
  printf '  target: capture faster than real time: %s\n' \
    "$(awk -v x="$(get capture_realtime_x)" 'BEGIN { print (x > 1 ? "met" : "missed") }')"
  printf '  the same without the video: %s s, %sx real time, %s CPU s\n' "$(get capture_novideo_wall_s)" \
    "$(get capture_novideo_realtime_x)" "$(get capture_novideo_cpu_s)"
fi
if [ $versus = 1 ]; then
  d=$(get dosbox_cpu_ms_per_s)
  ds=$(get dosbox_system_cpu_ms_per_s)
  describe() {
    case $1 in
      intro) echo "intro as shipped (1280x960 window, scaled in the process, sound)" ;;
      intro_baseline) echo "the -B intro as shipped, sound" ;;
      intro_render) echo "intro, scaled by the X server (Render), sound" ;;
      intro_sdl) echo "intro, scaled by SDL's software renderer, sound" ;;
      dosbox) echo "DOSBox, cycles=fixed $cycles, AdLib, OpenGL to a 1280x960 window" ;;
      dosbox_320) echo "DOSBox, the same at 320x200 (surface, unscaled)" ;;
      pacing) echo "keeping the intro's two clocks, nothing else" ;;
    esac
  }
  printf '  %-64s %9s %9s %9s %9s\n' "run (ms of CPU per s)" process "X server" "together" "of DOSBox"
  for run in intro intro_baseline intro_render intro_sdl dosbox dosbox_320 pacing; do
    [ -n "$(get ${run}_cpu_ms_per_s)" ] || continue
    printf '  %-64s %9s %9s %9s %8.2f%%\n' "$(describe $run)" "$(get ${run}_cpu_ms_per_s)" \
      "$(get ${run}_xserver_cpu_ms_per_s)" "$(get ${run}_system_cpu_ms_per_s)" \
      "$(calc 2 "100 * $(get ${run}_system_cpu_ms_per_s) / $ds")"
  done
  printf '  %-64s %9s ms CPU per s of show, %6.2f%% of DOSBox'"'"'s process\n' \
    "floor: intro-capture, frame log only (machine, core, OPL2)" "$(get floor_cpu_ms_per_s)" \
    "$(calc 2 "100 * $(get floor_cpu_ms_per_s) / $d")"
  printf '  whole system (process + X server), intro / DOSBox at 1280x960: %s / %s = 1/%s (target: 1/5 or less: %s)\n' \
    "$(get intro_system_cpu_ms_per_s)" "$ds" "$(calc 1 "$ds / $(get intro_system_cpu_ms_per_s)")" \
    "$(awk -v a="$(get intro_system_cpu_ms_per_s)" -v b="$ds" 'BEGIN { print (a <= b / 5 ? "met" : "missed") }')"
fi
