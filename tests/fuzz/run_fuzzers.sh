#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang in their own build folder, the
# libraries they call instrumented too (coverage, address and
# undefined-behaviour sanitizers), and runs each for a bounded time.
#
#   tests/fuzz/run_fuzzers.sh [SECONDS] [TARGET ...]
#
# SECONDS per target, 60 by default. The build folder is build-fuzz/ unless
# ZEMPRAL_FUZZ_BUILD names another. Every target whose name ends in _fuzz is
# run unless targets are named. Each starts from its seed corpus in
# tests/fuzz/corpus/<target>/ (new inputs go to a scratch corpus in the build
# folder, the seeds stay as they are). Fails on any crash, hang, leak or
# sanitizer report; the input that caused it is kept in the build folder.
set -euo pipefail

seconds=${1:-60}
shift || true
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: $0 [SECONDS] [TARGET ...]" >&2
  exit 2
fi

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZEMPRAL_FUZZ_BUILD:-$root/build-fuzz}
corpora=$root/tests/fuzz/corpus

# A build folder that is configured already (ZEMPRAL_FUZZ_BUILD naming a
# clang tree with ZEMPRAL_BUILD_FUZZ on, say the one CI runs the tests in) is
# used as it is.
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
    -DZEMPRAL_BUILD_FUZZ=ON -DBUILD_TESTING=OFF -DZEMPRAL_BUILD_BENCH=OFF >/dev/null
fi

if (($# > 0)); then
  targets=("$@")
else
  mapfile -t targets < <(cmake --build "$build" --target help | sed -n 's/^\([A-Za-z0-9_]*_fuzz\): .*/\1/p' | sort -u)
fi
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets found" >&2
  exit 1
fi
cmake --build "$build" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

failed=()
for target in "${targets[@]}"; do
  program=$(find "$build" -type f -perm -u+x -name "$target" | head -n 1)
  if [[ -z $program ]]; then
    echo "=== $target: not built" >&2
    failed+=("$target")
    continue
  fi
  work=$build/fuzz-work/$target
  mkdir -p "$work/corpus" "$work/artifacts"
  seeds=()
  [[ -d $corpora/$target ]] && seeds=("$corpora/$target")
  echo "=== $target: ${seconds} s"
  # One input may take at most 10 s (a hang); the whole run gets a margin
  # on top of its time before it counts as hung.
  if timeout --kill-after=10 $((seconds + 120)) "$program" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1; then
    tail -n 12 "$work/log" | grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' || true
  else
    echo "=== $target FAILED; log: $work/log" >&2
    tail -n 40 "$work/log" >&2
    failed+=("$target")
  fi
done

if ((${#failed[@]})); then
  echo "fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
echo "all fuzz targets ran ${seconds} s each without a finding"
