# SPDX-License-Identifier: MIT
"""Whole runs of the launcher in a real terminal (tmux), read back cell by cell.

Each case starts its own tmux server, drives `zempral` with keys and waits on
what the pane shows. Cases are independent and run side by side.
"""

from __future__ import annotations

import os
import re
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

from golden import compose, differences, matches
from screen import Screen
from tmux_pane import TmuxPane, WaitTimeout, base_environment, process_state, wait_until

CASES: dict[str, Callable[["Build"], None]] = {}

# The intro takes 1.5 s + 0.25 s, a hand-over 1 s more; a loaded machine may
# take much longer to start programs, so every deadline is generous.
SCREEN_TIMEOUT = 15.0

# "credits_box" is the whole screen: the title picture with the credits over it.
NOTICE = compose("notice_screen")
PICTURE = compose("title_picture")
PICTURE_WITH_CREDITS = compose("credits_box")
INTRO_DONE_NO_MENU = compose("credits_box", "key_hint")
FRESH_MENU = compose("credits_box", "key_hint", "menu_box")
MENU_AFTER_TRAP = compose("title_picture", "key_hint", "menu_box")

EXIT_LINE = re.compile(r"^EXIT=(\d+)\s*$")


def registering(cases: dict[str, Callable]) -> Callable:
    """A decorator that enters a case into `cases` under its name."""
    def register(function: Callable) -> Callable:
        cases[function.__name__] = function
        return function
    return register


case = registering(CASES)


@dataclass
class Build:
    folder: Path
    program = "zempral"

    @property
    def zempral(self) -> Path:
        return self.folder / self.program

    @property
    def demo(self) -> Path:
        return self.folder / "demo"

    def require(self) -> None:
        if not os.access(self.zempral, os.X_OK):
            raise AssertionError(f"{self.zempral} has not been built")


# --- helpers ----------------------------------------------------------------

def wait_for_golden(pane: TmuxPane, golden: Screen, what: str,
                    timeout: float = SCREEN_TIMEOUT) -> Screen:
    try:
        return pane.wait_for(lambda screen: matches(golden, screen), what, timeout)
    except WaitTimeout as error:
        found = differences(golden, pane.last_screen) if pane.last_screen else []
        raise AssertionError(f"{error}\nfirst differences:\n" + "\n".join(found[:8])) from None


def start_launcher(pane: TmuxPane, build: Build, cwd: Path, **extra: str) -> None:
    """Runs zempral in a shell that prints its exit code and then stays."""
    build.require()
    environment = base_environment(extra)
    pane.start(["sh", "-c", '"$0"; echo "EXIT=$?"; exec sleep 3600', str(build.zempral)],
               cwd, environment)


def exit_code(pane: TmuxPane, timeout: float = SCREEN_TIMEOUT) -> int:
    screen = pane.wait_for(lambda s: any(EXIT_LINE.match(s.row_text(r)) for r in range(1, len(s.chars) + 1)),
                           "the program's end", timeout)
    for row in range(1, 26):
        match = EXIT_LINE.match(screen.row_text(row))
        if match:
            return int(match.group(1))
    raise AssertionError("unreachable")


def through_intro(pane: TmuxPane) -> Screen:
    """From a fresh start to the menu: notice, any key, picture, credits, menu."""
    wait_for_golden(pane, NOTICE, "the notice screen")
    pane.keys("x")
    return wait_for_golden(pane, FRESH_MENU, "the picture with credits, key hint and menu")


def highlighted_entry(screen: Screen) -> int | None:
    """The entry whose label is in 7 on 0 while the others are in 0 on 7 (a
    blank shows only its background)."""
    highlighted, normal = [], []
    for entry in range(1, 5):
        cells = list(zip(screen.chars[entry][40:77], screen.attrs[entry][40:77]))
        text = {attr for char, attr in cells if char != " "}
        blanks = {attr >> 4 & 7 for char, attr in cells if char == " "}
        if text == {0x07} and blanks <= {0}:
            highlighted.append(entry)
        elif text == {0x70} and blanks <= {7}:
            normal.append(entry)
    return highlighted[0] if len(highlighted) == 1 and len(normal) == 3 else None


