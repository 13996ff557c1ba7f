#!/usr/bin/env bash
# Installs the peers the side-by-side benchmark runs (dialog, whiptail) and
# strace, which it uses to see the hand-over's own writes. Debian packages.
set -euo pipefail

packages=(dialog whiptail strace python3)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi
echo "installing: ${missing[*]}"
sudo=()
((EUID == 0)) || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${missing[@]}"
