# Checks of a finished run_dosbox.sh session, for the test scripts beside it
# (sourced). Each prints one PASS or FAIL line and returns 0 or 1.

# session_ended DIR STATUS EXPECTED WHAT: the session's status, with the
# commands that failed and its RESTORE.TXT.
session_ended() {
  local dir=$1 status=$2 expected=$3 what=$4 ok=0
  if [ "$status" = "$expected" ]; then
    echo "PASS $what (run_dosbox.sh status $status)"
  else
    echo "FAIL $what: run_dosbox.sh status ${status:-none}, expected $expected (3: a command failed" \
         "or did not refuse, 124: time bound); see $dir/harness.log"
    cat "$dir"/drive/FAILED*.TXT 2>/dev/null | tr -d '\r' | sed 's/^/  /'
    ok=1
  fi
  [ -f "$dir/drive/RESTORE.TXT" ] && sed 's/\r$//; s/^/  RESTORE: /' "$dir/drive/RESTORE.TXT"
  return $ok
}

# ended_after_escape DIR BOUND WHAT [LOGGED]: DOSBox ended at most BOUND
# seconds after the harness sent Escape (or, with LOGGED, after the last
# harness.log line that reads so: "key Escape" for a second one).
ended_after_escape() {
  local dir=$1 bound=$2 what=$3 logged=${4:-escape sent} escape end
  escape=$(grep -F "] $logged" "$dir/harness.log" | tail -1 | sed -n 's/^\[\([0-9.]*\)s\].*/\1/p')
  end=$(sed -n 's/^\[\([0-9.]*\)s\] dosbox exited.*/\1/p' "$dir/harness.log")
  if [ -n "$escape" ] && [ -n "$end" ] && awk -v a="$escape" -v b="$end" -v m="$bound" 'BEGIN { exit !(b - a <= m) }'; then
    echo "PASS $what: the session ended within ${bound}s of '$logged' ($escape s -> $end s)"
    return 0
  fi
  echo "FAIL $what: no end within ${bound}s of '$logged' (at ${escape:-never}, end at ${end:-never})"
  return 1
}
