#!/bin/bash
# Our OPL2 emulator against a reference renderer on the show's own register
# log: intro-capture writes the log of the first SECONDS of the show, and
# opl_compare renders it through both, one channel (and one drum) at a time
# and mixed, and reports the correlation at lags -1, 0, +1, how many samples
# differ (also with our silent operators heard as an OPL3 hears them), and
# the CPU time of each rendering the whole log, measured in turn, with
# their ratio. Without a reference only our own render is timed.
#
# usage: compare_show.sh [-b BUILD] [-r PROGRAM] [-s SECONDS] [-n ROUNDS] [-k LOG] [-p] [-h|--help]
#   -b BUILD    build directory (default: ./build); needs intro-capture and
#               opl_compare (cmake --build BUILD --target benchmarks)
#   -r PROGRAM  the reference renderer, run as PROGRAM LOG SAMPLES with the
#               samples on standard output (default: $OPL_REFERENCE)
#   -s SECONDS  seconds of the show (default 90)
#   -n ROUNDS   timing rounds, the medians are reported (default 5)
#   -k LOG      keep the register log there
#   -p          our portable path even where the vector path would run
#   -h, --help  show this text and exit
set -u
usage() { sed -n '2,/^set -u$/{/^set -u$/d;s/^# \{0,1\}//;p}' "$0"; }
[ "${1:-}" = --help ] && { usage; exit 0; }
build=$PWD/build reference=${OPL_REFERENCE:-} seconds=90 rounds=5 keep= portable=()
while getopts "b:r:s:n:k:ph" opt; do
  case $opt in
    h) usage; exit 0 ;;
    b) build=$OPTARG ;; r) reference=$OPTARG ;; s) seconds=$OPTARG ;; n) rounds=$OPTARG ;; k) keep=$OPTARG ;;
    p) portable=(--portable) ;;
    *) echo "compare_show.sh: unknown option; see compare_show.sh --help" >&2; exit 2 ;;
  esac
done
fail() {
  echo "compare_show.sh: $*" >&2
  exit 1
}
case $seconds in '' | *[!0-9]* | 0) fail "-s $seconds: give a whole number of seconds, 1 or more" ;; esac
case $rounds in '' | *[!0-9]*) fail "-n $rounds: give a whole number of rounds" ;; esac
capture=$build/programs/intro-capture/intro-capture
compare=$build/bench/opl2/opl_compare
[ -x "$capture" ] || fail "no $capture: build it (cmake --build $build) or give -b BUILD"
[ -x "$compare" ] || fail "no $compare: cmake --build $build --target opl_compare"
if [ -z "$reference" ]; then
  echo "compare_show.sh: no reference renderer (-r PROGRAM or \$OPL_REFERENCE): timing ours alone" >&2
elif [ ! -x "$reference" ]; then
  fail "the reference $reference cannot be run: give -r PROGRAM"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/compare-show.XXXXXX") || fail "cannot make a scratch directory"
trap 'rm -rf "$scratch"' EXIT
log=$scratch/show.log
echo "compare_show.sh: capturing the register log of ${seconds} s of the show" >&2
"$capture" --seconds "$seconds" --opl-log "$log" > "$scratch/capture.txt" 2>&1 ||
  { cat "$scratch/capture.txt" >&2; fail "intro-capture failed (its messages are above)"; }
# Every write of the capture is heard: render to one sample past the last.
samples=$(awk 'END { print $1 + 1 }' "$log")
if [ -n "$keep" ]; then cp "$log" "$keep" || fail "cannot keep the log as $keep"; fi
args=("$log" --samples "$samples" --rounds "$rounds" ${portable[@]+"${portable[@]}"})
[ -n "$reference" ] && args+=(--reference "$reference")
OPL_REFERENCE= "$compare" "${args[@]}" || fail "opl_compare failed"
