#!/bin/sh
# SPDX-License-Identifier: MIT
# A small command interpreter for the ZEMPRAL launcher, started through
# COMSPEC. "command.sh /C COMMAND" runs one command line and ends; the
# command's program is looked up in the current directory first, then along
# PATH, as the PC's interpreter does. With no arguments it runs an
# interactive shell until the user leaves it.

if [ "$#" -eq 0 ]; then
  exec "${SHELL:-/bin/sh}" -i
fi

case "$1" in
  /C | /c) shift ;;
  *)
    echo "Aufruf: $0 [/C Befehl]" >&2
    exit 1
    ;;
esac

# The command line, split into words at blanks, without file name patterns.
set -f
# shellcheck disable=SC2086
set -- $*
set +f
[ "$#" -eq 0 ] && exit 0

program=$1
shift
if [ -f "./$program" ]; then
  if [ -x "./$program" ]; then
    exec "./$program" "$@"
  fi
  exec /bin/sh "./$program" "$@"
fi
if command -v "$program" >/dev/null 2>&1; then
  exec "$program" "$@"
fi
echo "Befehl oder Dateiname nicht gefunden"
exit 1
