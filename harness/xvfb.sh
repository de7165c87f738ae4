# A private X server for one run, for scripts to source (the tests' window
# checks and DOSBox sessions, the host benchmarks). Xvfb picks a free display
# itself and tells us which (-displayfd), so runs in parallel never share one.
#
# start_private_xvfb GEOMETRY LOG [DEPTH]: starts Xvfb with one GEOMETRY
# screen (e.g. 1920x1080) at DEPTH bits (24 by default), its messages in LOG;
# exports DISPLAY and sets xvfb_pid. Returns 1, with nothing left running, if
# no server came up.
start_private_xvfb() {
  local geometry=$1 log=$2 depth=${3:-24} number_file _
  number_file=$(mktemp "${TMPDIR:-/tmp}/xvfb-display.XXXXXX") || return 1
  # -noreset: the server would otherwise start over whenever its last client
  # goes, and a program that connects again at that moment finds no server.
  Xvfb -displayfd 3 -screen 0 "${geometry}x${depth}" -nolisten tcp -noreset 3>"$number_file" >"$log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do
    [ -s "$number_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$number_file" ]; then
    rm -f "$number_file"
    stop_private_xvfb
    return 1
  fi
  export DISPLAY=":$(cat "$number_file")"
  rm -f "$number_file"
}

# stop_private_xvfb: stops the server start_private_xvfb started, if any.
stop_private_xvfb() {
  if [ -n "${xvfb_pid:-}" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  xvfb_pid=
}
