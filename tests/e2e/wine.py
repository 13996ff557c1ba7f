# SPDX-License-Identifier: MIT
"""End-to-end cases for the Windows build, run through Wine in tmux at 80 x 25.

    run.py --wine BUILD [CASE ...]

BUILD is the mingw build folder: zempral.exe, and demo/ with the demo
modules and the Windows VARNOKI.BAT; or the unpacked .zip package, which
holds them all in one folder. Each case runs `wine zempral.exe`
through cmake/wine-run.sh, in the Wine prefix BUILD/wine (or $WINEPREFIX).
The chain hand-over here is a new process on the same console, held by the
keeper, so the cases follow the screens and the exit code, not processes.

Started so, a run is alone on Wine's console, as a program started by a
double-click is on Windows: an end with a report (the fatal line, the
keeper's line) asks for a key before the window would close, and the cases
give one. Started from cmd.exe, it ends at once.

The Windows console has no blinking text: a character's attribute there holds
colours only, and Wine shows a blinking colour steady. The golden screens are
therefore compared with the blink bit taken out; everything else, characters
and colours, must match.
"""

from __future__ import annotations

import copy
import os
import shutil
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

from cases import (EXIT_LINE, FRESH_MENU, INTRO_DONE_NO_MENU, MENU_AFTER_TRAP, NOTICE, PICTURE,
                   SCREEN_TIMEOUT, Build, Skipped, assert_terminal_back, back_at_menu,
                   blank_screen_given_back, choose, fatal_report, german_locale, registering,
                   terminal_settings, wait_for_golden, walk_menu_key_table)
from screen import Screen
from tmux_pane import TmuxPane, base_environment, wait_until

WINE_CASES: dict[str, Callable[["WineBuild"], None]] = {}

WINE_RUN = Path(__file__).resolve().parents[2] / "cmake" / "wine-run.sh"

wine_case = registering(WINE_CASES)


@dataclass
class WineBuild(Build):
    program = "zempral.exe"
    wine_prefix: Path | None = None  # the build's own when None

    @property
    def demo(self) -> Path:
        demo = self.folder / "demo"
        return demo if demo.is_dir() else self.folder

    @property
    def prefix(self) -> Path:
        if self.wine_prefix is not None:
            return self.wine_prefix
        return Path(os.environ.get("WINEPREFIX", self.folder / "wine"))

    def start(self, pane: TmuxPane, cwd: Path, from_cmd: bool = False, **extra: str) -> None:
        """Runs zempral.exe under Wine in a shell that prints its exit code
        and then stays; `from_cmd` through cmd.exe, which then shares the
        console."""
        if not self.zempral.is_file():
            raise AssertionError(f"{self.zempral} has not been built")
        environment = base_environment({"WINEDEBUG": "-all", "WINEPREFIX": str(self.prefix),
                                        **extra})
        program = ["cmd", "/c", "Z:" + str(self.zempral).replace("/", "\\")] if from_cmd \
            else [str(self.zempral)]
        pane.start(["sh", "-c", '"$@"; echo "EXIT=$?"; exec sleep 3600', "sh",
                    str(WINE_RUN), str(self.prefix), *program], cwd, environment)


# Wine's first start in a case may take a while.
WINE_START = 60.0

BLINK = 0x80


def steady(golden: Screen) -> Screen:
    """`golden` as the Windows console shows it: without blinking."""
    shown = copy.deepcopy(golden)
    shown.attrs = [[attr & ~BLINK for attr in row] for row in shown.attrs]
    return shown


def wait_for_steady(pane: TmuxPane, golden: Screen, what: str,
                    timeout: float = SCREEN_TIMEOUT) -> Screen:
    return wait_for_golden(pane, steady(golden), what, timeout)


def back_at_menu_steady(pane: TmuxPane, sibling: str) -> None:
    back_at_menu(pane, sibling, WINE_START, steady)


HOLD_PROMPT = "Press any key to end."


def ended(screen: Screen) -> bool:
    return any(EXIT_LINE.match(screen.row_text(r)) for r in range(1, 26))


def held_for_a_key(pane: TmuxPane, line: str) -> None:
    """A run alone on its console, ending with `line` on its last screen:
    the prompt on the row below it, the run still there, until a key."""
    screen = pane.wait_for(lambda s: s.contains(HOLD_PROMPT), "the prompt for a key", WINE_START)
    rows = [row for row in range(1, 26) if screen.row_text(row).startswith(HOLD_PROMPT)]
    assert rows and rows[0] > 1 and screen.row_text(rows[0] - 1).startswith(line), \
        f"the prompt is not below {line!r}:\n{screen.dump()}"
    time.sleep(0.5)
    assert not ended(pane.screen()), f"the run ended without a key:\n{pane.screen().dump()}"
    pane.keys("x")


