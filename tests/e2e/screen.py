# SPDX-License-Identifier: MIT
"""What a terminal pane shows, read back as a PC text screen.

`parse_capture` turns the output of `tmux capture-pane -e -p` (characters with
the SGR sequences tmux emits whenever the attributes change) into a `Screen`:
25 x 80 cells, each a Unicode character and a PC attribute byte (bits 0-3
foreground, 4-6 background, 7 blink). The ANSI colours are mapped back to the
PC colour numbers through an explicit table: ANSI red is 1, PC red is 4.
"""

from __future__ import annotations

import re
from dataclasses import dataclass, field

ROWS = 25
COLUMNS = 80

# ANSI colour index (0-7) -> PC colour number (0-7).
ANSI_TO_PC = (0, 4, 2, 6, 1, 5, 3, 7)

# The standard PC text palette as most terminals show it, for 24-bit colours.
PC_RGB = (
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170),
    (170, 0, 0), (170, 0, 170), (170, 85, 0), (170, 170, 170),
    (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255),
    (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255),
)

DEFAULT_FOREGROUND = 7
DEFAULT_BACKGROUND = 0


def nearest_pc_colour(red: int, green: int, blue: int) -> int:
    def distance(rgb):
        return sum((a - b) ** 2 for a, b in zip(rgb, (red, green, blue)))

    return min(range(16), key=lambda index: distance(PC_RGB[index]))


def xterm_256_to_pc(index: int) -> int:
    if index < 8:
        return ANSI_TO_PC[index]
    if index < 16:
        return 8 + ANSI_TO_PC[index - 8]
    if index < 232:
        steps = (0, 95, 135, 175, 215, 255)
        index -= 16
        return nearest_pc_colour(steps[index // 36], steps[index // 6 % 6], steps[index % 6])
    grey = 8 + (index - 232) * 10
    return nearest_pc_colour(grey, grey, grey)


@dataclass
class Pen:
    """The SGR state while reading a captured line."""

    foreground: int | None = None  # PC colour, None for the terminal's default
    background: int | None = None
    bold: bool = False
    blink: bool = False
    reverse: bool = False

    def attribute(self) -> int:
        foreground = DEFAULT_FOREGROUND if self.foreground is None else self.foreground
        background = DEFAULT_BACKGROUND if self.background is None else self.background
        if self.bold and foreground < 8:
            foreground += 8
        if self.reverse:
            foreground, background = background, foreground
        return foreground | (background & 7) << 4 | (0x80 if self.blink else 0)

    def own_background(self) -> bool:
        """Whether a cell drawn with this pen shows the terminal's own
        background colour rather than a PC colour."""
        return (self.foreground if self.reverse else self.background) is None

    def apply(self, parameters: str) -> None:
        codes = [int(part) if part else 0 for part in re.split("[;:]", parameters)]
        while codes:
            code = codes.pop(0)
            if code == 0:
                self.__init__()
            elif code == 1:
                self.bold = True
            elif code == 22:
                self.bold = False
            elif code in (5, 6):
                self.blink = True
            elif code == 25:
                self.blink = False
            elif code == 7:
                self.reverse = True
            elif code == 27:
                self.reverse = False
            elif 30 <= code <= 37:
                self.foreground = ANSI_TO_PC[code - 30]
            elif 90 <= code <= 97:
                self.foreground = 8 + ANSI_TO_PC[code - 90]
            elif code == 39:
                self.foreground = None
            elif 40 <= code <= 47:
                self.background = ANSI_TO_PC[code - 40]
            elif 100 <= code <= 107:
                self.background = 8 + ANSI_TO_PC[code - 100]
            elif code == 49:
                self.background = None
            elif code in (38, 48):
                colour = self._extended_colour(codes)
                if code == 38:
                    self.foreground = colour
                else:
                    self.background = colour

    @staticmethod
    def _extended_colour(codes: list[int]) -> int | None:
        kind = codes.pop(0) if codes else None
        if kind == 5 and codes:
            return xterm_256_to_pc(codes.pop(0))
        if kind == 2 and len(codes) >= 3:
            red, green, blue = codes[:3]
            del codes[:3]
            return nearest_pc_colour(red, green, blue)
        return None


@dataclass
class Screen:
    chars: list[list[str]] = field(
        default_factory=lambda: [[" "] * COLUMNS for _ in range(ROWS)])
    attrs: list[list[int]] = field(
        default_factory=lambda: [[0x07] * COLUMNS for _ in range(ROWS)])
    # The cells (row, column, 1-based) in the terminal's own background
    # colour, which 7 on 0 stands for in `attrs`: white on a light terminal.
    own_background: set[tuple[int, int]] = field(default_factory=set)
    cursor: tuple[int, int] = (1, 1)  # row, column, 1-based
    cursor_visible: bool = True

    def row_text(self, row: int) -> str:
        return "".join(self.chars[row - 1])

    def text(self) -> str:
        return "\n".join(self.row_text(row).rstrip() for row in range(1, len(self.chars) + 1))

    def attr_at(self, row: int, column: int) -> int:
        return self.attrs[row - 1][column - 1]

    def span(self, row: int, first: int, last: int) -> str:
        return self.row_text(row)[first - 1:last]

    def contains(self, words: str) -> bool:
        return any(words in self.row_text(row) for row in range(1, len(self.chars) + 1))

    def find(self, words: str) -> tuple[int, int] | None:
        for row in range(1, len(self.chars) + 1):
            column = self.row_text(row).find(words)
            if column >= 0:
                return row, column + 1
        return None

    def dump(self) -> str:
        lines = []
        for row in range(1, len(self.chars) + 1):
            attrs = " ".join(f"{attr:02X}" for attr in _runs(self.attrs[row - 1]))
            lines.append(f"{row:2} |{self.row_text(row)}| {attrs}")
        lines.append(f"cursor {self.cursor} visible={self.cursor_visible}")
        return "\n".join(lines)


def _runs(attrs: list[int]) -> list[int]:
    runs: list[int] = []
    for attr in attrs:
        if not runs or runs[-1] != attr:
            runs.append(attr)
    return runs


SGR = re.compile(r"\x1b\[([0-9;:]*)m")
OTHER_ESCAPE = re.compile(r"\x1b(\[[0-9;:?]*[@-~]|[()][0-9A-Za-z]|[@-Z\\-_])")


def parse_capture(captured: str, rows: int = ROWS, columns: int = COLUMNS) -> Screen:
    """Reads `capture-pane -e -p` output. The pen carries from line to line,
    as tmux only emits the changes; cells past a line's end are blanks in the
    terminal's default colours, which stand for 7 on 0 (and are noted in
    `own_background`)."""
    screen = Screen(chars=[[" "] * columns for _ in range(rows)],
                    attrs=[[0x07] * columns for _ in range(rows)])
    pen = Pen()
    lines = captured.split("\n")[:rows]
    for row, line in enumerate(lines):
        column = 0
        position = 0
        while position < len(line):
            if line[position] == "\x1b":
                match = SGR.match(line, position)
                if match:
                    pen.apply(match.group(1))
                    position = match.end()
                    continue
                other = OTHER_ESCAPE.match(line, position)
                position = other.end() if other else position + 1
                continue
            if column < columns:
                screen.chars[row][column] = line[position]
                screen.attrs[row][column] = pen.attribute()
                if pen.own_background():
                    screen.own_background.add((row + 1, column + 1))
            column += 1
            position += 1
        screen.own_background.update((row + 1, past + 1) for past in range(column, columns))
    screen.own_background.update((row + 1, column + 1) for row in range(len(lines), rows)
                                 for column in range(columns))
    return screen
