#!/usr/bin/env bash
# Sets up a Debian machine for the intro, builds it, and runs it or its tests.
#
#   ./build.sh run [intro options]   install what is missing, build, start the intro
#   ./build.sh test                  install what is missing, build, run every test: the
#                                    suite, then again under AddressSanitizer and UBSan, and
#                                    the real-time tests under ThreadSanitizer
#   ./build.sh bench                 install what is missing, build and run the benchmarks
#   ./build.sh web [--port N]        install what is missing, build the web page (build/web)
#                                    and serve it on 127.0.0.1, printing its address
set -euo pipefail

cd "$(dirname "$0")"
mode=${1:-run}
[ $# -gt 0 ] && shift
# Before anything is installed or built.
case "$mode" in
  run | test | bench | web) ;;
  -h | --help)
    sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//'
    exit 0
    ;;
  *)
    echo "./build.sh: unknown mode \"$mode\"; the modes are run, test, bench and web (see ./build.sh --help)" >&2
    exit 2
    ;;
esac

packages=(
  build-essential cmake ninja-build pkg-config python3 git
  libsdl2-dev libx11-dev libxext-dev libxrender-dev
  libpng-dev libsamplerate0-dev libsndfile1-dev libcli11-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libzip-dev
  console-data clang clang-format
  ffmpeg sox dosbox xvfb xauth xdotool x11-utils openbox wmctrl imagemagick
  lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 binaryen
  node-jszip esbuild
  chromium firefox-esr pulseaudio pulseaudio-utils python3-websocket
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing the Debian packages the intro needs: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build_dir=${BUILD_DIR:-build}
# Everything is installed above: a test that could not run would be a fault.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_REQUIRE_ALL_TESTS=ON \
  -DINTRO_WARNINGS_AS_ERRORS=ON >/dev/null
if [ "$mode" = web ]; then
  cmake --build "$build_dir" --target web
else
  cmake --build "$build_dir"
fi

case "$mode" in
  run)
    exec "$build_dir/programs/intro/intro" "$@"
    ;;
  test)
    jobs=$(nproc)
    echo "== the test suite"
    ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "$@"
    for preset in asan tsan; do
      echo "== the suite under the $preset preset"
      cmake --preset "$preset" >/dev/null
      cmake --build --preset "$preset"
      ctest --preset "$preset" -j "$jobs" "$@"
    done
    ;;
  bench)
    cmake --build "$build_dir" --target benchmarks
    "$build_dir/bench/run-benchmarks" "$@"
    ;;
  web)
    exec /usr/bin/python3 web/serve.py "$build_dir/web" "$@"
    ;;
esac
