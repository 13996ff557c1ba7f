#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the launcher in a real terminal emulator on a virtual X display (Xvfb),
# types the keys a user would and takes a screenshot at each step: the notice,
# the menu, the menu after entry 1 and back, and the shell after entry 4.
#
#   tools/try-terminal.sh [--size COLSxROWS | --default-size] [--build BUILD] [--out DIR] EMULATOR
#
# EMULATOR is one of: xterm st urxvt mlterm lxterminal sakura xfce4-terminal
# gnome-terminal konsole kitty alacritty. --size opens it at that size
# (default 80x25); --default-size leaves the size to the emulator. The PNGs go
# to DIR (default: a new folder under $TMPDIR), with the terminal's settings
# (stty -a) from before and after the run and the launcher's exit status.
# Installs what is missing (Debian packages).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
size=80x25
out=
while (($#)); do
  case $1 in
    --size) size=$2; shift 2 ;;
    --default-size) size=; shift ;;
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
(($# == 1)) || { sed -n '2,13s/^# \{0,1\}//p' "$0" >&2; exit 2; }
emulator=$1
build=$(cd "$build" && pwd)
[[ -x $build/zempral && -d $build/demo ]] || { echo "$build/zempral has not been built" >&2; exit 1; }
cols=${size%x*} rows=${size#*x}

# The package, and the command line before the program to run, of each emulator.
case $emulator in
  xterm) package=xterm; command=(xterm ${size:+-geometry "$size"} -e) ;;
  st) package=stterm; command=(st ${size:+-g "$size"} -e) ;;
  urxvt) package=rxvt-unicode; command=(urxvt ${size:+-geometry "$size"} -e) ;;
  mlterm) package=mlterm; command=(mlterm ${size:+-g "$size"} -e) ;;
  lxterminal) package=lxterminal; command=(lxterminal --no-remote ${size:+--geometry="$size"} -e) ;;
  sakura) package=sakura; command=(sakura ${size:+-c "$cols" -r "$rows"} -x) ;;
  xfce4-terminal) package=xfce4-terminal; command=(xfce4-terminal --disable-server ${size:+--geometry="$size"} -x) ;;
  gnome-terminal)
    package=gnome-terminal
    command=(dbus-run-session -- gnome-terminal --wait ${size:+--geometry="$size"} --) ;;
  konsole)
    package=konsole
    command=(konsole ${size:+-p TerminalColumns="$cols" -p TerminalRows="$rows"} -e) ;;
  kitty)
    package=kitty
    command=(kitty ${size:+-o remember_window_size=no -o initial_window_width="${cols}c"}
             ${size:+-o initial_window_height="${rows}c"}) ;;
  alacritty)
    package=alacritty
    command=(alacritty ${size:+-o window.dimensions.columns="$cols" -o window.dimensions.lines="$rows"} -e) ;;
  *) echo "unknown emulator $emulator" >&2; exit 2 ;;
esac

packages=(xvfb xdotool x11-apps x11-utils imagemagick fonts-dejavu-core xfonts-base dbus-x11 "$package")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  ((EUID == 0)) || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
fi

scratch=$(mktemp -d)
out=${out:-$(mktemp -d "${TMPDIR:-/tmp}/try-$emulator.XXXXXX")}
mkdir -p "$out"
out=$(cd "$out" && pwd)
pids=() groups=()
cleanup() {
  for group in "${groups[@]}"; do kill -- "-$group" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# A display of its own, its number chosen by the server itself.
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s $scratch/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$scratch/display")

# What runs inside the emulator: the launcher on a copy of the demo folder,
# the terminal's settings before and after, then a prompt where a shell's
# would appear.
cp -a "$build/demo" "$scratch/demo"
cat >"$scratch/inside.sh" <<INSIDE
#!/bin/sh
cd "$scratch/demo" || exit 1
stty -a >"$out/stty-before.txt"
echo "\$TERM \$(stty size)" >"$out/terminal.txt"
touch "$scratch/started"
COMSPEC="$scratch/demo/command.sh" "$build/zempral"
echo \$? >"$out/exit-status.txt"
stty -a >"$out/stty-after.txt"
printf 'PROMPT\$ '
exec sleep 600
INSIDE
chmod +x "$scratch/inside.sh"

# In a session of its own, so that the end takes the emulator's helpers
# (a D-Bus session, a terminal server) with it.
setsid "${command[@]}" "$scratch/inside.sh" >"$out/emulator.log" 2>&1 &
groups+=($!)
for _ in $(seq 300); do [[ -e $scratch/started ]] && break; sleep 0.1; done
[[ -e $scratch/started ]] || { echo "$emulator did not start (see $out/emulator.log)" >&2; exit 1; }
sleep 1

# The emulator's window: the largest one shown.
window=$(for id in $(xdotool search --onlyvisible --name .); do
  xwininfo -id "$id" | awk -v id="$id" '/Width:/ {w = $2} /Height:/ {h = $2} END {print w * h, id}'
done | sort -n | tail -n 1 | cut -d' ' -f2)
[[ -n $window ]] || { echo "no window of $emulator found" >&2; exit 1; }
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"

shot() {
  local geometry
  geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x = $NF}
    /Absolute upper-left Y/ {y = $NF} /Width:/ {w = $2} /Height:/ {h = $2}
    END {print w "x" h "+" x "+" y}')
  xwd -silent -root | convert xwd:- -crop "$geometry" +repage -strip "png:$out/$1.png"
}
keys() { xdotool key --delay 100 "$@"; }

shot 1-notice
keys space
sleep 4
shot 2-menu
keys Return
sleep 2.5
keys Escape
sleep 0.5
keys space
sleep 1.5
shot 3-back-at-menu
keys Up Return
sleep 2.5
shot 4-after-quit

echo "screenshots and settings in $out"
if [[ -e $out/exit-status.txt ]]; then
  echo "exit status $(cat "$out/exit-status.txt")"
  if diff -u "$out/stty-before.txt" "$out/stty-after.txt"; then
    echo "terminal settings as found"
  fi
else
  echo "the launcher had not ended (a window too small?)"
fi