def wine_folder() -> tempfile.TemporaryDirectory:
    return tempfile.TemporaryDirectory(prefix="zempral-e2e-wine-")


def notice(pane: TmuxPane) -> None:
    # Wine's console draws into the pane by its own sequences and does not
    # carry where a hidden cursor stands.
    pane.hidden_cursor_shown = False
    wait_for_steady(pane, NOTICE, "the notice screen under Wine", WINE_START)


def to_menu(pane: TmuxPane) -> None:
    """From the notice, with any key, to the menu over the credits."""
    notice(pane)
    pane.keys("x")
    wait_for_steady(pane, FRESH_MENU, "the menu")


@wine_case
def wine_intro_to_menu(build: WineBuild) -> None:
    """Notice, any key, the title picture alone, the credits, the menu."""
    with TmuxPane() as pane, wine_folder() as cwd:
        build.start(pane, Path(cwd))
        notice(pane)
        assert not pane.last_screen.cursor_visible, "the cursor is visible on the notice screen"
        pane.keys("F1")
        wait_for_steady(pane, PICTURE, "the title picture alone")
        wait_for_steady(pane, FRESH_MENU, "the picture with credits, hint and menu")


@wine_case
def wine_menu_keys_and_quit(build: WineBuild) -> None:
    """The menu box's key table, then entry 4: the console given back."""
    with TmuxPane() as pane, wine_folder() as cwd:
        build.start(pane, Path(cwd))
        to_menu(pane)
        walk_menu_key_table(pane, escape_quiet=0.0)  # no Escape delay on the console
        pane.keys("Enter")
        wait_for_steady(pane, INTRO_DONE_NO_MENU, "the menu's area restored after Enter")
        blank_screen_given_back(pane)


@wine_case
def wine_trapped_then_fatal(build: WineBuild) -> None:
    """In an empty folder entry 1 is trapped (the menu again), entry 2 then
    fatal with error 53; a file that is no module is fatal at once (206)."""
    with TmuxPane() as pane, wine_folder() as cwd:
        build.start(pane, Path(cwd))
        to_menu(pane)
        choose(pane, 1)
        wait_for_steady(pane, MENU_AFTER_TRAP, "the menu after entry 1 failed")
        choose(pane, 2)
        held_for_a_key(pane, "Error 53  at pgm-ctr:")
        fatal_report(pane, 53)
    with TmuxPane() as pane, wine_folder() as cwd:
        Path(cwd, "QX.LMD").write_bytes(b"this is not a module\r\n")
        build.start(pane, Path(cwd))
        to_menu(pane)
        choose(pane, 1)
        held_for_a_key(pane, "Error 206")
        fatal_report(pane, 206)


@wine_case
def wine_fatal_from_cmd_ends_at_once(build: WineBuild) -> None:
    """Started from cmd.exe, which stays on the console, the fatal report
    ends the run at once: no prompt, no wait for a key."""
    with TmuxPane() as pane, wine_folder() as cwd:
        build.start(pane, Path(cwd), from_cmd=True)
        to_menu(pane)
        choose(pane, 1)
        wait_for_steady(pane, MENU_AFTER_TRAP, "the menu after entry 1 failed")
        choose(pane, 1)
        _, screen = fatal_report(pane, 53)
        assert not screen.contains(HOLD_PROMPT), f"asked for a key:\n{screen.dump()}"


def demo_required(build: WineBuild) -> None:
    for name in ("QX.LMD", "KORBU.EXE", "ZEMPRAL.LMD", "VARNOKI.BAT"):
        if not (build.demo / name).exists():
            raise Skipped(f"{name} is not built in {build.demo}")


@wine_case
def wine_demo_round_trip(build: WineBuild) -> None:
    """Launcher -> QX.LMD -> launcher -> KORBU.EXE -> launcher: back from a
    sibling the picture and the menu at once, and a text typed in the first
    sibling reaches the second through the common block."""
    demo_required(build)
    marker = "Probe-Text 42"
    with TmuxPane() as pane:
        build.start(pane, build.demo)
        to_menu(pane)
        choose(pane, 1)
        pane.wait_for_text("Vom Starter übergeben", WINE_START)
        pane.type(marker)
        pane.keys("Enter")
        pane.wait_for_text("Eine beliebige Taste führt zurück")
        pane.keys("Space")
        back_at_menu_steady(pane, "QX.LMD")
        choose(pane, 2)
        pane.wait_for_text(marker, WINE_START)
        pane.type("X")
        pane.keys("Enter")
        pane.wait_for_text("Eine beliebige Taste führt zurück")
        pane.keys("Space")
        back_at_menu_steady(pane, "KORBU.EXE")
        choose(pane, 4)
        blank_screen_given_back(pane)


