@echo off
rem SPDX-License-Identifier: MIT
rem The shareware information of the ZEMPRAL launcher's menu entry 3, for
rem cmd.exe: a page of text, then a wait for Enter. Written in code page
rem 437, whose umlauts code page 850 shares.
setlocal
echo.
echo   ZEMPRAL - Shareware-Meldung ^& Auskunft
echo   ======================================
echo.
echo   ZEMPRAL ist Shareware. Sie dÅrfen das Programm 30 Tage lang kostenlos
echo   prÅfen und es unverÑndert, vollstÑndig und ohne Gewinn an andere
echo   weitergeben.
echo.
echo   Wenn Sie ZEMPRAL danach weiter benutzen, registrieren Sie sich bitte
echo   bei QUINTARELL. Als registrierter Benutzer erhalten Sie die neueste
echo   Fassung ohne diese Hinweise, ein gedrucktes Handbuch und Auskunft bei
echo   Fragen zum Spiel.
echo.
echo   Die Anschrift fÅr die Registrierung steht auf dem Hinweisbildschirm,
echo   der beim Start des Programms erscheint.
echo.
set /p weiter=Weiter mit der Eingabetaste ... 
endlocal
