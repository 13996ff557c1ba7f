#!/usr/bin/env python3
"""The launcher side by side with dialog --menu and whiptail --menu.

Every run starts one program on a fresh 80 x 25 pseudo-terminal; the rounds
alternate between the programs, in a rotating order. A screen counts as
complete when the program has read the keys sent to it, has put every byte
of its answer on the terminal and sits in a read, poll or select without a
time limit: it waits for the next key. No quiet period is needed, so a
figure ends at the program's last byte, not at a timeout.

Measured in every run:

- start -> first complete frame: from the fork to the frame's last byte;
  the frame's bytes and write calls (/proc/PID/io syscw, every write of the
  process since its start);
- one highlight move (Down) in the menu: bytes, write calls, key -> last byte;
- 3 s waiting for a key in the menu: CPU ticks (utime + stime), context
  switches (voluntary + involuntary) and read calls;
- peak resident memory (VmHWM).

For the launcher alone, in its demo folder: the way back from a sibling
(the sibling's key -> the launcher's menu complete), and, from chain_bench,
the round trip of the hand-overs launcher -> sibling -> launcher and the
bytes the hand-overs write to the terminal.

Prints a Markdown table of the medians, the ratio of the launcher to the
better peer and the goals, with the command that made it.
"""

from __future__ import annotations

import argparse
import fcntl
import os
import platform
import pty
import re
import select
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
from dataclasses import dataclass, field
from pathlib import Path

ROWS, COLUMNS = 25, 80
START_LIMIT = 10.0  # seconds a program may take to reach a complete screen
SETTLE_POLL = 0.002  # seconds between two looks at a program that is still busy
IDLE_SECONDS = 3.0
ENTRIES = ["Spielercharakter Datenverwaltung", "Hilfe Während der Spielzeit",
           "Shareware-Meldung & Auskunft", "QUITT - Zurück zu MS-DOS Ebene"]