# Where the hidden cursor waits for a screen reader: the first letter of the
# highlighted entry, the notice's prompt.
ENTRY_LETTER_COLUMN = 43
NOTICE_PROMPT = (25, 24)


def wait_for_highlight(pane: TmuxPane, entry: int, after: str) -> None:
    """The highlight on `entry`, with the hidden cursor at its first letter
    where the pane shows where a hidden cursor stands."""
    reader = (1 + entry, ENTRY_LETTER_COLUMN)
    pane.wait_for(lambda screen: highlighted_entry(screen) == entry and
                  (screen.cursor == reader or not pane.hidden_cursor_shown),
                  f"the highlight and the cursor on entry {entry} after {after}", SCREEN_TIMEOUT)


def fatal_report(pane: TmuxPane, number: int) -> tuple[int, Screen]:
    """Waits for the program's end; the report line must be readable on a
    line of its own above the exit code. Gives the report's location."""
    code = exit_code(pane)
    screen = pane.last_screen
    report = re.compile(rf"^Error {number}  at pgm-ctr: (\d+) +$")
    rows = [row for row in range(1, 26) if report.match(screen.row_text(row))]
    if not rows:
        raise AssertionError(f"no report line for error {number}:\n{screen.dump()}")
    if code != 0:
        raise AssertionError(f"exit code {code}, expected 0")
    return int(report.match(screen.row_text(rows[-1])).group(1)), screen


README = Path(__file__).resolve().parents[2] / "README.md"
# The README's example of the report for a missing sibling chosen twice.
README_REPORT = re.compile(r"`(Error 53  at pgm-ctr: \d+ )`")


def empty_folder() -> tempfile.TemporaryDirectory:
    return tempfile.TemporaryDirectory(prefix="zempral-e2e-cwd-")


# --- the harness itself --------------------------------------------------------

# (SGR parameters a program sends, the PC attribute the harness must read back)
COLOUR_TABLE = [
    ("0", 0x07), ("37;40", 0x07), ("30;47", 0x70), ("5;92;40", 0x8A), ("31;44", 0x14),
    ("34;41", 0x41), ("33;46", 0x36), ("94;40", 0x09), ("1;36", 0x0B), ("7", 0x70),
    ("38;5;12;48;5;4", 0x19), ("38;2;170;85;0;48;2;0;170;0", 0x26), ("5;7;32;40", 0xA0),
]


@case
def harness_reads_colours(build: Build) -> None:
    """The harness maps what tmux reports back to PC colours: ANSI red is PC
    red (4), bright colours are 8 to 15, blink is bit 7."""
    script = "".join(f"printf '\\033[0;{sgr}mX\\033[0m '; " for sgr, _ in COLOUR_TABLE)
    with TmuxPane() as pane, empty_folder() as cwd:
        pane.start(["sh", "-c", script + "exec sleep 3600"], cwd, base_environment())
        screen = pane.wait_for(lambda s: s.row_text(1).count("X") == len(COLOUR_TABLE),
                               "the coloured marks", SCREEN_TIMEOUT)
        for index, (sgr, expected) in enumerate(COLOUR_TABLE):
            shown = screen.attr_at(1, 1 + 2 * index)
            assert shown == expected, f"SGR {sgr} read as {shown:02X}, not {expected:02X}"


# --- the screens --------------------------------------------------------------

@case
def notice_screen(build: Build) -> None:
    """A fresh start shows the notice, cell by cell as its golden screen, and
    no cursor while it waits for a key."""
    with TmuxPane() as pane, empty_folder() as cwd:
        start_launcher(pane, build, Path(cwd))
        wait_for_golden(pane, NOTICE, "the notice screen")
        screen = pane.wait_for(lambda shown: shown.cursor == NOTICE_PROMPT,
                               "the hidden cursor on the prompt", SCREEN_TIMEOUT)
        assert not screen.cursor_visible, "the cursor is visible on the notice screen"


