#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Replays the launcher's real output through a model of one terminal.

    terminal_model.py --build BUILD [--fatal] [--no-colour] [--locale NAME] TERM [COLORTERM]

Runs the built launcher on a pseudo-terminal of 80 x 25 with TERM (and
COLORTERM) set, feeds everything it writes into pyte, a model of a VT
terminal, taught the semantics of that terminal, and compares the model's
cells (characters and colours) with the golden screens: the notice, then
after a key the picture with the credits, the key hint and the menu. Then
the quit entry: the program leaves the alternate screen where the terminal
has one, and the screen it ends on is cleared in the terminal's own colours
with the cursor at the top left, which is what a terminal without an
alternate screen, or one that ignores it, is left with. With --fatal the
first entry is chosen twice in a folder without its module instead: the
second error ends the program, and its report stands alone on the first
line with the prompt's place below it. With --no-colour NO_COLOR is set,
and the terminal must be shown attributes only, as one without colours.
With --locale (C.UTF-8 unless given) a locale without box characters, such
as C: boxes, lines and shades must come in the terminal's line-drawing set
(double lines as single ones, shades as the checkerboard, blocks as the
solid block where the set has one, else as ASCII), every other character as
ASCII.

Terminal semantics: "sixteen" colours (SGR 90-97 are the bright colours),
"eight" (bold makes the foreground bright and sticks until SGR 22 or 0, as
on the Linux console), "none" (only bold, blink and reverse video, as on a
VT100; any colour is a failure), "true" (SGR 38;2 and 48;2). Exit code 77
(skipped) when pyte is missing; with ZEMPRAL_E2E_STRICT set (as CI sets it)
that fails instead.
"""

from __future__ import annotations

import argparse
import os
import pty
import re
import select
import signal
import struct
import sys
import tempfile
import termios
import time
import unicodedata
import fcntl
from pathlib import Path

try:
    import pyte
except ImportError:
    STRICT = bool(os.environ.get("ZEMPRAL_E2E_STRICT"))
    print(f"pyte is missing (Debian: python3-pyte): {'failed' if STRICT else 'skipped'}")
    sys.exit(1 if STRICT else 77)

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from golden import compose  # noqa: E402

ROWS, COLUMNS = 25, 80
TIMEOUT = 10.0

# Each terminal: its colour semantics, whether it has an alternate screen,
# and whether an erase takes the current background colour (bce).
TERMINALS = {
    "xterm-256color": ("sixteen", True, True),
    "linux": ("eight", False, True),
    "vt100": ("none", False, False),
    "vt220": ("none", False, False),
    "screen": ("eight", True, False),
    "screen-256color": ("sixteen", True, False),
    "tmux-256color": ("sixteen", True, False),
}

# The terminals whose line-drawing set has the solid block (acsc's 0).
BLOCKS_IN_LINE_DRAWING = {"linux", "screen", "screen-256color", "tmux-256color"}
# A box-drawing character's shape, by the words of its Unicode name, as the
# line-drawing set's single lines show it; the compound shapes first.
LINE_SHAPES = [("VERTICAL AND HORIZONTAL", "┼"), ("DOWN AND HORIZONTAL", "┬"),
               ("UP AND HORIZONTAL", "┴"), ("VERTICAL AND RIGHT", "├"),
               ("VERTICAL AND LEFT", "┤"), ("DOWN AND RIGHT", "┌"), ("DOWN AND LEFT", "┐"),
               ("UP AND RIGHT", "└"), ("UP AND LEFT", "┘"), ("HORIZONTAL", "─"),
               ("VERTICAL", "│")]

ANSI_NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
PC_OF_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
PC_PALETTE = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
              0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]
# How a terminal without colours must show the attributes the screens use:
# the highlight and the boxes (dark on light) reversed, bright as bold, the
# notice's prompt blinking.
MONO = {0x07: (False, False, False), 0x70: (False, False, True), 0x8A: (True, True, False),
        0x0A: (True, False, False), 0x0F: (True, False, False)}


class Failure(Exception):
    pass


class ModelScreen(pyte.Screen):
    """pyte with one terminal's SGR semantics. The model's Char has no blink
    field: blink is kept in `strikethrough`, which the program never uses."""

    def __init__(self, colours: str, erases_in_colour: bool):
        super().__init__(COLUMNS, ROWS)
        self.colours = colours
        self.erases_in_colour = erases_in_colour
        self.faults: list[str] = []
        self.utf8 = True
        self.blocks = False

    def _erased(self):
        """An erased cell: the pen's background where the terminal erases in
        it, else the default colours."""
        if self.erases_in_colour:
            return self.cursor.attrs._replace(data=" ")
        return self.default_char

    def _erase(self, row: int, columns) -> None:
        line = self.buffer[row]
        for column in columns:
            line[column] = self._erased()
        self.dirty.add(row)

    def erase_in_display(self, how=0, *args, **kwargs):
        # Every cell of the display, not only those written before.
        rows = {0: range(self.cursor.y + 1, self.lines), 1: range(self.cursor.y),
                2: range(self.lines), 3: range(self.lines)}[how]
        for row in rows:
            self._erase(row, range(self.columns))
        if how in (0, 1):
            self.erase_in_line(how)

    def erase_in_line(self, how=0, private=False):
        columns = {0: range(self.cursor.x, self.columns), 1: range(self.cursor.x + 1),
                   2: range(self.columns)}[how]
        self._erase(self.cursor.y, columns)

    def erase_characters(self, count=None):
        count = count or 1
        self._erase(self.cursor.y, range(self.cursor.x, min(self.cursor.x + count, self.columns)))

    def select_graphic_rendition(self, *attrs, **kwargs):
        if len(attrs) > 10:
            self.faults.append(f"an SGR of {len(attrs)} parameters, which mlterm ignores")
        attrs = list(attrs) or [0]
        pen = self.cursor.attrs._asdict()
        i = 0
        while i < len(attrs):
            value = attrs[i]
            i += 1
            if value == 0:
                pen.update(fg="default", bg="default", bold=False, reverse=False, strikethrough=False)
            elif value in (1, 22):
                if self.colours in ("sixteen", "true"):
                    self.faults.append(f"bold ({value}) where bright colours exist")
                pen["bold"] = value == 1
            elif value in (5, 25):
                pen["strikethrough"] = value == 5
            elif value in (7, 27):
                pen["reverse"] = value == 7
            elif self.colours == "none":
                self.faults.append(f"SGR {value} on a terminal without colours")
            elif 30 <= value <= 37:
                pen["fg"] = ANSI_NAMES[value - 30]
            elif 40 <= value <= 47:
                pen["bg"] = ANSI_NAMES[value - 40]
            elif 90 <= value <= 97 and self.colours == "sixteen":
                pen["fg"] = "bright" + ANSI_NAMES[value - 90]
            elif value in (38, 48) and self.colours == "true" and attrs[i:i + 1] == [2]:
                pen["fg" if value == 38 else "bg"] = "%02x%02x%02x" % tuple(attrs[i + 1:i + 4])
                i += 4
            else:
                self.faults.append(f"SGR {value} not for this terminal")
        self.cursor.attrs = self.cursor.attrs._replace(**pen)


def pc_colour(name: str) -> int:
    if name.startswith("bright"):
        return 8 + PC_OF_ANSI[ANSI_NAMES.index(name[6:])]
    if name in ANSI_NAMES:
        return PC_OF_ANSI[ANSI_NAMES.index(name)]
    if len(name) == 6:
        return PC_PALETTE.index(int(name, 16))
    return -1  # the terminal's default


def shown(char, colours: str):
    """What a cell shows: its character, and its PC attribute (a colour
    terminal; -1 parts for the default colours) or its (bold, blink,
    reverse) attributes (a terminal without colours)."""
    if colours == "none":
        return char.data, (char.bold, char.strikethrough, char.reverse)
    fg, bg = pc_colour(char.fg), pc_colour(char.bg)
    if colours == "eight" and char.bold and 0 <= fg < 8:
        fg += 8  # the Linux console's bold is the bright colour
    if char.reverse:
        fg, bg = bg, fg
    return char.data, (fg, bg, char.strikethrough)


def line_drawn(character: str, blocks: bool):
    """What a terminal's line-drawing set shows for a box, shade or block
    character; None for any other character."""
    name = unicodedata.name(character, "")
    if name.startswith("BOX DRAWINGS"):
        # The shape without the weight of its lines: "VERTICAL DOUBLE AND
        # RIGHT SINGLE" is a "VERTICAL AND RIGHT".
        words = " ".join(word for word in name.split()
                         if word not in ("DOUBLE", "SINGLE", "LIGHT", "HEAVY"))
        return next(shape for shape_words, shape in LINE_SHAPES if shape_words in words)
    if name in ("LIGHT SHADE", "MEDIUM SHADE", "DARK SHADE"):
        return "▒"
    if name == "FULL BLOCK" or name.endswith("HALF BLOCK"):
        return "█" if blocks else None
    return None


def same_character(want: str, shown: str, model: "ModelScreen") -> bool:
    if model.utf8:
        return shown == want
    drawn = line_drawn(want, model.blocks)
    if drawn is not None:
        return shown == drawn
    return want == " " and shown == " " or want != " " and shown.isascii() and shown.isprintable()


def differences(golden, model: ModelScreen) -> list[str]:
    found = []
    for row in range(ROWS):
        for column in range(COLUMNS):
            want_char = golden.chars[row][column]
            want = golden.attrs[row][column]
            char, look = shown(model.buffer[row][column], model.colours)
            if model.colours == "none":
                expected = MONO.get(want)
                if expected is None:
                    raise Failure(f"no look without colours for attribute {want:02X}")
                same = same_character(want_char, char, model) and \
                    (look == expected if char != " " else look[2] == expected[2])
            else:
                expected = (want & 0x0F, (want >> 4) & 7, bool(want & 0x80))
                same = same_character(want_char, char, model) and \
                    (look == expected if char != " " else look[1] == expected[1])
            if not same:
                found.append(f"row {row + 1} column {column + 1}: expected {want_char!r} in "
                             f"{want:02X}, shown {char!r} as {look}")
                break
    return found


class Run:
    """The launcher on a pseudo-terminal, its output fed into the model."""

    def __init__(self, build: Path, term: str, colour_term: str, cwd: str, no_colour: bool,
                 locale: str):
        colours, _, erases_in_colour = TERMINALS[term]
        if colour_term in ("truecolor", "24bit") and colours == "sixteen" and \
                not term.startswith("screen"):
            colours = "true"
        if no_colour:
            colours = "none"
        self.model = ModelScreen(colours, erases_in_colour)
        self.model.utf8 = locale.upper().replace("-", "").endswith("UTF8")
        self.model.blocks = term in BLOCKS_IN_LINE_DRAWING
        self.stream = pyte.ByteStream(self.model)
        # A terminal in a locale of one byte a character, which honours the
        # switches into and out of its line-drawing set.
        self.stream.use_utf8 = self.model.utf8
        self.output = bytearray()
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": term,
                       "LC_ALL": locale, "HOME": cwd}
        if colour_term:
            environment["COLORTERM"] = colour_term
        if no_colour:
            environment["NO_COLOR"] = "1"
        program = str(build.resolve() / "zempral")
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                os.execve(program, [program], environment)
            finally:
                os._exit(127)
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.status = None

    def pump(self, seconds: float) -> bool:
        """Reads what arrives within `seconds`; False once the program has ended."""
        ready, _, _ = select.select([self.master], [], [], seconds)
        if not ready:
            return True
        try:
            data = os.read(self.master, 65536)
        except OSError:
            data = b""
        if not data:
            return False
        self.output += data
        self.stream.feed(data)
        return True

    def wait_for(self, golden, what: str) -> None:
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if not self.pump(0.05):
                break
            if not differences(golden, self.model):
                return
        found = differences(golden, self.model)
        if found:
            raise Failure(f"{what}: not shown\n" + "\n".join(found[:8]))

    def wait_for_cursor(self, row: int, column: int, what: str) -> None:
        """The hidden cursor, which screen readers follow, at row, column
        (1-based) once the frame is out."""
        deadline = time.monotonic() + TIMEOUT
        while (self.model.cursor.y, self.model.cursor.x) != (row - 1, column - 1):
            if time.monotonic() >= deadline or not self.pump(0.05):
                raise Failure(f"{what}: the cursor is at {self.model.cursor.y + 1}, "
                              f"{self.model.cursor.x + 1}, not at {row}, {column}")

    def keys(self, data: bytes) -> None:
        os.write(self.master, data)

    def wait_for_end(self) -> None:
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline and self.pump(0.05):
            pass
        _, self.status = os.waitpid(self.pid, 0)

    def stop(self) -> None:
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.master)


def check(build: Path, term: str, colour_term: str, fatal: bool, no_colour: bool,
          locale: str) -> None:
    alternate = TERMINALS[term][1]
    menu = compose("credits_box", "key_hint", "menu_box")
    with tempfile.TemporaryDirectory(prefix="zempral-model-") as cwd:
        run = Run(build, term, colour_term, cwd, no_colour, locale)
        try:
            run.wait_for(compose("notice_screen"), "the notice")
            run.wait_for_cursor(25, 24, "the notice's prompt")
            run.keys(b"x")
            run.wait_for(menu, "the picture and menu")
            run.wait_for_cursor(2, 43, "the first entry")
            if fatal:
                run.keys(b"\r")  # the first entry: its module is missing
                run.wait_for(compose("title_picture", "key_hint", "menu_box"), "the menu again")
                run.keys(b"\r")  # and again: the second error is fatal
            else:
                for entry in (2, 3, 4):
                    run.keys(b"\x1b[B")
                    run.wait_for_cursor(1 + entry, 43, f"entry {entry}")
                run.keys(b"\r")  # the quit entry
            run.wait_for_end()
        finally:
            run.stop()
    if run.model.faults:
        raise Failure("sequences not for this terminal: " + "; ".join(run.model.faults[:5]))
    if os.WEXITSTATUS(run.status) != 0:
        raise Failure(f"exit status {os.WEXITSTATUS(run.status)}")
    has_alternate = b"\x1b[?1049h" in run.output
    if has_alternate != alternate:
        raise Failure(f"alternate screen used: {has_alternate}, expected {alternate}")
    # The model shows what a terminal without an alternate screen, or one
    # that ignores it (GNU screen's default, xterm's titeInhibit), is left with.
    rows = [row.rstrip() for row in run.model.display if row.strip()]
    report = [re.compile(r"^Error 53  at pgm-ctr: \d+$")] if fatal else []
    if len(rows) != len(report) or not all(line.match(row) for line, row in zip(report, rows)):
        raise Failure("the end left the picture under the prompt:\n" + "\n".join(rows[:4]))
    if (run.model.cursor.y, run.model.cursor.x) != (len(report), 0):
        raise Failure(f"the prompt would start at {run.model.cursor.y + 1}, "
                      f"{run.model.cursor.x + 1}, not at the start of a fresh line")
    corner = run.model.buffer[0][0]
    if (corner.fg, corner.bg, corner.reverse) != ("default", "default", False):
        raise Failure("the cleared screen is not in the terminal's own colours")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--fatal", action="store_true")
    parser.add_argument("--no-colour", action="store_true")
    parser.add_argument("--locale", default="C.UTF-8")
    parser.add_argument("term", choices=sorted(TERMINALS))
    parser.add_argument("colour_term", nargs="?", default="")
    arguments = parser.parse_args()
    try:
        check(arguments.build, arguments.term, arguments.colour_term, arguments.fatal,
              arguments.no_colour, arguments.locale)
    except Failure as failure:
        print(f"{arguments.term}: {failure}")
        return 1
    print(f"{arguments.term}: the terminal shows the golden screens")
    return 0


if __name__ == "__main__":
    sys.exit(main())
