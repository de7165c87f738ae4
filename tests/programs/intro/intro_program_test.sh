#!/usr/bin/env bash
# intro run as a user runs it. One check per call:
#   intro_program_test.sh INTRO help|headless|escape|slow-escape|signals|close|no-audio|closed-streams|depths
# All but "help" and "headless" open a real window: they run under
# with_xvfb.sh (a private Xvfb) and are skipped (exit 77) where Xvfb or
# xdotool is missing; "close" also needs openbox, a real window manager.
set -u
intro=$1
check=$2
work=$(mktemp -d)
# Under a ThreadSanitizer build, Mesa's own threads are not ours to judge.
export TSAN_OPTIONS="${TSAN_OPTIONS:-} suppressions=$(dirname "$0")/tsan_suppressions.txt"
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL ($check): $*"; [ -s "$work/err" ] && sed 's/^/  stderr: /' "$work/err"; exit 1; }
lines() { [ -s "$1" ] && wc -l <"$1" || echo 0; }

# The window checks need the display with_xvfb.sh gives them.
need_display() {
  command -v xdotool >/dev/null || { echo "xdotool missing: skipped"; exit 77; }
  [ -n "${DISPLAY:-}" ] || { echo "no display: run this check under with_xvfb.sh"; exit 77; }
}

# Starts intro in the background and waits for its window.
start_intro() {
  "$intro" "$@" >"$work/out" 2>"$work/err" &
  intro_pid=$!
  window=$(timeout 10 xdotool search --sync --name "Flame intro" 2>/dev/null | head -1)
  [ -n "$window" ] || { kill "$intro_pid"; fail "no window appeared"; }
}

# Waits up to $1 seconds for intro to end; sets status.
wait_intro() {
  for _ in $(seq $(($1 * 20))); do
    kill -0 "$intro_pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$intro_pid" 2>/dev/null; then
    kill -KILL "$intro_pid"
    fail "still running after $1 s"
  fi
  wait "$intro_pid"
  status=$?
}

case "$check" in
help)
  "$intro" --help >"$work/out" 2>"$work/err" || fail "--help exit status $?"
  [ -s "$work/err" ] && fail "--help wrote to stderr"
  for option in --fullscreen "--fps N" --unpaced --no-synth --mute --help --version; do
    grep -q -- "^  $option " "$work/out" || fail "--help does not list $option"
  done
  "$intro" --version >"$work/out" 2>"$work/err" || fail "--version exit status $?"
  grep -Eqx 'intro [0-9]+\.[0-9]+\.[0-9]+' "$work/out" || fail "--version printed: $(cat "$work/out")"
  "$intro" --no-such-option >"$work/out" 2>"$work/err" && fail "a bad option was accepted"
  ;;
headless)
  # No display of any kind: one line, pointing to intro-capture, non-zero.
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy \
    timeout 10 "$intro" >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "exit status $status"
  [ "$(lines "$work/err")" -eq 1 ] || fail "expected one line on stderr"
  grep -q "display" "$work/err" && grep -q "intro-capture" "$work/err" || fail "the line does not say what to do"
  ;;
escape)
  # Escape ends the main phase; the fly-away (unpaced here) and shutdown follow.
  need_display
  SDL_AUDIODRIVER=dummy start_intro --unpaced
  sleep 0.5
  xdotool windowfocus --sync "$window" key Escape
  wait_intro 20
  [ "$status" -eq 0 ] || fail "exit status $status"
  [ -s "$work/err" ] && fail "unexpected stderr"
  ;;
slow-escape)
  # At 0.01 frames a second a frame stands for 100 s; Escape starts the next
  # one (the fly-away's first) at once.
  need_display
  command -v import >/dev/null || { echo "imagemagick's import missing: skipped"; exit 77; }
  SDL_AUDIODRIVER=dummy start_intro --fps 0.01
  picture() { import -window "$window" rgb:- 2>/dev/null | md5sum; }
  sleep 1
  shown=$(picture)
  sleep 0.5
  [ "$(picture)" = "$shown" ] || fail "the first frame did not stand still"
  xdotool windowfocus --sync "$window" key Escape
  changed=no
  for _ in $(seq 100); do
    [ "$(picture)" != "$shown" ] && { changed=yes; break; }
    sleep 0.05
  done
  [ "$changed" = yes ] || fail "Escape did not start the next frame"
  kill -TERM "$intro_pid"
  wait_intro 10
  [ "$status" -eq 143 ] || fail "exit status $status"
  ;;
signals)
  # Ctrl+C and its kin end the show at once with 128 + the signal's number,
  # even at a rate whose frames last 100 s.
  need_display
  # A shell starts a background job with INT and QUIT ignored, which intro
  # (as any program should) leaves so; a terminal's Ctrl+C finds them set.
  intro_run=$intro
  intro="$work/intro-with-signals"
  printf '#!/bin/sh\nexec env --default-signal=INT,QUIT "%s" "$@"\n' "$intro_run" >"$intro"
  chmod +x "$intro"
  for signal in INT TERM HUP QUIT; do
    SDL_AUDIODRIVER=dummy start_intro --fps 0.01
    sleep 0.5
    kill -"$signal" "$intro_pid"
    wait_intro 10
    expected=$((128 + $(kill -l "$signal")))
    [ "$status" -eq "$expected" ] || fail "SIG$signal: exit status $status, not $expected"
  done
  ;;
