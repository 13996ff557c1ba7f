#!/usr/bin/env bash
# The launcher next to its floors (static C programs it builds from the
# launcher's own frames, and the frames' computed byte floors) and next to
# dialog --menu and whiptail --menu, alternating runs on fresh 80 x 25
# pseudo-terminals; prints a Markdown table of medians and ratios and the
# command that made it. About two minutes with 5 rounds.
#
#   bench/compare/run.sh [--build BUILD] [--rounds N]
#
# BUILD is the build folder holding zempral, demo/ and bench/chain_bench,
# relative to the repository (default: build); N defaults to 5.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
"$here/install.sh"
cd "$root"
exec python3 "$here/compare.py" "$@"
