#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the side-by-side benchmark runs, when missing: the peers
# dialog and whiptail, python3 for the script itself, a C compiler for the
# floor programs and infocmp for the terminals' erases. Debian packages.
set -euo pipefail

declare -A package_of=([dialog]=dialog [whiptail]=whiptail [python3]=python3 [cc]=gcc
  [infocmp]=ncurses-bin)
missing=()
for program in "${!package_of[@]}"; do
  command -v "$program" >/dev/null 2>&1 || missing+=("${package_of[$program]}")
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