@case
def intro_to_menu(build: Build) -> None:
    """After the notice's key: the picture alone, then the credits box, then
    the key hint and the menu with the highlight on entry 1."""
    with TmuxPane() as pane, empty_folder() as cwd:
        start_launcher(pane, build, Path(cwd))
        wait_for_golden(pane, NOTICE, "the notice screen")
        pane.keys("F1")  # an extended key ends the wait too
        wait_for_golden(pane, PICTURE, "the title picture alone")
        screen = wait_for_golden(pane, FRESH_MENU, "the picture with credits, hint and menu")
        assert not screen.cursor_visible, "the cursor is visible in the menu"


# --- the menu box's keys ------------------------------------------------------

# (keys sent, highlight expected afterwards). Keys that must do nothing are
# sent ahead of a key that moves, so a wrong move shows in the result.
MENU_KEY_TABLE = [
    (["Down"], 2),
    (["Space"], 3),
    (["Down"], 4),
    (["Down"], 1),  # Down on the last entry wraps to the first
    (["Up"], 4),  # Up on the first entry wraps to the last
    (["Space"], 1),  # the space bar wraps like Down
    (["P", "H", "Tab", "a", "Z", "Left", "Right", "Home", "End", "PageDown", "F1", "Down"], 2),
    (["Escape"], 2),
    (["Up"], 1),
    (["Up"], 4),
]


@case
def menu_keys_and_quit(build: Build) -> None:
    """The key table of the menu box, then entry 4: the box gone for the
    pause, then the end with exit code 0 and the terminal's own screen back."""
    with TmuxPane() as pane, empty_folder() as cwd:
        start_launcher(pane, build, Path(cwd))
        through_intro(pane)
        # A lone Escape is told from the start of a key sequence by a short
        # quiet time; let it pass before the next key.
        walk_menu_key_table(pane, escape_quiet=0.5)
        pane.keys("Enter")
        wait_for_golden(pane, INTRO_DONE_NO_MENU, "the menu's area restored after Enter")
        blank_screen_given_back(pane)


def walk_menu_key_table(pane: TmuxPane, escape_quiet: float) -> None:
    """Each key of MENU_KEY_TABLE and the highlight it leaves; after Escape,
    which moves nothing (the next row shows a wrong move), `escape_quiet`
    seconds pass."""
    for keys, expected in MENU_KEY_TABLE:
        pane.keys(*keys)
        if keys == ["Escape"]:
            time.sleep(escape_quiet)
            continue
        wait_for_highlight(pane, expected, " ".join(keys))


def blank_screen_given_back(pane: TmuxPane) -> None:
    """After the end: exit code 0, nothing but the exit line, the main screen
    and the cursor shown."""
    assert exit_code(pane) == 0
    screen = pane.last_screen
    leftover = [row for row in range(1, 26)
                if screen.row_text(row).strip() and not EXIT_LINE.match(screen.row_text(row))]
    assert not leftover, f"the screen is not blank at the end:\n{screen.dump()}"
    assert pane.query("#{alternate_on}") == "0", "the alternate screen is still on"
    assert screen.cursor_visible, "the cursor is hidden after the end"


# --- errors -----------------------------------------------------------------

def choose(pane: TmuxPane, entry: int) -> None:
    for _ in range(entry - 1):
        pane.keys("Down")
    wait_for_highlight(pane, entry, "moving to it")
    pane.keys("Enter")


@case
def missing_sibling_twice(build: Build) -> None:
    """In an empty folder: the first missing sibling is trapped (picture and
    menu again, no credits, highlight on 1); the second is fatal, for the
    same sibling and for the other one alike."""
    for first, second in ((1, 1), (2, 1)):
        with TmuxPane() as pane, empty_folder() as cwd:
            start_launcher(pane, build, Path(cwd))
            through_intro(pane)
            choose(pane, first)
            wait_for_golden(pane, MENU_AFTER_TRAP, f"the menu after entry {first} failed")
            choose(pane, second)
            location, _ = fatal_report(pane, 53)
            example = README_REPORT.search(README.read_text(encoding="utf-8"))
            assert example and example.group(1) == f"Error 53  at pgm-ctr: {location} ", \
                f"the README's example report is not the line printed (location {location})"


