#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/screenshot.png: the launcher's menu as xterm shows it, on a
# virtual X display (Xvfb), with the PC's sixteen colours.
#
#   tools/screenshot.sh [BUILD] [OUTPUT]
#
# BUILD is the build folder holding zempral (default: build); OUTPUT the PNG
# (default: docs/screenshot.png). Installs what is missing (Debian packages).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
output=${2:-$root/docs/screenshot.png}

packages=(xvfb xterm x11-apps imagemagick fonts-dejavu-core python3)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=()
  ((EUID == 0)) || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
fi
[[ -x $build/zempral ]] || { echo "$build/zempral has not been built" >&2; exit 1; }

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# A free display number, chosen by the server itself.
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s $scratch/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$scratch/display")

# The standard PC text palette.
palette=(000000 0000AA 00AA00 00AAAA AA0000 AA00AA AA5500 AAAAAA
         555555 5555FF 55FF55 55FFFF FF5555 FF55FF FFFF55 FFFFFF)
ansi_of_pc=(0 4 2 6 1 5 3 7)
resources=()
for pc in "${!palette[@]}"; do
  base=$((pc % 8)); bright=$((pc / 8))
  resources+=(-xrm "XTerm*color$((ansi_of_pc[base] + 8 * bright)): #${palette[pc]}")
done

# Runs zempral inside the xterm: passes its output through byte for byte,
# answers the notice with a key and marks the moment the menu stands.
cat >"$scratch/driver.py" <<'DRIVER'
#!/usr/bin/env python3
"""Runs zempral for tools/screenshot.sh inside the xterm it photographs.

Passes the launcher's output to this terminal byte for byte, answers the
notice screen with a key once it is drawn, and touches READY_FILE when the
menu stands, so the screenshot is taken of the finished menu.

    screenshot_driver.py ZEMPRAL READY_FILE
"""

import os
import pty
import select
import sys
import time
import tty


def main() -> int:
    program, ready_file = sys.argv[1], sys.argv[2]
    pid, master = pty.fork()
    if pid == 0:
        os.execv(program, [program])
    tty.setraw(0)
    seen = bytearray()
    notice_answered = menu_seen_at = None
    while True:
        ready, _, _ = select.select([master, 0], [], [], 0.1)
        if master in ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                return 0
            if not chunk:
                return 0
            os.write(1, chunk)
            seen += chunk
        if 0 in ready:
            os.write(master, os.read(0, 1024))
        if notice_answered is None and "beliebigen Taste".encode() in seen:
            notice_answered = time.monotonic()
            os.write(master, b" ")
        if menu_seen_at is None and "Mit Pfeiltasten".encode() in seen:
            menu_seen_at = time.monotonic()
        if menu_seen_at and time.monotonic() - menu_seen_at > 0.5:
            open(ready_file, "w").close()
            menu_seen_at = float("inf")


if __name__ == "__main__":
    sys.exit(main())
DRIVER

(cd "$build/demo" 2>/dev/null || cd "$scratch"
 exec env LANG=C.UTF-8 LC_ALL=C.UTF-8 xterm -geometry 80x25+0+0 -fa "DejaVu Sans Mono" -fs 14 \
   -bg black -fg "#AAAAAA" -b 0 -bw 0 +sb -name zempral-shot -title ZEMPRAL "${resources[@]}" \
   -xrm "XTerm*showBlinkAsBold: true" -xrm "XTerm*allowTitleOps: false" \
   -e python3 "$scratch/driver.py" "$build/zempral" "$scratch/ready") &
pids+=($!)

for _ in $(seq 200); do [[ -e $scratch/ready ]] && break; sleep 0.1; done
[[ -e $scratch/ready ]] || { echo "the menu did not appear" >&2; exit 1; }
window=$(xwininfo -root -tree | awk '/"ZEMPRAL"/ {print $1; exit}')
[[ -n $window ]] || { echo "no xterm window found" >&2; exit 1; }
mkdir -p "$(dirname "$output")"
xwd -silent -id "$window" >"$scratch/shot.xwd"
convert "xwd:$scratch/shot.xwd" -strip "png:$output"
echo "wrote $output"
