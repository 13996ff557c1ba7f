#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The launcher next to its floors (a static C program it builds from the
# launcher's own frames, and the frames' computed byte floors) and next to
# dialog and whiptail, alternating runs on fresh 80 x 25 pseudo-terminals,
# on each TERM and with modules of each size; prints Markdown tables of
# medians and ratios and the command that made them. About six minutes with
# 5 rounds.
#
#   bench/compare/run.sh [--build BUILD] [--rounds N] [--terms T1,T2,...]
#                        [--sizes MB1,MB2,...]
#
# BUILD is the build folder holding zempral, demo/, tools/zempral-module and
# bench/chain_bench, relative to the repository (default: build); N defaults
# to 5; the TERMs to xterm-256color,linux,vt100,vt220,screen; the module
# sizes beside the demo's own to 10,100. The pause's end and the sibling's
# frame are taken from the kernel's timestamps through perf where it may
# trace (as root, or with kernel.perf_event_paranoid at -1).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
"$here/install.sh"
cd "$root"
exec python3 "$here/compare.py" "$@"
