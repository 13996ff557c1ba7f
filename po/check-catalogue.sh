#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails when a message that the sources mark has no German form in po/de.po,
# or when po/zempral.pot no longer lists the marked messages:
#   check-catalogue.sh SOURCE_FOLDER WORK_FOLDER
set -eu
source=$1
work=$2
mkdir -p "$work"
cd "$source"
sh po/update-template.sh "$work/marked.pot"
msgcmp po/de.po "$work/marked.pot"
if ! msgcmp --use-untranslated po/zempral.pot "$work/marked.pot" ||
  ! msgcmp --use-untranslated "$work/marked.pot" po/zempral.pot; then
  echo "po/zempral.pot lists other messages than the sources: run po/update-template.sh" >&2
  exit 1
fi
