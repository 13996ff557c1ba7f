#!/bin/sh
# SPDX-License-Identifier: MIT
# wine-run.sh PREFIX PROGRAM [ARGUMENT...]: runs a Windows program under Wine
# without a display, in the Wine prefix PREFIX (or $WINEPREFIX when set),
# which is set up on first use. The program's exit status is this script's.
set -eu
prefix=$1
shift
WINEPREFIX="${WINEPREFIX:-$prefix}"
case $WINEPREFIX in
  /*) ;;
  *) WINEPREFIX="$PWD/$WINEPREFIX" ;;  # Wine takes only an absolute prefix
esac
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
# Console programs need neither Mono nor Gecko: no offer to install them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$WINEPREFIX/.ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      wineboot -i >/dev/null 2>&1
      wineserver -w
      touch "$WINEPREFIX/.ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
