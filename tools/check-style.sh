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
# build-style/ (ZEMPRAL_STYLE_BUILD overrides); nothing is compiled. clang-tidy
# also reads every source as the Windows build compiles it, through the
# database of a MinGW-w64 cross build in build-style-windows/
# (ZEMPRAL_STYLE_WINDOWS_BUILD overrides); without the cross compiler that
# part is skipped, unless ZEMPRAL_STYLE_STRICT=1 (CI) makes it an error.
# CLANG_TIDY names another clang-tidy than the system's (CI uses the system's);
# ZEMPRAL_STYLE_JOBS how many run at a time (one for each core by default).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${ZEMPRAL_STYLE_BUILD:-$root/build-style}
windowsBuild=${ZEMPRAL_STYLE_WINDOWS_BUILD:-$root/build-style-windows}
jobs=${ZEMPRAL_STYLE_JOBS:-$(nproc)}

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

# The Windows sources, and the shared ones as Windows compiles them: the
# compile database of the cross build with MinGW-w64, read by clang-tidy for
# the Windows target with the cross compiler's own C++ library headers.
crossCompiler=""
for candidate in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++; do
  if command -v "$candidate" >/dev/null; then
    crossCompiler=$candidate
    break
  fi
done
windowsTidyArgs=()
if [[ -n $crossCompiler ]]; then
  if [[ ! -f $windowsBuild/compile_commands.json ]]; then
    cmake -S "$root" -B "$windowsBuild" --toolchain "$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DZEMPRAL_STATIC=OFF \
      -DZEMPRAL_GTEST_SOURCE=/usr/src/googletest >/dev/null
  else
    cmake "$windowsBuild" >/dev/null
  fi
  windowsTidyArgs=(--extra-arg-before=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++)
  while read -r folder; do
    windowsTidyArgs+=("--extra-arg=-isystem$folder")
  done < <("$crossCompiler" -E -x c++ -v /dev/null 2>&1 |
    sed -n '/^#include <...> search starts here:/,/^End of search list./p' | grep '/c++' || true)
elif [[ ${ZEMPRAL_STYLE_STRICT:-} == 1 ]]; then
  echo "check-style: no MinGW-w64 compiler for the Windows sources (apt-get install g++-mingw-w64-x86-64)" >&2
  exit 2
else
  echo "=== tidy (Windows): skipped, no MinGW-w64 compiler (apt-get install g++-mingw-w64-x86-64)"
fi

# The sources of the database $1 among those chosen; headers are checked
# through the sources that include them.
sourcesIn() {
  python3 - "$1" "$root" "${files[@]}" <<'PYTHON'
import json, os, sys
database, root, chosen = sys.argv[1], sys.argv[2], set(sys.argv[3:])
seen = set()
for entry in json.load(open(database)):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if path in chosen and path not in seen:
        seen.add(path)
        print(path)
PYTHON
}

folders='include|errors|console|terminal|control|screens|launcher|tools|demo|examples|bench|tests'
export ZEMPRAL_STYLE_TIDY=$tidy
export ZEMPRAL_STYLE_HEADERS="^$root/($folders)/"

# clang-tidy over the chosen sources of the database in folder $1 ($2 names
# it), with the further arguments after it; false when it found anything.
# Each file's findings are printed together, only when it has some.
tidyOver() {
  local database=$1 name=$2
  shift 2
  local chosen
  mapfile -t chosen < <(sourcesIn "$database/compile_commands.json")
  if ((${#chosen[@]} == 0)); then
    echo "=== tidy ($name): no source to check"
    return 0
  fi
  echo "=== tidy ($name): ${#chosen[@]} sources, $jobs at a time"
  printf '%s\0' "${chosen[@]}" | ZEMPRAL_STYLE_BUILD_DIR=$database xargs -0 -P "$jobs" -n 1 \
    bash -c 'out=$("$ZEMPRAL_STYLE_TIDY" --quiet -p "$ZEMPRAL_STYLE_BUILD_DIR" \
                 --header-filter="$ZEMPRAL_STYLE_HEADERS" "$@" 2>&1) ||
      { printf "%s\n" "$out"; exit 1; }' check-one "$@"
}

clean=true
tidyOver "$build" host || clean=false
if [[ -n $crossCompiler ]]; then tidyOver "$windowsBuild" Windows "${windowsTidyArgs[@]}" || clean=false; fi
if ! $clean; then
  echo "check-style: clang-tidy findings above" >&2
  exit 1
fi
echo "style clean"
