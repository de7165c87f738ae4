#!/usr/bin/env bash
# make_build.sh SOURCE_DIR SCRATCH_DIR CXX DOS WEB: configures the project with
# CMake's default generator, Unix Makefiles, in SCRATCH_DIR and builds what
# Ninja alone used to manage: the DOS program and the web module (custom
# commands with depfiles), with the song's generated sources and the host
# tool that compiles them. A second make must find nothing to redo: Make has
# read back every depfile. DOS and WEB are the build's ON/OFF switches.
set -u
[ $# -eq 5 ] || { echo "usage: make_build.sh SOURCE_DIR SCRATCH_DIR CXX DOS WEB" >&2; exit 2; }
src=$1 scratch=$2 cxx=$3 dos=$4 web=$5
command -v make >/dev/null || { echo "make is missing (Debian: apt-get install make)" >&2; exit 2; }
targets=(amdtool)
[ "$dos" = ON ] && targets+=(intro_dos)
[ "$web" = ON ] && targets+=(web)

rm -rf "$scratch"
mkdir -p "$scratch" || { echo "cannot create $scratch" >&2; exit 2; }
echo "== configuring with Unix Makefiles in $scratch"
if ! cmake -S "$src" -B "$scratch" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$cxx" -DINTRO_BUILD_TESTS=OFF -DINTRO_BUILD_DOS="$dos" -DINTRO_BUILD_WEB="$web" \
    >"$scratch/configure.log" 2>&1; then
  cat "$scratch/configure.log"
  echo "make_build.sh: configuring with Unix Makefiles failed (the log is above)" >&2
  exit 1
fi
echo "== building ${targets[*]} with make"
if ! make -C "$scratch" -j4 "${targets[@]}" >"$scratch/build.log" 2>&1; then
  tail -40 "$scratch/build.log"
  echo "make_build.sh: the Unix Makefiles build of ${targets[*]} failed (the end of its log is above)" >&2
  exit 1
fi
echo "== building again: nothing may be redone"
if ! make -C "$scratch" -j4 "${targets[@]}" >"$scratch/rebuild.log" 2>&1; then
  tail -40 "$scratch/rebuild.log"
  echo "make_build.sh: the second make failed (the end of its log is above)" >&2
  exit 1
fi
if grep -E "Building|compiling|linking|Linking|Compiling" "$scratch/rebuild.log"; then
  echo "make_build.sh: the second make redid the steps above; their dependencies are not what Make reads" >&2
  exit 1
fi
rm -rf "$scratch"
echo "Unix Makefiles: ${targets[*]} built, and a second make had nothing to do"