@wine_case
def wine_keys_typed_ahead_reach_the_next_module(build: WineBuild) -> None:
    """Keys typed during the pause before the hand-over stay in the console's
    input buffer: QX.LMD, a new process, reads them as typed."""
    demo_required(build)
    marker = "vorab getippt"
    with TmuxPane() as pane:
        build.start(pane, build.demo)
        to_menu(pane)
        choose(pane, 1)
        pane.type(marker)
        pane.keys("Enter")
        screen = pane.wait_for_text("Eine beliebige Taste führt zurück", WINE_START)
        assert screen.contains(f'"{marker}"'), f"the typed-ahead text is lost:\n{screen.dump()}"
        pane.keys("Space")
        back_at_menu_steady(pane, "QX.LMD")
        choose(pane, 4)
        blank_screen_given_back(pane)


@wine_case
def wine_shell_entry(build: WineBuild) -> None:
    """Entry 3 runs VARNOKI.BAT through cmd.exe: its page, its wait for
    Enter, then the launcher's end with the console given back."""
    demo_required(build)
    with TmuxPane() as pane:
        build.start(pane, build.demo)
        to_menu(pane)
        choose(pane, 3)
        screen = pane.wait_for_text("Weiter mit der Eingabetaste", WINE_START)
        assert screen.contains("ZEMPRAL ist Shareware. Sie dürfen"), \
            f"the batch file's page is not shown:\n{screen.dump()}"
        assert screen.cursor_visible, "the cursor is hidden while the batch file waits"
        pane.keys("Enter")
        blank_screen_given_back(pane)


@wine_case
def wine_ctrl_c_gives_the_console_back(build: WineBuild) -> None:
    """Ctrl+C in the menu, and in a sibling after a hand-over, ends the run
    with the terminal's settings, screen and cursor as the shell had them,
    and no report from the keeper."""
    demo_required(build)
    for entry in (None, 1):
        with TmuxPane() as pane:
            pane.start(["sh", "-i"], build.demo,
                       base_environment({"PS1": "$ ", "ENV": "", "WINEDEBUG": "-all",
                                         "WINEPREFIX": str(build.prefix)}))
            pane.wait_for_text("$")
            before = terminal_settings(pane)
            pane.type(f'{WINE_RUN} {build.prefix} {build.zempral}; echo "EXIT=$?"')
            pane.keys("Enter")
            to_menu(pane)
            if entry is not None:
                choose(pane, entry)
                pane.wait_for_text("Vom Starter übergeben", WINE_START)
            pane.keys("C-c")
            screen = pane.wait_for(
                lambda s: any(EXIT_LINE.match(s.row_text(r)) for r in range(1, 26)),
                "the end after Ctrl+C", WINE_START)
            assert not screen.contains("ended by"), f"the keeper reported:\n{screen.dump()}"
            assert_terminal_back(pane, before, "after Ctrl+C")