ENVIRONMENT = {"PATH": "/usr/bin:/bin", "HOME": os.environ.get("HOME", "/"),
               "TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}

# Words that tell which screen a program shows. Single words, as an update
# may skip the unchanged blank between two words.
LAUNCHER_MENU = b"Pfeiltasten"  # the key hint below the menu box
SIBLING_INPUT = b"commonText1"  # a demo sibling shows the common block
SIBLING_LEAVE = b"beliebige"  # a demo sibling waits for the key that goes back

# System calls that wait for input, by machine: number -> where the time
# limit is: None for a call without one (read), else (argument index, kind);
# an "int" limit of -1 or a "pointer" limit of NULL means no limit.
WAITS = {
    "x86_64": {0: None, 7: (2, "int"), 23: (4, "pointer"), 232: (3, "int"),
               270: (4, "pointer"), 271: (2, "pointer"), 281: (3, "int"), 441: (3, "pointer")},
    "aarch64": {63: None, 22: (3, "int"), 72: (4, "pointer"), 73: (2, "pointer"),
                441: (3, "pointer")},
}


class MeasureError(RuntimeError):
    pass


@dataclass
class Counters:
    writes: int
    reads: int
    read_bytes: int
    ticks: int
    switches: int
    peak_kb: int


@dataclass
class Answer:
    size: int  # bytes on the terminal
    last: float  # monotonic time of the last byte, or of the wait if none came


class Terminal:
    """A program on the slave side of a new pseudo-terminal."""

    def __init__(self, argv: list[str], cwd: Path, environment: dict[str, str]):
        self.name = Path(argv[0]).name
        self.waits = WAITS.get(platform.machine())
        if self.waits is None:
            raise MeasureError(f"no table of waiting system calls for {platform.machine()}")
        self.started = time.monotonic()
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
                os.chdir(cwd)
                os.execvpe(argv[0], argv, environment)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.output = bytearray()

    def read(self, timeout: float) -> float | None:
        """Reads what is there within `timeout`; the time it came, or None."""
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not ready:
            return None
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            raise MeasureError(f"{self.name} closed its terminal:\n{self.tail()}")
        self.output += chunk
        self.answer_queries(chunk)
        return time.monotonic()

    def answer_queries(self, chunk: bytes) -> None:
        if b"\x1b[6n" in chunk:  # cursor position report
            os.write(self.fd, b"\x1b[1;1R")
        if b"\x1b[c" in chunk or b"\x1b[0c" in chunk:  # device attributes
            os.write(self.fd, b"\x1b[?62;22c")

    def waits_for_key(self) -> bool:
        """True while the program is blocked reading input with no time limit."""
        try:
            fields = Path(f"/proc/{self.pid}/syscall").read_text().split()
        except OSError as error:
            raise MeasureError(f"cannot see what {self.name} waits for: {error}") from error
        if not fields or not fields[0].isdigit() or int(fields[0]) not in self.waits:
            return False
        limit = self.waits[int(fields[0])]
        if limit is None:
            return True
        index, kind = limit
        value = int(fields[1 + index], 16)
        return value & 0xFFFFFFFF == 0xFFFFFFFF if kind == "int" else value == 0

    def settle(self, keys: bytes = b"", mark: bytes | None = None,
               counters: Counters | None = None, limit: float = START_LIMIT) -> Answer:
        """Reads the answer to `keys` (sent before, with `counters` taken
        before sending) until the program waits for the next key and, when
        given, `mark` has appeared in the answer."""
        begin = len(self.output)
        deadline = time.monotonic() + limit
        last = time.monotonic()
        while True:
            came = self.read(SETTLE_POLL)
            if came is not None:
                last = came
                continue
            if self.complete(begin, keys, mark, counters) and self.read(0) is None:
                return Answer(len(self.output) - begin, last)
            if time.monotonic() > deadline:
                waited = f"{mark.decode()!r} and " if mark else ""
                raise MeasureError(f"{self.name}: no {waited}wait for a key within {limit:g} s "
                                   f"after {keys!r}:\n{self.tail()}")

    def complete(self, begin: int, keys: bytes, mark: bytes | None,
                 counters: Counters | None) -> bool:
        if mark is not None and mark not in self.output[begin:]:
            return False
        if keys and counters is not None:
            # The keys may still be on their way to the program's input.
            if self.counters().read_bytes - counters.read_bytes < len(keys):
                return False
        return self.waits_for_key()

    def drain(self, seconds: float) -> None:
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.read(deadline - time.monotonic())

    def send(self, keys: bytes) -> float:
        os.write(self.fd, keys)
        return time.monotonic()

    def press(self, keys: bytes, mark: bytes | None = None) -> tuple[Answer, float, Counters]:
        """Sends `keys` and reads the whole answer: (answer, time sent,
        counters before)."""
        before = self.counters()
        sent = self.send(keys)
        return self.settle(keys, mark, before), sent, before

    def down_key(self) -> bytes:
        # Programs that switch the cursor keys to application mode get SS3.
        application = self.output.rfind(b"\x1b[?1h") > self.output.rfind(b"\x1b[?1l")
        return b"\x1bOB" if application else b"\x1b[B"

    def counters(self) -> Counters:
        io = fields_of(f"/proc/{self.pid}/io", ": ")
        status = fields_of(f"/proc/{self.pid}/status", ":\t")
        stat = Path(f"/proc/{self.pid}/stat").read_text()
        after_name = stat[stat.rindex(")") + 2:].split()
        return Counters(
            writes=int(io["syscw"]), reads=int(io["syscr"]), read_bytes=int(io["rchar"]),
            ticks=int(after_name[11]) + int(after_name[12]),
            switches=int(status["voluntary_ctxt_switches"])
            + int(status["nonvoluntary_ctxt_switches"]),
            peak_kb=int(status["VmHWM"].split()[0]))

    def tail(self) -> str:
        return self.output[-400:].decode(errors="replace")

    def close(self) -> None:
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and not self.ended():
            try:
                self.read(0.05)
            except MeasureError:
                pass
        if not self.ended():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)

    def ended(self) -> bool:
        try:
            done, _ = os.waitpid(self.pid, os.WNOHANG)
        except ChildProcessError:
            return True
        return done != 0


def fields_of(path: str, separator: str) -> dict[str, str]:
    lines = Path(path).read_text().splitlines()
    return dict(line.split(separator, 1) for line in lines if separator in line)


@dataclass
class Program:
    name: str
    argv: list[str]
    cwd: Path
    environment: dict[str, str]
    to_menu: bytes = b""  # keys from the first frame to the menu
    menu_mark: bytes | None = None  # on the screen once the menu is complete
    via_sibling: bool = False  # the menu's Enter goes to a demo sibling and back
    results: dict[str, list[float]] = field(default_factory=dict)

    def record(self, metric: str, value: float) -> None:
        self.results.setdefault(metric, []).append(value)


