#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ and runs them.
#   tests/fuzz/fuzz.sh [SECONDS] [BUILD_DIR] [TARGET...]
# SECONDS per target (default 60); TARGETs of module score remix link (all
# by default). Crashes land in BUILD_DIR/crashes-*/; turn each into a
# regression test in tests/tracker or tests/remix before fixing it.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-60}"
out="${2:-$repo/build-fuzz}"
shift $(($# < 2 ? $# : 2))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(module score remix link)
amdtool="${AMDTOOL:-$repo/build/programs/amdtool/amdtool}"          # seeds modules from the scores
default_remix="${DEFAULT_REMIX:-$repo/build/shell/default.remix}"  # seeds the remix and the link
mkdir -p "$out"
if ! command -v clang++ >/dev/null; then
    echo "fuzz.sh: clang++ is missing; install Debian's clang package (apt-get install clang)" >&2
    exit 1
fi
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$repo")
core=("$repo"/music/amd_module.cpp "$repo"/music/music_state.cpp "$repo"/music/opl_driver.cpp
      "$repo"/music/sequencer.cpp "$repo"/music/timer_service.cpp)
compiler=("$repo"/tracker/score_compiler.cpp "$repo"/tracker/score_parser.cpp "$repo"/tracker/module_layout.cpp
          "$repo"/tracker/track_pool.cpp "$repo"/tracker/module_validator.cpp)
remix=("$repo"/remix/code_page_437.cpp "$repo"/remix/remix_file.cpp "$repo"/remix/share_link.cpp
       "$repo"/remix/show_content_block.cpp "$repo"/remix/utf8.cpp "$repo"/shell/show_content.cpp)
for target in "${targets[@]}"; do
    echo "building fuzz_$target in $out"
    case "$target" in
        module) clang++ "${flags[@]}" "$repo"/tests/fuzz/fuzz_module.cpp "$repo"/tracker/module_validator.cpp \
                    "${core[@]}" -o "$out/fuzz_module" ;;
        score) clang++ "${flags[@]}" "$repo"/tests/fuzz/fuzz_score.cpp "${compiler[@]}" -o "$out/fuzz_score" ;;
        remix) clang++ "${flags[@]}" "$repo"/tests/fuzz/fuzz_remix.cpp "${remix[@]}" "${compiler[@]}" \
                   -o "$out/fuzz_remix" ;;
        link) clang++ "${flags[@]}" "$repo"/tests/fuzz/fuzz_link.cpp "$repo"/remix/share_link_zlib.cpp \
                  "${remix[@]}" "${compiler[@]}" -lz -o "$out/fuzz_link" ;;
        *) echo "fuzz.sh: no target '$target' (module, score, remix, link)" >&2; exit 2 ;;
    esac
    mkdir -p "$out/corpus-$target" "$out/crashes-$target"
done

# Seeds: the fixtures, the song and the default remix, and a link of each remix.
for target in "${targets[@]}"; do
    case "$target" in
        score|module)
            mkdir -p "$out/corpus-score"
            cp "$repo"/music/song/*.score "$repo"/tests/programs/amdtool/fixtures/*.score "$out/corpus-score/" \
                2>/dev/null || true
            for score in "$out"/corpus-score/*.score; do
                name="$(basename "$score" .score)"
                if [ -x "$amdtool" ] && [ -d "$out/corpus-module" ]; then
                    "$amdtool" build "$score" -o "$out/corpus-module/$name.amd" 2>/dev/null || true
                fi
            done ;;
        remix|link)
            mkdir -p "$out/corpus-remix"
            [ -f "$default_remix" ] && cp "$default_remix" "$out/corpus-remix/default.remix"
            printf 'flame-intro remix 1\ntitle tiny\nmessage\n| hi there \xc2\xb7\nsong\ninstrument raw\n  bytes C1 08 F4 F4 03 C1 08 F4 F5 01 01\ntrack a\n  00 C-4 raw\npattern p a - - - - - - - -\norder p\n' \
                >"$out/corpus-remix/tiny.remix"
            if [ -d "$out/corpus-link" ]; then
                for file in "$out"/corpus-remix/*.remix; do
                    /usr/bin/python3 -c 'import base64, sys, zlib
c = zlib.compressobj(9, zlib.DEFLATED, -15)
data = c.compress(open(sys.argv[1], "rb").read()) + c.flush()
print("https://example.org/index.html#remix=" + base64.urlsafe_b64encode(data).decode().rstrip("="), end="")' \
                        "$file" >"$out/corpus-link/$(basename "$file" .remix).link"
                done
            fi ;;
    esac
done

jobs="${FUZZ_JOBS:-4}"
for target in "${targets[@]}"; do
    # A remix file may be larger than a score worth fuzzing: the default's is 19 KB.
    max_len=8192
    case "$target" in remix|link) max_len=24576 ;; esac
    echo "fuzz_$target: $seconds s, $jobs workers"
    (cd "$out/crashes-$target" &&
        "$out/fuzz_$target" -max_total_time="$seconds" -fork="$jobs" -max_len="$max_len" \
            -print_final_stats=1 "$out/corpus-$target" 2>&1 | tail -n 12)
done