def module_processes(name: str, mark: str) -> list[int]:
    """The Unix processes in which Wine runs the Windows program `name`, of
    the run whose environment holds `mark` (other cases run side by side)."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            words = (entry / "cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        try:
            environment = (entry / "environ").read_bytes().split(b"\0")
        except OSError:
            continue
        if (any(word.decode(errors="replace").endswith(name) for word in words[:1])
                and mark.encode() in environment):
            found.append(int(entry.name))
    return found


def killed_sibling_is_named(build: WineBuild) -> None:
    """Entry 1, then QX.LMD killed outright while it holds the console: the
    keeper gives the console back and names the module in one line."""
    mark = f"ZEMPRAL_E2E_RUN={os.getpid()}.{time.monotonic_ns()}"
    with TmuxPane() as pane:
        build.start(pane, build.demo, ZEMPRAL_E2E_RUN=mark.split("=", 1)[1])
        to_menu(pane)
        choose(pane, 1)
        pane.wait_for_text("Vom Starter übergeben", WINE_START)
        victims = module_processes("QX.LMD", mark)
        assert victims, "no process runs QX.LMD"
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        held_for_a_key(pane, "QX.LMD: ended without giving the console back")
        screen = pane.wait_for(ended, "the end after the kill", WINE_START)
        assert screen.contains("QX.LMD: ended without giving the console back"), \
            f"no report from the keeper:\n{screen.dump()}"
        assert screen.cursor_visible, "the cursor is hidden after the kill"


@wine_case
def wine_killed_sibling_is_named_by_the_keeper(build: WineBuild) -> None:
    """QX.LMD killed outright while it holds the console: the keeper names
    it."""
    demo_required(build)
    killed_sibling_is_named(build)


@wine_case
def wine_folder_outside_the_ansi_code_page(build: WineBuild) -> None:
    """The programs and the demo in one folder whose name the ANSI code page
    does not hold (Greek): the keeper starts from there (it names a killed
    sibling), and entry 3 runs the batch file there."""
    demo_required(build)
    with tempfile.TemporaryDirectory(prefix="zempral-e2e-Ωμέγα-") as folder:
        copy = Path(folder)
        shutil.copy2(build.zempral, copy / build.program)
        for name in ("QX.LMD", "KORBU.EXE", "ZEMPRAL.LMD", "VARNOKI.BAT"):
            shutil.copy2(build.demo / name, copy / name)
        moved = WineBuild(copy, wine_prefix=build.prefix)
        killed_sibling_is_named(moved)
        with TmuxPane() as pane:
            moved.start(pane, moved.demo)
            to_menu(pane)
            choose(pane, 3)
            pane.wait_for_text("Weiter mit der Eingabetaste", WINE_START)
            pane.keys("Enter")
            blank_screen_given_back(pane)


def windows_path(path: Path) -> str:
    """`path` as Wine's Windows programs name it, through drive Z:."""
    return "Z:" + str(path).replace("/", "\\")


def private_folders(temp: Path) -> list[str]:
    return sorted(entry.name for entry in temp.glob("zempral-*"))


def start_with_temp(build: WineBuild, pane: TmuxPane, cwd: Path, temp: Path,
                    **extra: str) -> None:
    """Starts the zempral.exe of `cwd` through cmd.exe with TMP and TEMP set
    to `temp` (Wine sets both for every program from its own settings);
    Wine passes no quotes on to cmd.exe unescaped, so the paths hold no
    blanks."""
    if not (cwd / build.program).is_file():
        raise AssertionError(f"{cwd / build.program} is missing")
    folder = windows_path(temp)
    environment = base_environment({"WINEDEBUG": "-all", "WINEPREFIX": str(build.prefix),
                                    **extra})
    pane.start(["sh", "-c", '"$0" "$1" cmd /c "$2"; echo "EXIT=$?"; exec sleep 3600',
                str(WINE_RUN), str(build.prefix),
                f"set TMP={folder}&set TEMP={folder}&{build.program}"],
               cwd, environment)


def copy_of_demo(build: WineBuild, folder: Path) -> None:
    shutil.copy2(build.zempral, folder / build.program)
    for name in ("QX.LMD", "KORBU.EXE", "ZEMPRAL.LMD"):
        shutil.copy2(build.demo / name, folder / name)


@wine_case
def wine_background_program_of_the_shell_entry_outlives_the_launcher(build: WineBuild) -> None:
    """VARNOKI.BAT starts a program in the background with `start /b` and
    ends; the launcher ends with it, and the program still writes its file
    a few seconds later."""
    demo_required(build)
    with TmuxPane() as pane, wine_folder() as name:
        folder = Path(name)
        copy_of_demo(build, folder)
        (folder / "VARNOKI.BAT").write_bytes(
            b'@echo off\r\nstart /b cmd /c "ping -n 4 127.0.0.1 > nul & echo lebt> SPAETER.TXT"\r\n')
        build.start(pane, folder)
        to_menu(pane)
        choose(pane, 3)
        pane.wait_for(lambda s: any(EXIT_LINE.match(s.row_text(r)) for r in range(1, 26)),
                      "the launcher's end after the batch file", WINE_START)
        assert not (folder / "SPAETER.TXT").exists(), "the background program did not wait"
        deadline = time.monotonic() + 30
        while not (folder / "SPAETER.TXT").exists() and time.monotonic() < deadline:
            time.sleep(0.2)
        assert (folder / "SPAETER.TXT").exists(), \
            "the background program ended with the launcher"