@case
def invalid_module_is_fatal(build: Build) -> None:
    """An Enter typed during the introduction chooses entry 1 as soon as the
    box is drawn; its file opens but is no module, which is fatal at once
    although the trap is armed."""
    with TmuxPane() as pane, empty_folder() as cwd:
        Path(cwd, "QX.LMD").write_bytes(b"this is not a module\n")
        start_launcher(pane, build, Path(cwd))
        wait_for_golden(pane, NOTICE, "the notice screen")
        pane.keys("Space")
        wait_for_golden(pane, PICTURE, "the title picture alone")
        pane.keys("Enter")
        fatal_report(pane, 206)


# --- the shell entry ----------------------------------------------------------

RECORDER = """#!/bin/sh
for argument in "$@"; do printf '%s\\n' "$argument"; done > "{folder}/arguments"
env > "{folder}/environment"
printf 'COMSPEC-RECORDER'
read line
printf '%s\\n' "$line" > "{folder}/typed"
"""


@case
def shell_entry(build: Build) -> None:
    """Entry 3 starts COMSPEC's interpreter with /C VARNOKI.BAT, the launcher's
    environment unchanged and the terminal usable (cursor shown below the
    box, lines typed and echoed); then the launcher ends with 0. Blanks in
    front of COMSPEC's value are skipped."""
    for leading in ("", "   "):
        with TmuxPane() as pane, empty_folder() as cwd:
            recorder = Path(cwd, "recorder.sh")
            recorder.write_text(RECORDER.format(folder=cwd))
            recorder.chmod(0o755)
            start_launcher(pane, build, Path(cwd), COMSPEC=leading + str(recorder))
            through_intro(pane)
            choose(pane, 3)
            screen = pane.wait_for_text("COMSPEC-RECORDER")
            assert screen.find("COMSPEC-RECORDER") == (7, 1), \
                f"the interpreter's output starts at {screen.find('COMSPEC-RECORDER')}, not (7, 1)"
            assert screen.cursor_visible, "the cursor is hidden while the interpreter runs"
            pane.type("hallo welt")
            pane.keys("Enter")
            assert exit_code(pane) == 0
            assert Path(cwd, "arguments").read_text().splitlines() == ["/C", "VARNOKI.BAT"]
            assert Path(cwd, "typed").read_text() == "hallo welt\n"
            given = set(base_environment({"COMSPEC": ""}))
            seen = {line.split("=", 1)[0] for line in
                    Path(cwd, "environment").read_text().splitlines() if "=" in line}
            assert seen - {"PWD", "SHLVL", "_", "OLDPWD"} == given, \
                f"the interpreter saw the variables {sorted(seen)}"


@case
def shell_entry_without_comspec(build: Build) -> None:
    """Entry 3 with no COMSPEC is trapped: the picture and the menu again."""
    with TmuxPane() as pane, empty_folder() as cwd:
        start_launcher(pane, build, Path(cwd))
        through_intro(pane)
        choose(pane, 3)
        wait_for_golden(pane, MENU_AFTER_TRAP, "the menu after the failed shell entry")


# --- the terminal around the program ------------------------------------------

def view_of(golden: Screen, top: int, rows: int) -> Screen:
    """Rows `top` to `top + rows - 1` of a golden screen, as a terminal of
    `rows` rows shows them."""
    return Screen(chars=[list(row) for row in golden.chars[top - 1:top - 1 + rows]],
                  attrs=[list(row) for row in golden.attrs[top - 1:top - 1 + rows]])


