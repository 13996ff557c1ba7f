#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks zempral-demo's command line: the answers, "--", and usage errors that
# name the argument and point to --help, all before the demo folder is looked
# for.
#
#   demo/zempral_demo_test.sh ZEMPRAL-DEMO RELEASE
set -u
demo=$1
release=$2
failed=0
# The configured script, not yet installed as a program.
run() { sh "$demo" "$@"; }
try_help="Try 'zempral-demo --help' for more information."

# expect STATUS OUTPUT ERRORS ARGUMENT...: OUTPUT is standard output's first
# line, ERRORS standard error's.
expect() {
  status=$1 output=$2 errors=$3
  shift 3
  got_output=$(run "$@" 2>/dev/null | head -n 1)
  got_errors=$(run "$@" 2>&1 >/dev/null | head -n 1)
  run "$@" >/dev/null 2>&1
  got_status=$?
  if [ "$got_status" != "$status" ] || [ "$got_output" != "$output" ] ||
    [ "$got_errors" != "$errors" ]; then
    echo "zempral-demo $*: status $got_status, output '$got_output', errors '$got_errors';" \
      "expected $status, '$output', '$errors'" >&2
    failed=1
  fi
}

expect 0 "Usage: zempral-demo [OPTION]" "" --help
expect 0 "Usage: zempral-demo [OPTION]" "" -h
expect 0 "Usage: zempral-demo [OPTION]" "" --he
expect 0 "zempral-demo (ZEMPRAL $release)" "" --version
expect 0 "zempral-demo (ZEMPRAL $release)" "" -V
expect 0 "zempral-demo (ZEMPRAL $release)" "" --vers
expect 2 "" "zempral-demo: unrecognized option '--frob'" --frob
expect 2 "" "zempral-demo: invalid option -- 'x'" -x
expect 2 "" "zempral-demo: option '--help' doesn't allow an argument" --help=all
expect 2 "" "zempral-demo: extra operand 'other'" other
expect 2 "" "zempral-demo: extra operand '--help'" -- --help
# The second line of every usage error.
if [ "$(run -x 2>&1 | tail -n 1)" != "$try_help" ]; then
  echo "zempral-demo -x: no '$try_help'" >&2
  failed=1
fi
# An answer that cannot be written fails with a message.
if run --help >/dev/full 2>/dev/null; then
  echo "zempral-demo --help >/dev/full: status 0" >&2
  failed=1
fi
if [ "$(run --version 2>&1 >/dev/full)" != "zempral-demo: write error" ]; then
  echo "zempral-demo --version >/dev/full: no message" >&2
  failed=1
fi
exit "$failed"
