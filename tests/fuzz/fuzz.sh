#!/usr/bin/env bash
# Builds the two libFuzzer targets with clang++ and runs them.
#   tests/fuzz/fuzz.sh [SECONDS] [BUILD_DIR]
# SECONDS per target (default 60). Crashes land in BUILD_DIR/crashes-*/;
# turn each into a regression test in tests/tracker before fixing it.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-60}"
out="${2:-$repo/build-fuzz}"
amdtool="${AMDTOOL:-$repo/build/programs/amdtool/amdtool}"  # seeds modules from the scores
mkdir -p "$out"
if ! command -v clang++ >/dev/null; then
    echo "fuzz.sh: clang++ is missing; install Debian's clang package (apt-get install clang)" >&2
    exit 1
fi
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$repo")
core=("$repo"/music/amd_module.cpp "$repo"/music/music_state.cpp "$repo"/music/opl_driver.cpp
      "$repo"/music/sequencer.cpp "$repo"/music/timer_service.cpp)
echo "building fuzz_module and fuzz_score in $out"
clang++ "${flags[@]}" "$repo"/tests/fuzz/fuzz_module.cpp "$repo"/tracker/module_validator.cpp \
    "${core[@]}" -o "$out/fuzz_module"
clang++ "${flags[@]}" "$repo"/tests/fuzz/fuzz_score.cpp "$repo"/tracker/score_compiler.cpp \
    "$repo"/tracker/score_parser.cpp "$repo"/tracker/module_layout.cpp \
    "$repo"/tracker/track_pool.cpp "$repo"/tracker/module_validator.cpp -o "$out/fuzz_score"

# Seeds: the fixtures and the song.
mkdir -p "$out/corpus-module" "$out/corpus-score" "$out/crashes-module" "$out/crashes-score"
cp "$repo"/music/song/*.score "$repo"/tests/programs/amdtool/fixtures/*.score "$out/corpus-score/" 2>/dev/null || true
for score in "$out"/corpus-score/*.score; do
    name="$(basename "$score" .score)"
    "$out/fuzz_score" -runs=0 "$score" >/dev/null 2>&1 || true
    if [ -x "$amdtool" ]; then
        "$amdtool" build "$score" -o "$out/corpus-module/$name.amd" 2>/dev/null || true
    fi
done

jobs="${FUZZ_JOBS:-4}"
for target in module score; do
    echo "fuzz_$target: $seconds s, $jobs workers"
    (cd "$out/crashes-$target" &&
        "$out/fuzz_$target" -max_total_time="$seconds" -fork="$jobs" -max_len=8192 \
            -print_final_stats=1 "$out/corpus-$target" 2>&1 | tail -n 12)
done
