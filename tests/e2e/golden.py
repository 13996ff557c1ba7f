# SPDX-License-Identifier: MIT
"""Golden screens: what the launcher must show, cell by cell.

The start-up screens are the unit tests' own golden files in screens/golden/:
whole screens, 25 rows of characters and 25 rows of attribute letters, each
row between bars. The parts drawn over them (the key hint, the menu box) are
golden files here in goldens/, holding lines of the form

    ROW COLUMN |TEXT| ATTR [FIRST-LAST:ATTR ...]

TEXT is placed at ROW, COLUMN (1-based) and given the attribute ATTR (two hex
digits); FIRST-LAST:ATTR gives the columns FIRST to LAST of that row another
attribute. Lines starting with # are comments. A screen is built by laying
golden files over a cleared screen (spaces in 07, or in the colour the
screen was cleared in) one after the other, just as
the program draws its screens over each other.
"""

from __future__ import annotations

import copy
import re
from pathlib import Path

from screen import COLUMNS, ROWS, Screen

GOLDEN_DIR = Path(__file__).resolve().parent / "goldens"
SCREENS_GOLDEN_DIR = Path(__file__).resolve().parents[2] / "screens" / "golden"
# The attribute letters of the screens' golden files.
ATTRIBUTE_LETTERS = {"n": 0x07, "r": 0x70, "b": 0x8A}
LINE = re.compile(r"^\s*(\d+)\s+(\d+)\s+\|(.*)\|\s+([0-9A-Fa-f]{2})((?:\s+\d+-\d+:[0-9A-Fa-f]{2})*)\s*$")


class GoldenError(ValueError):
    pass


def blank_screen(attribute: int = 0x07) -> Screen:
    """A cleared screen: spaces in `attribute`."""
    screen = Screen()
    screen.attrs = [[attribute] * COLUMNS for _ in range(ROWS)]
    return screen


def overlay(base: Screen, name: str) -> Screen:
    """A copy of `base` with the golden file `name` laid over it."""
    result = copy.deepcopy(base)
    path = GOLDEN_DIR / f"{name}.golden"
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        match = LINE.match(line)
        if not match:
            raise GoldenError(f"{path.name}:{number}: not a golden line")
        row, column = int(match.group(1)), int(match.group(2))
        text, attr = match.group(3), int(match.group(4), 16)
        if not (1 <= row <= ROWS and 1 <= column and column + len(text) - 1 <= COLUMNS):
            raise GoldenError(f"{path.name}:{number}: text leaves the screen")
        for offset, char in enumerate(text):
            result.chars[row - 1][column - 1 + offset] = char
            result.attrs[row - 1][column - 1 + offset] = attr
        for span in match.group(5).split():
            columns, span_attr = span.split(":")
            first, last = (int(value) for value in columns.split("-"))
            for col in range(first, last + 1):
                result.attrs[row - 1][col - 1] = int(span_attr, 16)
    return result


def whole_screen(name: str) -> Screen:
    """The whole screen of screens/golden/`name`.golden."""
    path = SCREENS_GOLDEN_DIR / f"{name}.golden"
    rows = []
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line or line.startswith("#"):
            continue
        if len(line) != COLUMNS + 2 or line[0] != "|" or line[-1] != "|":
            raise GoldenError(f"{path.name}:{number}: not a screen row of {COLUMNS} cells")
        rows.append(line[1:-1])
    if len(rows) != 2 * ROWS:
        raise GoldenError(f"{path.name}: expected {ROWS} character and {ROWS} attribute rows")
    screen = Screen()
    screen.chars = [list(row) for row in rows[:ROWS]]
    try:
        screen.attrs = [[ATTRIBUTE_LETTERS[letter] for letter in row] for row in rows[ROWS:]]
    except KeyError as unknown:
        raise GoldenError(f"{path.name}: unknown attribute letter {unknown}") from None
    return screen


def title_picture(cleared_in: int) -> Screen:
    """The title picture drawn after a clear in `cleared_in`: the cells the
    picture never writes, those in which its two golden files (cleared in
    7 on 0 and in 0 on 7) differ, keep the colour of the clear."""
    plain = whole_screen("title_picture")
    if cleared_in == 0x07:
        return plain
    reverse = whole_screen("title_picture_reverse")
    for row in range(ROWS):
        for column in range(COLUMNS):
            if plain.attrs[row][column] != reverse.attrs[row][column]:
                plain.attrs[row][column] = cleared_in
    return plain


def compose(*names: str, cleared_in: int = 0x07) -> Screen:
    """The golden files `names` laid over a screen cleared in `cleared_in`,
    one after the other. A whole screen of screens/golden/ replaces what lies
    below it."""
    screen = blank_screen(cleared_in)
    for name in names:
        if name == "title_picture":
            screen = title_picture(cleared_in)
        elif (SCREENS_GOLDEN_DIR / f"{name}.golden").exists():
            if cleared_in != 0x07:
                raise GoldenError(f"{name} has a golden file only for a clear in 7 on 0")
            screen = whole_screen(name)
        else:
            screen = overlay(screen, name)
    return screen


def looks_alike(want: tuple[str, int], got: tuple[str, int]) -> bool:
    """The same character in the same colours; a blank shows only its background."""
    if want[0] == got[0] == " ":
        return (want[1] >> 4) & 7 == (got[1] >> 4) & 7
    return want == got


def differences(expected: Screen, actual: Screen, rows=range(1, ROWS + 1)) -> list[str]:
    """One line per differing row: where, and what was expected and seen."""
    found = []
    for row in rows:
        for column in range(1, COLUMNS + 1):
            want = (expected.chars[row - 1][column - 1], expected.attrs[row - 1][column - 1])
            got = (actual.chars[row - 1][column - 1], actual.attrs[row - 1][column - 1])
            if not looks_alike(want, got):
                found.append(f"row {row} column {column}: expected {want[0]!r} in "
                             f"{want[1]:02X}, shown {got[0]!r} in {got[1]:02X}")
                break
    return found


def matches(expected: Screen, actual: Screen) -> bool:
    return not differences(expected, actual)
