#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the C++ sources against the repository's style: clang-format with
# .clang-format (no file may need a change) and clang-tidy with .clang-tidy
# (every finding an error) over the compile database of all targets; and that
# every source file (C++, CMake, shell, Python, the manual pages and the
# batch files) carries its licence line.
#
#   tools/check-style.sh [--changed [BASE]]
#
# Every C++ file by default. --changed checks only the files that differ from
# their merge base with BASE (main by default), and every source file when a
# header or a style file changed. The compile database is configured in
# build-style/ (ZEMPRAL_STYLE_BUILD overrides); nothing is compiled. CLANG_TIDY
# names another clang-tidy than the system's (CI uses the system's).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${ZEMPRAL_STYLE_BUILD:-$root/build-style}

changedOnly=false
base=main
if (($# > 0)) && [[ $1 == --changed ]]; then
  changedOnly=true
  base=${2:-main}
elif (($# > 0)); then
  echo "usage: $0 [--changed [BASE]]" >&2
  exit 2
fi

tidy=${CLANG_TIDY:-clang-tidy}
for tool in clang-format "$tidy" python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "check-style: $tool is missing (apt-get install clang-format clang-tidy python3)" >&2
    exit 2
  fi
done

# Every source file names its licence at its top (after a #! line).
licence="SPDX-License-Identifier: MIT"
mapfile -t sources < <(git ls-files -- '*.cpp' '*.hpp' '*.py' '*.sh' '*.cmake' '*.in' \
  '*CMakeLists.txt' '.ci/*' '*.BAT' ':!cmake/changelog.Debian.in')
unlicensed=()
for file in "${sources[@]}"; do
  if [[ -f $file ]] && ! head -n 3 "$file" | grep -qF "$licence"; then unlicensed+=("$file"); fi
done
if ((${#unlicensed[@]})); then
  echo "check-style: no \"$licence\" line at the top of:" >&2
  printf '  %s\n' "${unlicensed[@]}" >&2
  exit 1
fi
echo "=== licence: ${#sources[@]} files"

mapfile -t files < <(git ls-files '*.cpp' '*.hpp')
if $changedOnly; then
  mapfile -t changed < <(git diff --name-only "$(git merge-base HEAD "$base")" -- \
    '*.cpp' '*.hpp' .clang-format .clang-tidy)
  # Deleted files are not checked.
  if ((${#changed[@]})); then mapfile -t changed < <(git ls-files -- "${changed[@]}"); fi
  if ! printf '%s\n' "${changed[@]}" | grep -qE '\.hpp$|^\.clang-'; then
    files=("${changed[@]}")
  fi
  mapfile -t files < <(printf '%s\n' "${files[@]}" | grep -E '\.(cpp|hpp)$' || true)
fi
if ((${#files[@]} == 0)); then
  echo "check-style: no C++ file to check"
  exit 0
fi

echo "=== format: ${#files[@]} files"
clang-format --dry-run -Werror "${files[@]}"

# A compile database of every target, with clang so that clang-tidy reads the
# same flags its compiler would.
compiler=()
command -v clang++ >/dev/null && compiler=(-DCMAKE_CXX_COMPILER=clang++)
if [[ ! -f $build/compile_commands.json ]]; then
  cmake -S "$root" -B "$build" "${compiler[@]}" -DCMAKE_BUILD_TYPE=Debug \
    -DBUILD_TESTING=ON -DZEMPRAL_BUILD_BENCH=ON -DZEMPRAL_BUILD_FUZZ=ON >/dev/null
else
  cmake "$build" >/dev/null
fi

# The sources in the database among those chosen; headers are checked
# through the sources that include them.
mapfile -t sources < <(python3 - "$build/compile_commands.json" "$root" "${files[@]}" <<'PYTHON'
import json, os, sys
database, root, chosen = sys.argv[1], sys.argv[2], set(sys.argv[3:])
seen = set()
for entry in json.load(open(database)):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if path in chosen and path not in seen:
        seen.add(path)
        print(path)
PYTHON
)
if ((${#sources[@]} == 0)); then
  echo "=== tidy: no source to check"
  echo "style clean"
  exit 0
fi

folders='include|errors|console|terminal|control|screens|launcher|tools|demo|examples|bench|tests'
export ZEMPRAL_STYLE_BUILD_DIR=$build ZEMPRAL_STYLE_TIDY=$tidy
export ZEMPRAL_STYLE_HEADERS="^$root/($folders)/"
echo "=== tidy: ${#sources[@]} sources, $(nproc) at a time"
# Each file's findings are printed together, only when it has some.
if ! printf '%s\0' "${sources[@]}" | xargs -0 -P "$(nproc)" -n 1 bash -c '
  out=$("$ZEMPRAL_STYLE_TIDY" --quiet -p "$ZEMPRAL_STYLE_BUILD_DIR" --header-filter="$ZEMPRAL_STYLE_HEADERS" \
        "$1" 2>&1) || { printf "%s\n" "$out"; exit 1; }' check-one; then
  echo "check-style: clang-tidy findings above" >&2
  exit 1
fi
echo "style clean"
