#!/usr/bin/env bash
# intro run as a user runs it. One check per call:
#   intro_program_test.sh INTRO help|headless|escape|quit|no-audio
# "escape", "quit" and "no-audio" open a real window: they run under
# with_xvfb.sh (a private Xvfb) and are skipped (exit 77) where Xvfb or
# xdotool is missing.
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
quit)
  # What closing the window does (SDL turns SIGTERM into the same quit event):
  # ends at once, cleanly, even at the show's own pace.
  need_display
  SDL_AUDIODRIVER=dummy start_intro
  sleep 0.5
  kill -TERM "$intro_pid"
  wait_intro 3
  [ "$status" -eq 0 ] || fail "exit status $status"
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
*)
  echo "unknown check $check"
  exit 2
  ;;
esac
echo "ok ($check)"
