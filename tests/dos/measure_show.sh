#!/bin/bash
# What a watcher sees of the DOS show at DOSBox's speeds, from DOSBox's own
# video capture (Ctrl+Alt+F5: a frame per VGA refresh, with sound): the share
# of displayed frames that show a word and the period of the cube's sideways
# swing, over 20 s of the main phase, paced and unpaced (/U), beside the
# native program's (intro-capture, 70.086 frames a second of machine time).
# A measurement, not a test: at cycles=max DOSBox runs as fast as the host
# lets it, so those rows move with the host's load. The runs go one after
# the other for that reason.
#
# usage: measure_show.sh FLAME.COM INTRO-CAPTURE [OUTDIR]
# Prints a Markdown table; the captures stay in OUTDIR (default a new folder
# under /tmp).
set -u
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: measure_show.sh FLAME.COM INTRO-CAPTURE [OUTDIR]"
program=${1:?$usage}
capture=${2:?$usage}
out=${3:-$(mktemp -d "${TMPDIR:-/tmp}/intro-show.XXXXXX")}
[ -f "$program" ] || { echo "measure_show.sh: $program not found: build the intro_dos target" >&2; exit 2; }
[ -x "$capture" ] || { echo "measure_show.sh: $capture not found: build the intro-capture target" >&2; exit 2; }
for tool in ffmpeg ffprobe; do
  command -v $tool > /dev/null || { echo "measure_show.sh: $tool is missing (Debian: apt-get install ffmpeg)" >&2; exit 2; }
done
name=$(basename "$program" .COM)
figures="/usr/bin/env python3 $here/show_figures.py"
refresh=70.086
# The capture runs from 2 s to 22 s after DOSBox's window appears: the show
# is on by then at every speed here.
start_at=2 stop_at=22
settings=("7800|-c 7800" "25000|-c 25000" "cycles=max|-x cpu:cycles=max"
          "core=dynamic cycles=max|-x cpu:core=dynamic -x cpu:cycles=max")

# figures_of DIR: frames, word share and swing period of DIR's capture.
figures_of() {
  local avi
  avi=$(ls "$1"/capture/*.avi 2>/dev/null | head -1)
  if [ -z "$avi" ]; then
    echo "measure_show.sh: no video in $1/capture (see $1/harness.log)" >&2
    echo "- - -"
    return
  fi
  ffmpeg -v error -i "$avi" -frames:v $(awk -v r=$refresh 'BEGIN { printf "%d", 20 * r + 0.5 }') \
    -f rawvideo -pix_fmt pal8 - | $figures --fps $refresh --palette --seconds 20 -
}

mkdir -p "$out"
echo "native: intro-capture ..." >&2
native=$("$capture" --seconds $stop_at --raw - 2>/dev/null | $figures --fps $refresh --skip $start_at --seconds 20 -)
rows=()
n=0
for s in "${settings[@]}"; do
  label=${s%%|*}
  read -r -a options <<< "${s#*|}"
  cells=()
  for mode in paced U; do
    n=$((n + 1))
    command=$name
    [ $mode = U ] && command="$name /U"
    echo "DOSBox $label, $command ..." >&2
    dir=$out/run$n
    "$here/run_dosbox.sh" -o "$dir" -V -a -O opl2 -T 60 "${options[@]}" \
      -k "$start_at:key ctrl+alt+F5" -k "$stop_at:key ctrl+alt+F5" -e $((stop_at + 1)) \
      -r "$command" "$program" > "$dir.log" 2>&1 || echo "measure_show.sh: the run of $dir did not end cleanly" >&2
    read -r frames share period <<< "$(figures_of "$dir")"
    cells+=("$share" "$period")
  done
  rows+=("| DOSBox, $label | ${cells[0]} | ${cells[1]} | ${cells[2]} | ${cells[3]} |")
done
read -r frames share period <<< "$native"
echo "| setting | words on screen, % of frames | swing period, s | with /U: words, % | with /U: swing, s |"
echo "|---|---:|---:|---:|---:|"
echo "| native (intro-capture, 70.086 fps) | $share | $period | | |"
printf '%s\n' "${rows[@]}"
