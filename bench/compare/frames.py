# SPDX-License-Identifier: MIT
"""What a frame shows, and the fewest bytes that could show it.

`Emulator` follows the bytes a program writes to its terminal, as far as the
measured programs use them (cursor moves, colours, erases, scroll regions,
the line-drawing character set), and gives the screen after them: every cell
a character and the colours and attributes it is shown in. A sequence it does
not know is kept in `unknown`, so that a frame it cannot follow is reported,
not measured wrongly.

`information_floor(before, after, pen, cursor, erases, final)` is the information
floor of a frame: the fewest bytes that turn the screen `before` (None: not
known, as on a fresh terminal) into `after`, counting the glyphs' UTF-8
bytes, the shortest colour changes (SGR) and cursor moves, and the erases
the terminal has (`Erases`: erase in line and the cleared screen always,
erase characters where it has them; in the current background colour where
it has back-colour erase, else in its own). A blank shows only its
background, so blanks differ only there. With `final`, the cursor's move
to where the frame leaves it (for a screen reader) is counted too. It is computed, row by row, by a search over the pens and cursor
places a frame may be in; a state that costs more than the dearest move and
colour change above the cheapest one cannot win and is dropped.
"""

from __future__ import annotations

from dataclasses import dataclass
from functools import lru_cache

ROWS, COLUMNS = 25, 80
BLANKS = (" ", "\u00a0")
DEFAULT_FG, DEFAULT_BG = "dfg", "dbg"  # the terminal's own colours, not known

# DEC special graphics, as ESC ( 0 selects them.
LINE_DRAWING = dict(zip("`afgjklmnopqrstuvwxyz{|}~",
                        "◆▒°±┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·"))

FLAG_ON = {1: "bold", 2: "dim", 3: "italic", 4: "underline", 5: "blink", 7: "reverse",
           8: "hidden", 9: "strike"}
FLAG_OFF = {22: ("bold", "dim"), 23: ("italic",), 24: ("underline",), 25: ("blink",),
            27: ("reverse",), 28: ("hidden",), 29: ("strike",)}
FLAG_CODE = {name: code for code, name in FLAG_ON.items()}


def digits(number: int) -> int:
    return len(str(number))


@dataclass(frozen=True)
class Erases:
    """What a terminal's erases do: whether they take the current background
    (bce) and whether it has erase characters (ech)."""
    back_colour: bool = True
    characters: bool = True