def wait_for_view(pane: TmuxPane, golden: Screen, top: int, what: str) -> Screen:
    """Waits until the pane, of fewer rows than the screen, shows the golden
    screen's rows from `top` on."""
    expected = view_of(golden, top, pane.height)
    rows = range(1, pane.height + 1)
    try:
        return pane.wait_for(lambda screen: not differences(expected, screen, rows), what,
                             SCREEN_TIMEOUT)
    except WaitTimeout as error:
        found = differences(expected, pane.last_screen, rows) if pane.last_screen else []
        raise AssertionError(f"{error}\nfirst differences:\n" + "\n".join(found[:8])) from None


@case
def window_80x24(build: Build) -> None:
    """80 x 24 is a working size: the notice from its second row with its
    prompt on the last row; after the key the title, credits and menu whole
    on rows 1 to 24 (row 25 is blank); every row once the window is 80 x 25,
    and rows 1 to 24 again after it shrinks back. The keys work throughout."""
    with TmuxPane(80, 24) as pane, empty_folder() as cwd:
        start_launcher(pane, build, Path(cwd))
        screen = wait_for_view(pane, NOTICE, 2, "the notice from its second row")
        assert "Weiter mit einer beliebigen Taste" in screen.row_text(24)
        pane.keys("x")
        wait_for_view(pane, FRESH_MENU, 1, "the picture, credits and menu on rows 1 to 24")
        pane.resize(80, 25)
        wait_for_golden(pane, FRESH_MENU, "every row at 80 x 25")
        pane.keys("Down")
        wait_for_highlight(pane, 2, "Down at 80 x 25")
        pane.keys("Up")
        wait_for_highlight(pane, 1, "Up at 80 x 25")
        pane.resize(80, 24)
        wait_for_view(pane, FRESH_MENU, 1, "rows 1 to 24 again")
        pane.keys("Down")
        wait_for_highlight(pane, 2, "Down at 80 x 24")


def centred(line: str, width: int) -> bool:
    left = len(line) - len(line.lstrip())
    right = width - len(line.rstrip())
    return abs(left - right) <= 1


@case
def window_60x20(build: Build) -> None:
    """Smaller than 80 x 24: a message wrapped and centred in the window names
    the size needed and the size now and tells how to get there (tmux's status
    line included). Keys typed meanwhile are dropped: once the window is
    80 x 25 the notice appears and waits for a key of its own."""
    with TmuxPane(60, 20) as pane, empty_folder() as cwd:
        start_launcher(pane, build, Path(cwd))
        screen = pane.wait_for_text("This window is 60 x 20.", SCREEN_TIMEOUT)
        text = " ".join(screen.text().split())
        for words in ("at least 80 x 24", "larger", "tmux the status line takes a row"):
            assert words in text, f"the message lacks {words!r}:\n{screen.dump()}"
        rows = [row for row in range(1, 21) if screen.row_text(row).strip()]
        assert all(centred(screen.row_text(row), 60) for row in rows), screen.dump()
        assert abs((rows[0] - 1) - (20 - rows[-1])) <= 1, f"not centred:\n{screen.dump()}"
        pane.keys("x")
        pane.keys("Enter")
        time.sleep(0.5)  # the keys reach the launcher while the window is small
        pane.resize(80, 25)
        wait_for_golden(pane, NOTICE, "the notice once the window is 80 x 25")
        time.sleep(1.0)
        assert matches(NOTICE, pane.screen()), "a key typed while too small ended the notice"
        pane.keys("Space")
        wait_for_golden(pane, FRESH_MENU, "the menu after a key on the notice")


def german_locale(folder: Path) -> dict[str, str]:
    """The environment of a user whose locale is de_DE.UTF-8, made into
    `folder` (LOCPATH), so that the machine needs no German locale of its
    own; localedef and the locale's sources come with Debian's locales."""
    made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", str(folder / "de_DE.UTF-8")],
                          capture_output=True, text=True)
    assert made.returncode == 0, f"no German locale (package locales?): {made.stderr}"
    return {"LOCPATH": str(folder), "LANG": "de_DE.UTF-8", "LC_ALL": ""}