def measure(program: Program) -> None:
    terminal = Terminal(program.argv, program.cwd, program.environment)
    try:
        measure_first_frame(program, terminal)
        if program.to_menu:
            terminal.press(program.to_menu, program.menu_mark)
        measure_move(program, terminal)
        measure_idle(program, terminal)
        if program.via_sibling:
            measure_way_back(program, terminal)
    finally:
        terminal.close()


def measure_first_frame(program: Program, terminal: Terminal) -> None:
    frame = terminal.settle()
    if frame.size == 0:
        raise MeasureError(f"{program.name} drew nothing")
    program.record("first frame ms", (frame.last - terminal.started) * 1000)
    program.record("first frame bytes", frame.size)
    program.record("first frame writes", terminal.counters().writes)


def measure_move(program: Program, terminal: Terminal) -> None:
    move, sent, before = terminal.press(terminal.down_key())
    if move.size == 0:
        raise MeasureError(f"{program.name} did not answer the Down key")
    program.record("highlight move bytes", move.size)
    program.record("highlight move writes", terminal.counters().writes - before.writes)
    program.record("highlight move ms (key -> last byte)", (move.last - sent) * 1000)


def measure_idle(program: Program, terminal: Terminal) -> None:
    before = terminal.counters()
    terminal.drain(IDLE_SECONDS)
    after = terminal.counters()
    program.record("idle 3 s: CPU ticks", after.ticks - before.ticks)
    program.record("idle 3 s: context switches", after.switches - before.switches)
    program.record("idle 3 s: read calls", after.reads - before.reads)
    program.record("peak RSS kB", after.peak_kb)


def measure_way_back(program: Program, terminal: Terminal) -> None:
    """Enter on the highlighted sibling; in the sibling, Enter keeps the text
    and a key chains back: that key -> the launcher's menu complete."""
    terminal.press(b"\r", SIBLING_INPUT)
    terminal.press(b"\r", SIBLING_LEAVE)
    back, sent, _ = terminal.press(b" ", program.menu_mark)
    program.record("sibling key -> launcher menu ms (demo)", (back.last - sent) * 1000)


CHAIN_FIGURES = {
    "chain round trip launcher -> sibling -> launcher ms":
        (re.compile(r"round trip launcher -> sibling -> menu:\s+(\d+) us"), 1e-3),
    "bytes the hand-overs write":
        (re.compile(r"bytes written by the hand-overs:\s+(-?\d+)"), 1),
}


CHAIN_NOTE = (" The chain figures are chain_bench's medians (200 hand-overs, 10 ways back),"
              " timed inside the modules; the demo figure is timed at the terminal.")


def measure_chain(program: Program, chain_bench: Path) -> None:
    """The hand-over figures, timed inside the modules by chain_bench."""
    done = subprocess.run([str(chain_bench)], capture_output=True, text=True, timeout=60,
                          check=False)
    if done.returncode != 0:
        raise MeasureError(f"chain_bench failed:\n{done.stdout}{done.stderr}")
    for metric, (pattern, scale) in CHAIN_FIGURES.items():
        found = pattern.search(done.stdout)
        if found is None:
            raise MeasureError(f"chain_bench printed no {metric!r}:\n{done.stdout}")
        program.record(metric, int(found.group(1)) * scale)


def programs(build: Path, scratch: Path) -> list[Program]:
    menu = []
    for number, entry in enumerate(ENTRIES, 1):
        menu += [str(number), entry]
    demo = build / "demo"
    has_demo = (demo / "KORBU.EXE").exists() and (demo / "ZEMPRAL.LMD").exists()
    launcher_environment = {**ENVIRONMENT, "COMSPEC": str(demo / "command.sh")}
    return [
        Program("zempral", [str(build / "zempral")], demo if has_demo else scratch,
                launcher_environment, to_menu=b" ", menu_mark=LAUNCHER_MENU,
                via_sibling=has_demo),
        Program("dialog", ["dialog", "--menu", "ZEMPRAL", "12", "60", "4", *menu], scratch,
                ENVIRONMENT),
        Program("whiptail", ["whiptail", "--menu", "ZEMPRAL", "12", "60", "4", *menu], scratch,
                ENVIRONMENT),
    ]