class Emulator:
    """A terminal of ROWS x COLUMNS cells that the bytes are fed to."""

    def __init__(self, erases: Erases = Erases()) -> None:
        self.erases = erases
        self.cells: list[list[tuple | None]] = [[None] * COLUMNS for _ in range(ROWS)]
        self.row = self.column = 0
        self.wrap_pending = False
        self.fg, self.bg = DEFAULT_FG, DEFAULT_BG
        self.flags: frozenset[str] = frozenset()
        self.pen_known = False
        self.autowrap = True
        self.top, self.bottom = 0, ROWS - 1
        self.saved = (0, 0)
        self.charsets = ["B", "B"]
        self.shifted = 0
        self.last = " "
        self.rest = b""
        self.unknown: set[str] = set()

    # --- what the frame leaves ---
    def screen(self) -> tuple:
        return tuple(tuple(row) for row in self.cells)

    def pen(self) -> tuple | None:
        if not self.pen_known:
            return None
        return (self.fg, self.bg, frozenset(self.flags - {"reverse"}), "reverse" in self.flags)

    def cursor(self) -> tuple[int, int]:
        return self.row, self.column

    # --- input ---
    def feed(self, data: bytes) -> None:
        data = self.rest + data
        i = 0
        while i < len(data):
            used = self.step(data, i)
            if used == 0:
                break
            i += used
        self.rest = data[i:]

    def step(self, data: bytes, i: int) -> int:
        """Handles what starts at data[i]; the bytes used, 0 if incomplete."""
        byte = data[i]
        if byte == 0x1B:
            return self.escape(data, i)
        if byte < 0x20 or byte == 0x7F:
            self.control(byte)
            return 1
        if byte < 0x80:
            self.put(chr(byte))
            return 1
        length = 2 if byte >= 0xC0 else 1
        length = 3 if byte >= 0xE0 else length
        length = 4 if byte >= 0xF0 else length
        if i + length > len(data):
            return 0
        self.put(data[i:i + length].decode(errors="replace"))
        return length

    def control(self, byte: int) -> None:
        if byte == 0x0D:
            self.column, self.wrap_pending = 0, False
        elif byte in (0x0A, 0x0B, 0x0C):
            self.line_feed()
        elif byte == 0x08:
            self.column, self.wrap_pending = max(0, self.column - 1), False
        elif byte == 0x09:
            self.column = min(COLUMNS - 1, (self.column // 8 + 1) * 8)
        elif byte == 0x0E:
            self.shifted = 1
        elif byte == 0x0F:
            self.shifted = 0

    def escape(self, data: bytes, i: int) -> int:
        if i + 1 >= len(data):
            return 0
        kind = chr(data[i + 1])
        if kind == "[":
            return self.control_sequence(data, i)
        if kind in "]P_^":  # strings: up to BEL or ESC backslash
            end = i + 2
            while end < len(data):
                if data[end] == 0x07:
                    return end + 1 - i
                if data[end] == 0x1B and end + 1 < len(data) and data[end + 1] == 0x5C:
                    return end + 2 - i
                end += 1
            return 0
        if kind in "()":
            if i + 2 >= len(data):
                return 0
            self.charsets[0 if kind == "(" else 1] = chr(data[i + 2])
            return 3
        if kind == "7":
            self.saved = (self.row, self.column)
        elif kind == "8":
            self.row, self.column = self.saved
        elif kind == "M":
            if self.row == self.top:
                self.scroll_down(1)
            else:
                self.row = max(0, self.row - 1)
        elif kind == "D":
            self.line_feed()
        elif kind == "E":
            self.column = 0
            self.line_feed()
        elif kind == "c":
            self.__init__(self.erases)
        elif kind not in "=>":
            self.unknown.add("ESC " + kind)
        return 2

    def control_sequence(self, data: bytes, i: int) -> int:
        end = i + 2
        while end < len(data) and not 0x40 <= data[end] <= 0x7E:
            end += 1
        if end >= len(data):
            return 0
        body = data[i + 2:end].decode(errors="replace")
        final = chr(data[end])
        self.sequence(body, final)
        return end + 1 - i

    def sequence(self, body: str, final: str) -> None:
        private = body[:1] in ("?", ">", "<", "=")
        intermediate = body[-1:] in (" ", "!", '"', "'", "$")
        if private or intermediate:
            self.mode(body, final)
            return
        numbers = [int(part) if part.isdigit() else 0 for part in body.replace(":", ";").split(";")]
        first = numbers[0] if numbers else 0
        count = max(1, first)
        if final == "m":
            self.select_graphic_rendition(numbers)
        elif final in "Hf":
            row = numbers[0] if numbers and numbers[0] else 1
            column = numbers[1] if len(numbers) > 1 and numbers[1] else 1
            self.move(row - 1, column - 1)
        elif final == "A":
            self.move(max(self.top if self.row >= self.top else 0, self.row - count), self.column)
        elif final in "Be":
            self.move(min(self.bottom if self.row <= self.bottom else ROWS - 1, self.row + count),
                      self.column)
        elif final in "Ca":
            self.move(self.row, self.column + count)
        elif final == "D":
            self.move(self.row, self.column - count)
        elif final == "E":
            self.move(self.row + count, 0)
        elif final == "F":
            self.move(self.row - count, 0)
        elif final in "G`":
            self.move(self.row, count - 1)
        elif final == "d":
            self.move(count - 1, self.column)
        elif final == "J":
            self.erase_display(first)
        elif final == "K":
            self.erase_line(first)
        elif final == "X":
            self.erase_cells(self.row, self.column, count)
        elif final in "@P":
            self.shift_cells(count if final == "@" else -count)
        elif final in "LM":
            self.shift_rows(count if final == "L" else -count)
        elif final in "ST":
            (self.scroll_up if final == "S" else self.scroll_down)(count)
        elif final == "b":
            for _ in range(count):
                self.put(self.last, translate=False)
        elif final == "r":
            top = numbers[0] if numbers and numbers[0] else 1
            bottom = numbers[1] if len(numbers) > 1 and numbers[1] else ROWS
            self.top, self.bottom = top - 1, min(ROWS, bottom) - 1
            self.move(0, 0)
        elif final == "s":
            self.saved = (self.row, self.column)
        elif final == "u":
            self.row, self.column = self.saved
        elif final not in "hlntcgi":
            self.unknown.add(f"CSI {body} {final}")

    def mode(self, body: str, final: str) -> None:
        if body[:1] != "?" or final not in "hl":
            return  # reports, cursor shapes, key modes: nothing on the screen
        on = final == "h"
        for part in body[1:].split(";"):
            if part == "7":
                self.autowrap = on
            elif part in ("47", "1047", "1049"):
                if part == "1049" and on:
                    self.saved = (self.row, self.column)
                blank = (" ", DEFAULT_FG, DEFAULT_BG, frozenset())
                self.cells = [[blank] * COLUMNS for _ in range(ROWS)]
                if part == "1049" and not on:
                    self.row, self.column = self.saved

    def select_graphic_rendition(self, numbers: list[int]) -> None:
        self.pen_known = True
        i = 0
        while i < len(numbers):
            code = numbers[i]
            if code == 0:
                self.fg, self.bg, self.flags = DEFAULT_FG, DEFAULT_BG, frozenset()
            elif code in FLAG_ON:
                self.flags = self.flags | {FLAG_ON[code]}
            elif code in FLAG_OFF:
                self.flags = self.flags - set(FLAG_OFF[code])
            elif 30 <= code <= 37:
                self.fg = code - 30
            elif 90 <= code <= 97:
                self.fg = code - 90 + 8
            elif 40 <= code <= 47:
                self.bg = code - 40
            elif 100 <= code <= 107:
                self.bg = code - 100 + 8
            elif code == 10:
                pass  # the primary font, which every cell here is drawn in
            elif code == 39:
                self.fg = DEFAULT_FG
            elif code == 49:
                self.bg = DEFAULT_BG
            elif code in (38, 48) and i + 1 < len(numbers):
                if numbers[i + 1] == 5 and i + 2 < len(numbers):
                    colour, i = numbers[i + 2], i + 2
                elif numbers[i + 1] == 2 and i + 4 < len(numbers):
                    colour, i = ("rgb", *numbers[i + 2:i + 5]), i + 4
                else:
                    colour = DEFAULT_FG if code == 38 else DEFAULT_BG
                if code == 38:
                    self.fg = colour
                else:
                    self.bg = colour
            else:
                self.unknown.add(f"SGR {code}")
            i += 1

    # --- the screen ---
    def shown(self, character: str) -> tuple:
        reverse = "reverse" in self.flags
        fg, bg = (self.bg, self.fg) if reverse else (self.fg, self.bg)
        return character, fg, bg, frozenset(self.flags - {"reverse"})

    def blank(self) -> tuple:
        return " ", DEFAULT_FG, self.bg if self.erases.back_colour else DEFAULT_BG, frozenset()

    def put(self, character: str, translate: bool = True) -> None:
        if translate and self.charsets[self.shifted] == "0":
            character = LINE_DRAWING.get(character, character)
        if self.wrap_pending and self.autowrap:
            self.column = 0
            self.line_feed()
        self.wrap_pending = False
        self.cells[self.row][self.column] = self.shown(character)
        self.last = character
        if self.column < COLUMNS - 1:
            self.column += 1
        else:
            self.wrap_pending = True

    def move(self, row: int, column: int) -> None:
        self.row = min(ROWS - 1, max(0, row))
        self.column = min(COLUMNS - 1, max(0, column))
        self.wrap_pending = False

    def line_feed(self) -> None:
        self.wrap_pending = False
        if self.row == self.bottom:
            self.scroll_up(1)
        elif self.row < ROWS - 1:
            self.row += 1

    def scroll_up(self, count: int) -> None:
        for _ in range(count):
            del self.cells[self.top]
            self.cells.insert(self.bottom, [self.blank()] * COLUMNS)

    def scroll_down(self, count: int) -> None:
        for _ in range(count):
            del self.cells[self.bottom]
            self.cells.insert(self.top, [self.blank()] * COLUMNS)

    def shift_rows(self, count: int) -> None:
        if not self.top <= self.row <= self.bottom:
            return
        for _ in range(abs(count)):
            if count > 0:
                del self.cells[self.bottom]
                self.cells.insert(self.row, [self.blank()] * COLUMNS)
            else:
                del self.cells[self.row]
                self.cells.insert(self.bottom, [self.blank()] * COLUMNS)

    def shift_cells(self, count: int) -> None:
        row = self.cells[self.row]
        column = self.column
        if count > 0:
            row[column:] = ([self.blank()] * count + row[column:])[:COLUMNS - column]
        else:
            row[column:] = (row[column - count:] + [self.blank()] * -count)[:COLUMNS - column]

    def erase_cells(self, row: int, column: int, count: int) -> None:
        for at in range(column, min(COLUMNS, column + count)):
            self.cells[row][at] = self.blank()

    def erase_line(self, how: int) -> None:
        start, end = {0: (self.column, COLUMNS), 1: (0, self.column + 1)}.get(how, (0, COLUMNS))
        self.erase_cells(self.row, start, end - start)

    def erase_display(self, how: int) -> None:
        if how == 0:
            self.erase_line(0)
            rows = range(self.row + 1, ROWS)
        elif how == 1:
            self.erase_line(1)
            rows = range(0, self.row)
        else:
            rows = range(ROWS)
        for row in rows:
            self.erase_cells(row, 0, COLUMNS)


# --- the floor ---

def identity(cell: tuple | None):
    """What a person sees of a cell: a blank shows only its background."""
    if cell is None:
        return None
    character, fg, bg, flags = cell
    if character in BLANKS and not flags & {"underline", "strike"}:
        return ("blank", bg)
    return cell


def colour_bytes(colour, foreground: bool) -> int:
    if colour in (DEFAULT_FG, DEFAULT_BG):
        return 2
    if isinstance(colour, tuple):
        return len("38;2;%d;%d;%d" % colour[1:])
    if colour < 8:
        return 2
    if colour < 16:
        return 2 if foreground else 3
    return 5 + digits(colour)


def pen_bytes(before: tuple | None, after: tuple) -> int:
    """The shortest SGR sequence from pen `before` (None: not known) to `after`;
    a pen is (foreground, background, attributes, reverse)."""
    if before == after:
        return 0
    fg, bg, flags, reverse = after
    all_flags = flags | ({"reverse"} if reverse else set())
    # From the reset: every part that is not the terminal's default.
    reset_parts = [colour_bytes(fg, True)] * (fg != DEFAULT_FG)
    reset_parts += [colour_bytes(bg, False)] * (bg != DEFAULT_BG)
    reset_parts += [digits(FLAG_CODE[flag]) for flag in all_flags]
    best = 3 + len(reset_parts) + sum(reset_parts)  # ESC [ ; parts m (ESC [ m alone)
    if before is not None:
        old_fg, old_bg, old_flags, old_reverse = before
        old_all = old_flags | ({"reverse"} if old_reverse else set())
        parts = [colour_bytes(fg, True)] * (fg != old_fg)
        parts += [colour_bytes(bg, False)] * (bg != old_bg)
        parts += [digits(FLAG_CODE[flag]) for flag in all_flags - old_all]
        parts += [2] * len(old_all - all_flags)
        best = min(best, 2 + sum(parts) + len(parts))  # ESC [ parts joined by ; m
    return best


def pens_showing(cell: tuple) -> list[tuple]:
    """The pens that write `cell` as it is shown: straight or reversed."""
    _, fg, bg, flags = cell
    pens = []
    if fg != DEFAULT_BG and bg != DEFAULT_FG:
        pens.append((fg, bg, flags, False))
    if bg != DEFAULT_BG and fg != DEFAULT_FG:
        pens.append((bg, fg, flags, True))
    return pens


@lru_cache(maxsize=None)
def move_bytes(before: tuple[int, int] | None, after: tuple[int, int]) -> int:
    """The shortest cursor move between two places (before None: not known)."""
    row, column = after
    if row == 0 and column == 0:
        absolute = 3
    elif column == 0:
        absolute = 3 + digits(row + 1)
    else:
        absolute = 4 + digits(row + 1) + digits(column + 1)
    if before is None:
        return absolute
    if before == after:
        return 0
    old_row, old_column = before

    def horizontal(start: int) -> int:
        if start == column:
            return 0
        steps = abs(column - start)
        relative = 3 if steps == 1 else 3 + digits(steps)
        to_column = 3 if column == 0 else 3 + digits(column + 1)
        options = [relative, to_column]
        if column == 0:
            options.append(1)  # CR
        if column < start:
            options.append(steps)  # backspaces
        return min(options)

    if old_row == row:
        return min(absolute, horizontal(old_column))
    steps = abs(row - old_row)
    vertical = min(3 if steps == 1 else 3 + digits(steps), 3 + digits(row + 1) - (row == 0))
    if row > old_row:
        vertical = min(vertical, steps)  # line feeds keep the column
        if column == 0:
            vertical_to_start = min(1 + steps, 3 if steps == 1 else 3 + digits(steps))  # CR LF, CNL
            return min(absolute, vertical_to_start, vertical + horizontal(old_column))
    return min(absolute, vertical + horizontal(old_column))


PRUNE = 10 + 24  # the dearest cursor move and colour change of one step


def information_floor(before: tuple | None, after: tuple, pen: tuple | None = None,
                      cursor: tuple[int, int] | None = None, erases: Erases = Erases(),
                      final: tuple[int, int] | None = None) -> int:
    """The fewest bytes that turn screen `before` into `after` (see above),
    and leave the cursor at `final` where given (where a screen reader is
    to look)."""
    return _floor(before, after, pen, cursor, erases, final)


def erasers(pens, background, erases: Erases) -> list:
    """The pens whose erase leaves blanks on `background`: those on it that
    are not reversed, or without back-colour erase every pen that is not
    reversed when it is the terminal's own."""
    if erases.back_colour:
        return [p for p in pens if p[1] == background and not p[3]]
    return [p for p in pens if not p[3]] if background == DEFAULT_BG else []


@lru_cache(maxsize=64)
def _floor(before, after, pen, cursor, erases, final) -> int:
    wanted = [[identity(cell) for cell in row] for row in after]
    blank_backgrounds = sorted({str(key[1]): key[1] for row in wanted for key in row
                                if key is not None and key[0] == "blank"}.items())
    pens = {p for row in after for cell in row if cell is not None
            and identity(cell)[0] != "blank" for p in pens_showing(cell)}
    for _, background in blank_backgrounds:
        if not any(p[1] == background and not p[3] for p in pens):
            pens.add((DEFAULT_FG if background != DEFAULT_FG else 7, background, frozenset(), False))
    if pen is not None:
        pens.add(pen)
    pens = sorted(pens, key=repr)
    had = None if before is None else [[identity(cell) for cell in row] for row in before]
    best = _rows(had, wanted, after, pens, {(pen, cursor): 0}, erases, final)
    for _, background in blank_backgrounds:  # a cleared screen first
        starts = {(p, cursor): pen_bytes(pen, p) + 4 for p in erasers(pens, background, erases)}
        if not starts:
            continue
        cleared = [[("blank", background)] * COLUMNS for _ in range(ROWS)]
        best = min(best, _rows(cleared, wanted, after, pens, starts, erases, final))
    return best


def _rows(had, wanted, after, pens, states, erases, final) -> int:
    for row in range(ROWS):
        changed = [had is None or had[row][column] != wanted[row][column]
                   for column in range(COLUMNS)]
        if any(changed):
            states = _row(row, changed, wanted[row], after[row], pens, states, erases)
    if final is None:
        return min(states.values())
    return min(cost + move_bytes(cursor, final) for (_, cursor), cost in states.items())


def _row(row, changed, wanted, cells, pens, states, erases):
    # The blank run starting at each column: where it ends, and its background.
    run_end = [COLUMNS] * (COLUMNS + 1)
    for column in range(COLUMNS - 1, -1, -1):
        key = wanted[column]
        if key[0] == "blank" and column + 1 < COLUMNS and wanted[column + 1] == key:
            run_end[column] = run_end[column + 1]
        else:
            run_end[column] = column + 1
    writers = []
    for column in range(COLUMNS):
        key = wanted[column]
        if key[0] == "blank":
            writers.append([p for p in pens if (p[0] if p[3] else p[1]) == key[1]])
        else:
            writers.append(pens_showing(cells[column]))
    later: dict[int, dict] = {}
    for column in range(COLUMNS):
        key = wanted[column]
        glyph = len(cells[column][0].encode())
        place = (row, column)
        after_write = (row, min(column + 1, COLUMNS - 1))
        following: dict = later.pop(column + 1, {})
        for (pen, cursor), cost in states.items():
            if not changed[column]:
                _relax(following, (pen, cursor), cost)
            reach = cost + move_bytes(cursor, place)
            for writer in writers[column]:
                _relax(following, (writer, after_write), reach + pen_bytes(pen, writer) + glyph)
            if key[0] == "blank" and changed[column]:
                end = run_end[column]
                count = end - column
                if end < COLUMNS and not erases.characters:
                    continue  # only erase in line, to the row's end
                erase = 3 if end == COLUMNS else (3 if count == 1 else 3 + digits(count))
                target = later.setdefault(end, {}) if end > column + 1 else following
                for writer in erasers(pens, key[1], erases):
                    _relax(target, (writer, place), reach + pen_bytes(pen, writer) + erase)
        states = _pruned(following)
    return states


def _relax(states: dict, state, cost: int) -> None:
    if cost < states.get(state, cost + 1):
        states[state] = cost


def _pruned(states: dict) -> dict:
    if not states:
        return states
    limit = min(states.values()) + PRUNE
    return {state: cost for state, cost in states.items() if cost <= limit}