@case
def tmux_row_short(build: Build) -> None:
    """Inside tmux one row short (80 x 23, the default window less the status
    line), the message says how to hide the status line from the keyboard,
    in English and, where the locale's messages are German, in German; once
    the row is there, the menu shows."""
    words = {
        "en": ["This window is 80 x 23.", "prefix key (Ctrl+B unless changed)",
               '"set status off"'],
        "de": ["Dieses Fenster ist 80 x 23 groß.", "Präfixtaste von tmux (Strg+B, wenn",
               '"set status off"'],
    }
    for language, expected in words.items():
        with TmuxPane(80, 23) as pane, empty_folder() as cwd:
            extra = german_locale(Path(cwd)) if language == "de" else {}
            start_launcher(pane, build, Path(cwd), **extra)
            screen = pane.wait_for_text(expected[0], SCREEN_TIMEOUT)
            text = " ".join(screen.text().split())
            for phrase in expected[1:]:
                assert phrase in text, f"{language}: the message lacks {phrase!r}:\n{screen.dump()}"
            rows = [row for row in range(1, 24) if screen.row_text(row).strip()]
            assert all(centred(screen.row_text(row), 80) for row in rows), screen.dump()
            pane.resize(80, 24)
            wait_for_view(pane, NOTICE, 2, f"{language}: the notice once the row is there")


def outside_the_screen(screen: Screen) -> list[str]:
    """The cells right of column 80 and below row 25 that are not blanks in
    PC black: a character, another colour, or the terminal's own background,
    which a light terminal shows white around the screen. tmux's capture tells
    no colour of blanks it erased, but under the pane's own TERM (no bce) the
    surround is written as blanks, whose colour it does tell."""
    found = []
    for row in range(1, len(screen.chars) + 1):
        first = 1 if row > 25 else 81
        for column in range(first, len(screen.chars[row - 1]) + 1):
            if (screen.chars[row - 1][column - 1], screen.attr_at(row, column)) != (" ", 0x07):
                found.append(f"row {row} column {column}")
            elif (row, column) in screen.own_background:
                found.append(f"row {row} column {column} (the terminal's own background)")
    return found


def wait_for_golden_alone(pane: TmuxPane, golden: Screen, what: str) -> None:
    """Waits until the pane shows `golden` at the top left and PC black around
    it: tmux may show a frame before it has taken all of it, so the surround
    counts only once the whole frame can have arrived."""
    try:
        pane.wait_for(lambda screen: matches(golden, screen) and not outside_the_screen(screen),
                      what, SCREEN_TIMEOUT)
    except WaitTimeout as error:
        last = pane.last_screen
        found = (differences(golden, last) + outside_the_screen(last)) if last else []
        raise AssertionError(f"{error}\nfirst differences:\n" + "\n".join(found[:8])) from None


@case
def window_200x60(build: Build) -> None:
    """A larger window: the notice and then the menu at the top left, cell for
    cell as at 80 x 25, and PC black around it, with nothing drawn there."""
    with TmuxPane(200, 60) as pane, empty_folder() as cwd:
        start_launcher(pane, build, Path(cwd))
        wait_for_golden_alone(pane, NOTICE, "the notice at the top left")
        pane.keys("x")
        wait_for_golden_alone(pane, FRESH_MENU, "the menu at the top left")


def same_characters(golden: Screen, screen: Screen) -> bool:
    return golden.chars == screen.chars