# Goals for the launcher's median: (text, test of launcher and better peer).
GOALS = {
    "first frame ms": ("≤ better peer", lambda mine, peer: mine <= peer),
    "first frame writes": ("1", lambda mine, peer: mine == 1),
    "highlight move bytes": ("≤ better peer", lambda mine, peer: mine <= peer),
    "highlight move writes": ("1", lambda mine, peer: mine == 1),
    "idle 3 s: context switches": ("0", lambda mine, peer: mine == 0),
    "peak RSS kB": ("≤ better peer", lambda mine, peer: mine <= peer),
    "bytes the hand-overs write": ("0", lambda mine, peer: mine == 0),
}


def shown(value: float | None) -> str:
    if value is None:
        return "–"
    return str(int(value)) if float(value).is_integer() else f"{value:.1f}"


def ratio_of(mine: float | None, peer: float | None) -> str:
    if mine is None or peer is None:
        return "–"
    if peer == 0:
        return "equal (0)" if mine == 0 else "– (peer 0)"
    return f"{mine / peer:.2f}"


def goal_of(metric: str, mine: float | None, peer: float | None) -> str:
    if metric not in GOALS or mine is None:
        return ""
    text, test = GOALS[metric]
    met = test(mine, peer if peer is not None else mine)
    return f"{text}: {'met' if met else 'missed'}"


def table(all_programs: list[Program], rounds: int) -> str:
    launcher = all_programs[0]
    names = " | ".join(program.name for program in all_programs)
    rounds_text = "1 round" if rounds == 1 else f"{rounds} rounds"
    lines = [f"| median of {rounds_text} | {names} | launcher / better peer | goal |",
             "|---" * (len(all_programs) + 3) + "|"]
    for metric in launcher.results:
        medians = [statistics.median(p.results[metric]) if metric in p.results else None
                   for p in all_programs]
        peers = [value for value in medians[1:] if value is not None]
        better = min(peers) if peers else None
        cells = " | ".join(shown(value) for value in medians)
        lines.append(f"| {metric} | {cells} | {ratio_of(medians[0], better)} | "
                     f"{goal_of(metric, medians[0], better)} |")
    return "\n".join(lines)


def version_of(program: str) -> str:
    done = subprocess.run([program, "--version"], capture_output=True, text=True, check=False)
    text = (done.stdout + done.stderr).strip().splitlines()
    return text[0].removeprefix("Version: ") if text else "unknown"


def processor() -> str:
    found = re.search(r"^model name\s*: (.*)$", Path("/proc/cpuinfo").read_text(), re.M)
    return found.group(1).strip() if found else platform.machine()


def build_type(build: Path) -> str:
    cache = build / "CMakeCache.txt"
    found = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$",
                      cache.read_text() if cache.exists() else "", re.M)
    return found.group(1) if found and found.group(1) else "default"


def made_with(arguments: argparse.Namespace, build: Path, root: Path, chained: bool) -> str:
    shown_build = os.path.relpath(build, root) if build.is_relative_to(root) else build.name
    command = f"bench/compare/run.sh --build {shown_build} --rounds {arguments.rounds}"
    return (f"Made with `{command}` ({build_type(build)} build; {processor()}, "
            f"{os.cpu_count()} cores; dialog {version_of('dialog')}, "
            f"{version_of('whiptail')})." + CHAIN_NOTE * chained)


def run_rounds(all_programs: list[Program], rounds: int) -> None:
    for number in range(rounds):
        turn = number % len(all_programs)
        for program in all_programs[turn:] + all_programs[:turn]:
            measure(program)
        print(f"round {number + 1} of {rounds} done", file=sys.stderr)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=Path("build"))
    parser.add_argument("--rounds", type=int, default=5)
    arguments = parser.parse_args()
    build = arguments.build.resolve()
    root = Path(__file__).resolve().parents[2]
    if not os.access(build / "zempral", os.X_OK):
        print(f"{build / 'zempral'} has not been built", file=sys.stderr)
        return 1
    if arguments.rounds < 1:
        print("--rounds must be at least 1", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="zempral-bench-") as scratch:
        all_programs = programs(build, Path(scratch))
        try:
            run_rounds(all_programs, arguments.rounds)
            chain_bench = build / "bench" / "chain_bench"
            chained = os.access(chain_bench, os.X_OK)
            if chained:
                measure_chain(all_programs[0], chain_bench)
            else:
                print(f"{chain_bench} has not been built: no chain figures", file=sys.stderr)
        except MeasureError as error:
            print(f"benchmark stopped: {error}", file=sys.stderr)
            return 1
    print(table(all_programs, arguments.rounds))
    print()
    print(made_with(arguments, build, root, chained))
    return 0


if __name__ == "__main__":
    sys.exit(main())
