#!/bin/sh
# SPDX-License-Identifier: MIT
# Writes the messages of the host that the sources mark with hostWords()
# into po/zempral.pot and merges them into po/de.po, whose new messages are
# then to be translated:  po/update-template.sh [TEMPLATE]
set -eu
cd "$(dirname "$0")/.."
template=${1:-po/zempral.pot}
find errors console terminal control screens launcher tools include \( -name '*.cpp' -o -name '*.hpp' \) \
  ! -name '*_test.cpp' | LC_ALL=C sort |
  xgettext --from-code=UTF-8 --language=C++ --keyword=hostWords --add-location=file \
    --package-name=zempral --msgid-bugs-address=- --omit-header -f - -o "$template"
if [ "$template" = po/zempral.pot ]; then
  msgmerge --quiet --update --backup=none --no-fuzzy-matching po/de.po po/zempral.pot
fi
