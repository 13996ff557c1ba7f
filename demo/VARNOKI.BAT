#!/bin/sh
# SPDX-License-Identifier: MIT
# The shareware information of the ZEMPRAL launcher's menu entry 3: a page
# of text, then a wait for Enter.
cat <<'TEXT'

  ZEMPRAL - Shareware-Meldung & Auskunft
  ======================================

  ZEMPRAL ist Shareware. Sie dürfen das Programm 30 Tage lang kostenlos
  prüfen und es unverändert, vollständig und ohne Gewinn an andere
  weitergeben.

  Wenn Sie ZEMPRAL danach weiter benutzen, registrieren Sie sich bitte
  bei QUINTARELL. Als registrierter Benutzer erhalten Sie die neueste
  Fassung ohne diese Hinweise, ein gedrucktes Handbuch und Auskunft bei
  Fragen zum Spiel.

  Die Anschrift für die Registrierung steht auf dem Hinweisbildschirm,
  der beim Start des Programms erscheint.

TEXT
printf '  Weiter mit der Eingabetaste ... '
read -r _ || true