def run_with_term(build: Build, term: str, exact_colours: bool) -> None:
    """A whole run with TERM set to `term` inside tmux: the notice and the
    menu, the highlight moving, entry 4's end on a blank screen."""
    with TmuxPane() as pane, empty_folder() as cwd:
        start_launcher(pane, build, Path(cwd), TERM=term)
        if exact_colours:
            notice = wait_for_golden(pane, NOTICE, f"the notice with TERM={term}")
            through_intro(pane)
        else:
            notice = pane.wait_for(lambda s: same_characters(NOTICE, s),
                                   f"the notice's characters with TERM={term}", SCREEN_TIMEOUT)
            prompt = [notice.attr_at(25, column) for column in range(24, 57)]
            assert all(attr & 0x80 for attr in prompt), "the notice's prompt does not blink"
            pane.keys("x")
            pane.wait_for(lambda s: same_characters(FRESH_MENU, s),
                          f"the menu's characters with TERM={term}", SCREEN_TIMEOUT)
        wait_for_highlight(pane, 1, "the intro")
        pane.keys("Down")
        wait_for_highlight(pane, 2, "Down")
        pane.keys("Down", "Down")
        wait_for_highlight(pane, 4, "two more Downs")
        pane.keys("Enter")
        assert exit_code(pane) == 0
        screen = pane.last_screen
        leftover = [row for row in range(1, 26)
                    if screen.row_text(row).strip() and not EXIT_LINE.match(screen.row_text(row))]
        assert not leftover, f"the screen is not blank at the end:\n{screen.dump()}"


@case
def term_linux_in_tmux(build: Build) -> None:
    """TERM=linux (eight colours, bright as bold): every colour as drawn."""
    run_with_term(build, "linux", exact_colours=True)


@case
def term_vt100_in_tmux(build: Build) -> None:
    """TERM=vt100 (no colours): every character as drawn, the menu highlight
    and the blinking prompt still told apart."""
    run_with_term(build, "vt100", exact_colours=False)


def terminal_settings(pane: TmuxPane) -> str:
    return subprocess.run(["stty", "-a", "-F", pane.tty()], capture_output=True, text=True,
                          check=True).stdout


def start_in_shell(pane: TmuxPane, build: Build, cwd: Path) -> tuple[str, int]:
    """An interactive shell in the pane starts zempral; gives the terminal's
    settings as the shell had them and the launcher's process id."""
    build.require()
    pane.start(["sh", "-i"], cwd, base_environment({"PS1": "$ ", "ENV": ""}))
    pane.wait_for_text("$")
    before = terminal_settings(pane)
    pane.type(str(build.zempral))
    pane.keys("Enter")
    target = os.path.realpath(build.zempral)
    pid = pane.wait_for_process(lambda p: os.path.realpath(f"/proc/{p}/exe") == target,
                                "running zempral")
    through_intro(pane)
    return before, pid


def assert_terminal_back(pane: TmuxPane, before: str, when: str) -> None:
    after = terminal_settings(pane)
    assert after == before, f"terminal settings {when} differ:\nbefore:\n{before}\nafter:\n{after}"
    # tmux may not have read the last bytes yet: wait for what they do.
    wait_until(lambda: pane.query("#{alternate_on}") == "0",
               f"the alternate screen to be left {when}")
    wait_until(lambda: pane.query("#{cursor_flag}") == "1", f"the cursor to be shown {when}")


def gone(pid: int) -> bool:
    return process_state(pid) in ("", "Z")


@case
def sigterm_restores_terminal(build: Build) -> None:
    with TmuxPane() as pane, empty_folder() as cwd:
        before, pid = start_in_shell(pane, build, Path(cwd))
        os.kill(pid, signal.SIGTERM)
        wait_until(lambda: gone(pid), "the launcher to end on SIGTERM")
        assert_terminal_back(pane, before, "after SIGTERM")


@case
def ctrl_c_restores_terminal(build: Build) -> None:
    with TmuxPane() as pane, empty_folder() as cwd:
        before, pid = start_in_shell(pane, build, Path(cwd))
        pane.keys("C-c")
        wait_until(lambda: gone(pid), "the launcher to end on Ctrl+C")
        assert_terminal_back(pane, before, "after Ctrl+C")