@wine_case
def wine_closed_window_leaves_no_private_copy(build: WineBuild) -> None:
    """The window closed while QX.LMD runs from its private copy: no
    private folder of the run remains, at the latest once the next run has
    started; a folder of a live run is never touched."""
    demo_required(build)
    with wine_folder() as name:
        folder = Path(name)
        copy_of_demo(build, folder)
        temp = folder / "temp"
        temp.mkdir()
        mark = f"{os.getpid()}.{time.monotonic_ns()}"
        with TmuxPane() as pane:
            start_with_temp(build, pane, folder, temp, ZEMPRAL_E2E_RUN=mark)
            to_menu(pane)
            choose(pane, 1)
            pane.wait_for_text("Vom Starter übergeben", WINE_START)
            assert private_folders(temp), "QX.LMD does not run from a private copy"
            pane.close()  # the window goes, and every process on it gets the hang-up
        wait_until(lambda: not module_processes("", f"ZEMPRAL_E2E_RUN={mark}"),
                   "the closed window's processes gone", WINE_START)
        with TmuxPane() as pane, TmuxPane() as later:
            start_with_temp(build, pane, folder, temp)
            notice(pane)
            wait_until(lambda: not private_folders(temp),
                       f"the private folders gone: {private_folders(temp)}", 20.0)
            pane.keys("x")
            wait_for_steady(pane, FRESH_MENU, "the menu")
            choose(pane, 1)
            pane.wait_for_text("Vom Starter übergeben", WINE_START)
            live = private_folders(temp)
            assert live, "QX.LMD does not run from a private copy"
            start_with_temp(build, later, folder, temp)
            notice(later)
            time.sleep(2.0)
            assert set(live) <= set(private_folders(temp)), "a live run's folder was removed"


def module_tool(build: WineBuild, *arguments: str) -> subprocess.CompletedProcess:
    """Runs zempral-module.exe (beside zempral.exe in the package, in tools/
    in the build) with `arguments`, its output caught."""
    tool = build.folder / "zempral-module.exe"
    if not tool.is_file():
        tool = build.folder / "tools" / "zempral-module.exe"
    if not tool.is_file():
        raise Skipped(f"zempral-module.exe is not built in {build.folder}")
    environment = {**os.environ, "WINEDEBUG": "-all", "LC_ALL": "C.UTF-8"}
    return subprocess.run([str(WINE_RUN), str(build.prefix), str(tool), *arguments],
                          env=environment, capture_output=True, timeout=WINE_START)


@wine_case
def wine_module_tool_keeps_every_character_of_a_name(build: WineBuild) -> None:
    """zempral-module in a folder and on files whose names no ANSI code page
    holds (Japanese, Greek): pack writes the module under its own name,
    and info reads it back and names it."""
    with tempfile.TemporaryDirectory(prefix="zempral-e2e-日本-") as name:
        folder = Path(name)
        shutil.copy2(build.zempral, folder / "Ωmega.exe")
        module = folder / "Ωmega.LMD"
        packed = module_tool(build, "pack", windows_path(folder / "Ωmega.exe"),
                             windows_path(module))
        assert packed.returncode == 0, packed.stderr.decode(errors="replace")
        assert sorted(entry.name for entry in folder.iterdir()) == ["Ωmega.LMD", "Ωmega.exe"]
        explained = module_tool(build, "info", windows_path(module))
        output = explained.stdout.decode(errors="replace")
        assert explained.returncode == 0, output + explained.stderr.decode(errors="replace")
        assert f"file:              {windows_path(module)} (" in output, output
        assert "verdict:           accepted" in output, output


@wine_case
def wine_german_display_language(build: WineBuild) -> None:
    """Where the display language is German (Wine takes it from LC_ALL), the
    host's messages are German: the window too small, and --help, which
    names only what Windows reads."""
    with TmuxPane(60, 20) as pane, wine_folder() as cwd:
        # Wine writes to the terminal in the Unix locale's character set.
        german = {**german_locale(Path(cwd)), "LC_ALL": "de_DE.UTF-8"}
        build.start(pane, Path(cwd), **german)
        screen = pane.wait_for_text("Dieses Fenster ist 60 x 20 groß.", WINE_START)
        assert screen.contains("Bitte vergrößern Sie das Fenster"), screen.dump()
        environment = {**os.environ, "WINEDEBUG": "-all", **german}
        help_text = subprocess.run(["sh", str(WINE_RUN), str(build.prefix), str(build.zempral),
                                    "--help"], capture_output=True, env=environment,
                                   timeout=WINE_START).stdout.decode("latin-1")
    assert help_text.startswith("Aufruf: zempral [OPTION]"), help_text
    for unread in ("TERM", "COLORTERM", "ESCDELAY", "LANG"):
        assert f"\n  {unread} " not in help_text.replace(",", " "), help_text
    assert "\n  NO_COLOR " in help_text and "\n  COMSPEC " in help_text, help_text
