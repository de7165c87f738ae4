#!/usr/bin/env bash
# check_format.sh [FILE...]: whether the C++ files (by default every tracked
# .cpp and .h) are as clang-format writes them with the repository's
# .clang-format. Lists each file that differs with its count of changed lines
# and exits 1; exits 0 when none does. The style is pinned to Debian's
# clang-format 14: another version may break lines differently. To format a
# file: clang-format-14 -i FILE.
set -u
repo=$(cd "$(dirname "$0")/.." && pwd)
clang_format=${CLANG_FORMAT:-}
if [ -z "$clang_format" ]; then
  for name in clang-format-14 clang-format; do
    command -v $name >/dev/null && { clang_format=$name; break; }
  done
fi
[ -n "$clang_format" ] || { echo "check_format.sh: clang-format is missing (Debian: apt-get install clang-format)" >&2; exit 2; }
[ -f "$repo/.clang-format" ] || { echo "check_format.sh: $repo/.clang-format is missing" >&2; exit 2; }

cd "$repo"
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
  [ ${#files[@]} -gt 0 ] || { echo "check_format.sh: git lists no C++ files in $repo" >&2; exit 2; }
fi

tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT
differing=0 changed=0
for f in "${files[@]}"; do
  [ -f "$f" ] || { echo "check_format.sh: no such file: $f" >&2; exit 2; }
  "$clang_format" --style=file "$f" >"$tmp/formatted" || { echo "check_format.sh: $clang_format failed on $f" >&2; exit 2; }
  # Lines of the file that the formatter would replace.
  n=$(diff "$tmp/formatted" "$f" | grep -c '^>')
  if [ "$n" -gt 0 ]; then
    echo "$f: $n lines differ"
    differing=$((differing + 1)) changed=$((changed + n))
  fi
done
if [ $differing -gt 0 ]; then
  echo "check_format.sh: $differing of ${#files[@]} files differ from $clang_format's format ($changed lines);" \
       "format them with: $clang_format -i FILE" >&2
  exit 1
fi
echo "check_format.sh: all ${#files[@]} files are formatted"