close)
  # The window manager's close, many times over (a race with the window
  # manager showed in about one run in thirty): always exit 0, nothing on
  # stderr; at 0.01 frames a second too.
  need_display
  command -v openbox >/dev/null || { echo "openbox missing: skipped"; exit 77; }
  command -v xprop >/dev/null || { echo "xprop missing: skipped"; exit 77; }
  command -v wmctrl >/dev/null || { echo "wmctrl missing: skipped"; exit 77; }
  openbox --sm-disable >/dev/null 2>&1 &
  openbox_pid=$!
  trap 'kill "$openbox_pid" 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done
  for run in $(seq 40); do
    rate=()
    [ $((run % 2)) -eq 0 ] && rate=(--fps 0.01)
    SDL_AUDIODRIVER=dummy start_intro "${rate[@]}"
    # Wait until the window manager has taken the new window on (and made it
    # the active one).
    for _ in $(seq 100); do
      xdotool windowactivate "$window" 2>/dev/null
      [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] && break
      sleep 0.05
    done
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] || fail "run $run: the window never became active"
    # What the close button does: the window manager is asked to close the
    # window (_NET_CLOSE_WINDOW) and sends it WM_DELETE_WINDOW. (Its Alt+F4
    # binding may not be grabbed yet when openbox has only just started.)
    wmctrl -i -c "$window"
    wait_intro 10
    [ "$status" -eq 0 ] || fail "run $run ${rate[*]}: exit status $status"
    [ -s "$work/err" ] && fail "run $run ${rate[*]}: unexpected stderr"
  done
  ;;
no-audio)
  # No audio device: one line, and the show still runs and ends normally.
  need_display
  SDL_AUDIODRIVER=none start_intro --unpaced
  sleep 0.5
  xdotool windowfocus --sync "$window" key Escape
  wait_intro 20
  [ "$status" -eq 0 ] || fail "exit status $status"
  [ "$(lines "$work/err")" -eq 1 ] && grep -q "no audio device" "$work/err" || fail "expected the one no-audio line"
  ;;
closed-streams)
  # Standard error closed (2>&-), or a pipe nobody empties: the messages are
  # lost, never written into what the program opens next (the X server's
  # connection), and never waited on. With no audio device there is a
  # message to write: the show runs on and ends on SIGTERM.
  need_display
  mkfifo "$work/full"
  exec 3<>"$work/full"
  head -c 65536 /dev/zero >&3  # a pipe's whole buffer: the next write would wait
  for streams in "2>&-" "1>&- 2>&-" "0<&- 1>&- 2>&-" "2>&3"; do
    eval "SDL_AUDIODRIVER=none \"\$intro\" --fps 35 $streams &"
    intro_pid=$!
    window=$(timeout 10 xdotool search --sync --name "Flame intro" 2>/dev/null | head -1)
    [ -n "$window" ] || { kill -KILL "$intro_pid"; fail "$streams: no window appeared"; }
    sleep 0.5
    kill -TERM "$intro_pid"
    wait_intro 10
    [ "$status" -eq 143 ] || fail "$streams: exit status $status, not 143"
  done
  exec 3>&-
  ;;
depths)
  # Screens SDL's renderers cannot draw on: 30 bits goes through the X
  # server's Render; 8 bits (palette colours) ends at once, saying what to do.
  command -v Xvfb >/dev/null || { echo "Xvfb missing: skipped"; exit 77; }
  command -v xdotool >/dev/null || { echo "xdotool missing: skipped"; exit 77; }
  source "$(dirname "$0")/../../../harness/xvfb.sh"
  trap 'stop_private_xvfb; rm -rf "$work"' EXIT
  unset WAYLAND_DISPLAY SDL_VIDEODRIVER SDL_RENDER_DRIVER
  start_private_xvfb 1280x1024 /dev/null 30 || fail "Xvfb did not start at depth 30"
  SDL_AUDIODRIVER=dummy start_intro --fps 35
  sleep 0.5
  kill -TERM "$intro_pid"
  wait_intro 10
  [ "$status" -eq 143 ] || fail "depth 30: exit status $status"
  [ -s "$work/err" ] && fail "depth 30: unexpected stderr"
  stop_private_xvfb
  start_private_xvfb 1280x1024 /dev/null 8 || fail "Xvfb did not start at depth 8"
  SDL_AUDIODRIVER=dummy timeout 10 "$intro" >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 1 ] || fail "depth 8: exit status $status"
  [ "$(lines "$work/err")" -eq 1 ] && grep -q "run the X server at a depth of 15 to 32 bits" "$work/err" ||
    fail "depth 8: expected one line saying what to do"
  ;;
*)
  echo "unknown check $check"
  exit 2
  ;;
esac
echo "ok ($check)"
