#!/usr/bin/env bash
# The launcher next to dialog --menu and whiptail --menu, alternating runs on
# fresh 80 x 25 pseudo-terminals; prints medians and ratios.
#
#   bench/compare/run.sh [--build BUILD] [--rounds N]
#
# BUILD is the build folder holding zempral and demo/ (default: build).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
"$here/install.sh"
cd "$root"
exec python3 "$here/compare.py" --build "$root/build" "$@"