@case
def stop_and_resume(build: Build) -> None:
    """Ctrl+Z gives the shell a sane terminal; fg brings the menu back as it
    was, the keys work again, and the end restores the terminal."""
    with TmuxPane() as pane, empty_folder() as cwd:
        before, pid = start_in_shell(pane, build, Path(cwd))
        pane.keys("Down")
        wait_for_highlight(pane, 2, "Down")
        pane.keys("C-z")
        wait_until(lambda: process_state(pid) == "T", "the launcher to stop on Ctrl+Z")
        pane.wait_for_text("$")
        assert_terminal_back(pane, before, "while stopped")
        pane.type("fg")
        pane.keys("Enter")
        resumed = compose("credits_box", "key_hint", "menu_box")
        wait_for_highlight(pane, 2, "fg")
        pane.keys("Up")
        wait_for_golden(pane, resumed, "the menu repainted after fg")
        for _ in range(3):
            pane.keys("Up")
        wait_for_highlight(pane, 2, "three times Up")
        pane.keys("Down", "Down", "Enter")
        wait_until(lambda: gone(pid), "the launcher to end after entry 4")
        pane.wait_for_text("$")
        assert_terminal_back(pane, before, "after the end")


# --- chaining ---------------------------------------------------------------

class Skipped(Exception):
    """The case cannot run on this build; run.py reports it as skipped."""


def launcher_pid(pane: TmuxPane, build: Build) -> int:
    target = os.path.realpath(build.zempral)
    return pane.wait_for_process(lambda p: os.path.realpath(f"/proc/{p}/exe") == target,
                                 "running zempral")


def wait_for_sibling(pane: TmuxPane, pid: int, sibling: str) -> Screen:
    """The sibling's screen, shown by the same process (the hand-over is an
    exec, not a new process)."""
    screen = pane.wait_for_text("Vom Starter übergeben")
    assert not gone(pid), f"the launcher's process ended instead of running {sibling}"
    return screen


def back_at_menu(pane: TmuxPane, sibling: str, timeout: float = SCREEN_TIMEOUT,
                 shown: Callable[[Screen], Screen] = lambda golden: golden) -> None:
    """The picture, the key hint and the menu, drawn straight away. The
    picture's clear fills with the colour the sibling left, so the cells it
    never writes (column 80, row 25, row 6 column 46) keep that colour.
    `shown` gives the golden screen as the terminal can show it."""
    screen = pane.wait_for(lambda s: highlighted_entry(s) == 1, f"the menu back from {sibling}",
                           timeout)
    expected = compose("title_picture", "key_hint", "menu_box", cleared_in=screen.attr_at(25, 1))
    wait_for_golden(pane, shown(expected), f"the launcher's picture and menu back from {sibling}")


@case
def demo_round_trip(build: Build) -> None:
    """Launcher -> QX.LMD -> launcher -> KORBU.EXE -> launcher in one process:
    back from a sibling the launcher shows the picture and the menu at once
    (no notice, no credits), and a text typed in the first sibling reaches
    the second one through the common block."""
    if not (build.demo / "QX.LMD").exists() or not (build.demo / "KORBU.EXE").exists():
        raise Skipped(f"the demo siblings are not built in {build.demo}")
    marker = "Probe-Text 42"
    with TmuxPane() as pane:
        start_launcher(pane, build, build.demo)
        pid = launcher_pid(pane, build)
        through_intro(pane)
        choose(pane, 1)
        wait_for_sibling(pane, pid, "QX.LMD")
        pane.type(marker)
        pane.keys("Enter")  # takes the typed text as commonText1
        pane.wait_for_text("Eine beliebige Taste führt zurück")
        pane.keys("Space")
        back_at_menu(pane, "QX.LMD")
        assert not gone(pid), "the launcher came back in another process"
        choose(pane, 2)
        wait_for_sibling(pane, pid, "KORBU.EXE")
        pane.wait_for_text(marker)
        pane.type("X")
        pane.keys("Enter")
        pane.wait_for_text("Eine beliebige Taste führt zurück")
        pane.keys("Space")
        back_at_menu(pane, "KORBU.EXE")
        choose(pane, 4)
        assert exit_code(pane) == 0
