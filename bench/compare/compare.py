#!/usr/bin/env python3
"""The launcher next to its floors and next to dialog --menu and whiptail --menu.

Every run starts one program on a fresh 80 x 25 pseudo-terminal; the rounds
alternate between the programs, in a rotating order. A screen counts as
complete when the program has read the keys sent to it, has put every byte
of its answer on the terminal and sits in a read, poll or select without a
time limit: it waits for the next key. No quiet period is needed, so a
figure ends at the program's last byte, not at a timeout.

The floors are measured in the same rounds. Before the first round one run
of the launcher records its first frame and a sibling's first frame; from
them two static C programs are built: one writes the launcher's first frame
in one write and waits for a key (the floor of a start), the other sleeps,
then makes one plain execve of the first with the sibling's frame (the
floor of a hand-over). The frames' byte floors are computed from the
screens themselves (frames.py): the glyphs' UTF-8 bytes plus the fewest
colour changes, cursor moves and erases that draw them over what was there.

Measured in every run:

- exec -> first complete frame: from the program's exec to the frame's last
  byte, and the processor time of all the run's processes by then
  (/proc/PID/schedstat), both from a small starter's report just before its
  exec of the program; the frame's bytes and write calls;
- the launcher's frames: the notice, the title picture and the credits, the
  menu, one highlight move, a sibling's first frame, and the way back from
  the sibling to the menu; each beside its information floor;
- the 1 s pause before a hand-over: the launcher's wake-ups in it
  (voluntary context switches), and from its end (the launcher leaves its
  timed wait) to the sibling's frame complete;
- 3 s waiting for a key in the menu: CPU ticks, context switches and read
  calls;
- peak resident memory (VmHWM) of every process of the run: the launcher,
  a keeper process when there is one, the sibling, the launcher again.

From chain_bench: the bytes the hand-overs write to the terminal (0).

Prints a Markdown table of the medians, the ratio of the launcher to its
floor with the issue's goals, the peers and the ratio to the better peer,
then the command that made it.
"""

from __future__ import annotations

import argparse
import fcntl
import os
import platform
import pty
import re
import select
import shutil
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

from frames import Emulator, information_floor

ROWS, COLUMNS = 25, 80
START_LIMIT = 10.0  # seconds a program may take to reach a complete screen
SETTLE_POLL = 0.002  # seconds between two looks at a program that is still busy
IDLE_SECONDS = 3.0
FLOOR_PAUSE_NS = 300_000_000  # the floor's pause before its execve
ENTRIES = ["Spielercharakter Datenverwaltung", "Hilfe Während der Spielzeit",
           "Shareware-Meldung & Auskunft", "QUITT - Zurück zu MS-DOS Ebene"]
ENVIRONMENT = {"PATH": "/usr/bin:/bin", "HOME": os.environ.get("HOME", "/"),
               "TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}

# Words that tell which screen a program shows. Single words, as an update
# may skip the unchanged blank between two words.
LAUNCHER_MENU = b"Pfeiltasten"  # the key hint below the menu box
SIBLING_INPUT = b"commonText1"  # a demo sibling shows the common block
SIBLING_LEAVE = b"beliebige"  # a demo sibling waits for the key that goes back

# System calls that wait, by machine: number -> where the time limit is:
# None for a call without one (read), else (argument index, kind); an "int"
# limit of -1 or a "pointer" limit of NULL means no limit.
WAITS = {
    "x86_64": {0: None, 7: (2, "int"), 23: (4, "pointer"), 35: (0, "sleep"), 230: (2, "sleep"),
               232: (3, "int"), 270: (4, "pointer"), 271: (2, "pointer"), 281: (3, "int"),
               441: (3, "pointer")},
    "aarch64": {63: None, 22: (3, "int"), 72: (4, "pointer"), 73: (2, "pointer"),
                101: (0, "sleep"), 115: (2, "sleep"), 441: (3, "pointer")},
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
    voluntary: int
    peak_kb: int


@dataclass
class Answer:
    size: int  # bytes on the terminal
    last: float  # monotonic time of the last byte, or of the wait if none came
    splits: list[int] = field(default_factory=list)  # output sizes at each timed wait


def fields_of(path: str, separator: str) -> dict[str, str]:
    lines = Path(path).read_text().splitlines()
    return dict(line.split(separator, 1) for line in lines if separator in line)


class Terminal:
    """A program on the slave side of a new pseudo-terminal."""

    def __init__(self, argv: list[str], cwd: Path, environment: dict[str, str]):
        self.name = Path(argv[0]).name
        self.waits = WAITS.get(platform.machine())
        if self.waits is None:
            raise MeasureError(f"no table of waiting system calls for {platform.machine()}")
        path = shutil.which(argv[0], path=environment.get("PATH")) or argv[0]
        # The program starts through STARTER, which reports the time and its
        # processor time just before its exec of the program: what the forked
        # copy of this script costs is no part of the program's start.
        report, tell = os.pipe()
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
                os.chdir(cwd)
                os.set_inheritable(tell, True)
                os.execve(STARTER, [STARTER, str(tell), path, *argv[1:]], environment)
            finally:
                os._exit(127)
        os.close(tell)
        reported = b""
        while chunk := os.read(report, 64):
            reported += chunk
        os.close(report)
        if len(reported.split()) != 3:
            raise MeasureError(f"{self.name} did not start")
        processor_ns, now_ns, self.writes_before_exec = map(int, reported.split())
        self.before_exec_ns = processor_ns
        self.started = now_ns / 1e9
        self.pid, self.fd = pid, fd
        self.output = bytearray()

    # --- the processes of the run ---
    def processes(self) -> list[int]:
        """The started process and its descendants, parents first."""
        found, index = [self.pid], 0
        while index < len(found):
            try:
                children = Path(f"/proc/{found[index]}/task/{found[index]}/children").read_text()
            except OSError:
                children = ""
            found += [int(child) for child in children.split()]
            index += 1
        return found

    def module(self) -> int:
        """The process that runs the program's modules: the last descendant
        (a keeper, if any, stays behind as the parent)."""
        return self.processes()[-1]

    def syscall(self, pid: int | None = None) -> list[str]:
        try:
            return Path(f"/proc/{pid or self.module()}/syscall").read_text().split()
        except OSError as error:
            raise MeasureError(f"cannot see what {self.name} waits for: {error}") from error

    def waiting(self, timed: bool, pid: int | None = None) -> bool:
        """Whether the module (or `pid`) waits: with a time limit (`timed`) or
        for input without one."""
        fields = self.syscall(pid)
        if not fields or not fields[0].isdigit() or int(fields[0]) not in self.waits:
            return False
        limit = self.waits[int(fields[0])]
        if limit is None:
            return not timed
        index, kind = limit
        value = int(fields[1 + index], 16)
        if kind == "sleep":
            return timed
        unlimited = value & 0xFFFFFFFF == 0xFFFFFFFF if kind == "int" else value == 0
        if timed and kind == "int":
            return not unlimited and value & 0xFFFFFFFF > 0
        return unlimited != timed

    def waits_for_key(self) -> bool:
        return self.waiting(timed=False)

    # --- output ---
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

    def drain_ready(self) -> None:
        while self.read(0) is not None:
            pass

    def answer_queries(self, chunk: bytes) -> None:
        if b"\x1b[6n" in chunk:  # cursor position report
            os.write(self.fd, b"\x1b[1;1R")
        if b"\x1b[c" in chunk or b"\x1b[0c" in chunk:  # device attributes
            os.write(self.fd, b"\x1b[?62;22c")

    def settle(self, keys: bytes = b"", mark: bytes | None = None,
               counters: Counters | None = None, limit: float = START_LIMIT) -> Answer:
        """Reads the answer to `keys` (sent before, with `counters` taken
        before sending) until the program waits for the next key and, when
        given, `mark` has appeared in the answer. Notes the output's size
        each time the program is seen in a timed wait (a pause) after new
        output."""
        begin = len(self.output)
        deadline = time.monotonic() + limit
        last = time.monotonic()
        splits: list[int] = []
        while True:
            came = self.read(SETTLE_POLL)
            if came is not None:
                last = came
                continue
            # A pause after new output is a new one: the frame before it is complete.
            noted = splits[-1] if splits else 0
            if len(self.output) - begin > noted and self.waiting(timed=True):
                self.drain_ready()
                splits.append(len(self.output) - begin)
            if self.complete(begin, keys, mark, counters) and self.read(0) is None:
                return Answer(len(self.output) - begin, last, splits)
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

    def pause_end(self, limit: float = START_LIMIT) -> tuple[int, float, int]:
        """Waits for the module's next pause and for its end: (output size when
        it began, the time it ended, the module's wake-ups in it). A pause
        may be made of several timed waits; it ends where the module leaves
        the last of them before it writes again or waits for a key."""
        deadline = time.monotonic() + limit
        while not self.waiting(timed=True):
            self.read(0.0002)
            if time.monotonic() > deadline:
                raise MeasureError(f"{self.name}: no pause within {limit:g} s:\n{self.tail()}")
        self.drain_ready()
        began = len(self.output)
        module = self.module()
        # Asleep now: its going to sleep is counted; every further wake-up
        # that sleeps again adds one, and the wake-up that ends it one more.
        asleep = self.counters(module).voluntary
        left, woken, pausing = time.monotonic(), asleep, True
        while True:
            now_pausing = self.waiting(timed=True, pid=module)
            if pausing and not now_pausing:
                left, woken = time.monotonic(), self.counters(module).voluntary
            pausing = now_pausing
            if not pausing and (select.select([self.fd], [], [], 0)[0] or self.waits_for_key()):
                return began, left, woken - asleep + 1
            if time.monotonic() > deadline:
                raise MeasureError(f"{self.name}: the pause did not end within {limit:g} s")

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

    def counters(self, pid: int | None = None) -> Counters:
        pid = pid or self.module()
        io = fields_of(f"/proc/{pid}/io", ": ")
        status = fields_of(f"/proc/{pid}/status", ":\t")
        stat = Path(f"/proc/{pid}/stat").read_text()
        after_name = stat[stat.rindex(")") + 2:].split()
        voluntary = int(status["voluntary_ctxt_switches"])
        return Counters(
            writes=int(io["syscw"]), reads=int(io["syscr"]), read_bytes=int(io["rchar"]),
            ticks=int(after_name[11]) + int(after_name[12]),
            switches=voluntary + int(status["nonvoluntary_ctxt_switches"]),
            voluntary=voluntary, peak_kb=int(status["VmHWM"].split()[0]))

    def processor_us(self) -> float:
        """Processor time of every live process of the run since the exec, in
        microseconds."""
        total = -self.before_exec_ns
        for pid in self.processes():
            try:
                total += int(Path(f"/proc/{pid}/schedstat").read_text().split()[0])
            except OSError:
                pass
        return total / 1000

    def tail(self) -> str:
        return self.output[-400:].decode(errors="replace")

    def close(self) -> None:
        for pid in reversed(self.processes()):
            try:
                os.kill(pid, signal.SIGTERM)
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


class Screens:
    """Follows a run's output and gives each frame's information floor."""

    def __init__(self, terminal: Terminal):
        self.terminal = terminal
        self.emulator = Emulator()
        self.fed = 0
        self.shown: tuple | None = None  # None: nothing known yet

    def floor_up_to(self, size: int) -> int:
        """The floor of the frame made by the output up to `size` bytes."""
        before, pen, cursor = self.shown, self.emulator.pen(), self.emulator.cursor()
        if before is None:
            pen, cursor = None, None
        self.emulator.feed(bytes(self.terminal.output[self.fed:size]))
        self.fed = size
        if self.emulator.unknown:
            raise MeasureError(f"{self.terminal.name} wrote sequences the frame reader does not "
                               f"follow: {sorted(self.emulator.unknown)}")
        self.shown = self.emulator.screen()
        return information_floor(before, self.shown, pen, cursor)


@dataclass
class Program:
    name: str
    argv: list[str]
    cwd: Path
    environment: dict[str, str]
    kind: str = "peer"  # "launcher", "floor" or "peer"
    to_menu: bytes = b""  # keys from the first frame to the menu
    menu_mark: bytes | None = None  # on the screen once the menu is complete
    via_sibling: bool = False  # the menu's Enter goes to a demo sibling and back
    results: dict[str, list[float]] = field(default_factory=dict)

    def record(self, metric: str, value: float) -> None:
        self.results.setdefault(metric, []).append(value)


def measure(program: Program) -> None:
    terminal = Terminal(program.argv, program.cwd, program.environment)
    try:
        if program.kind == "floor":
            measure_floor(program, terminal)
            return
        screens = Screens(terminal)
        measure_first_frame(program, terminal, screens)
        if program.to_menu:
            measure_to_menu(program, terminal, screens)
        measure_move(program, terminal, screens)
        measure_idle(program, terminal)
        if program.via_sibling:
            measure_hand_over(program, terminal, screens)
            measure_way_back(program, terminal, screens)
            record_memory(program, terminal, "launcher after the way back")
    finally:
        terminal.close()


def measure_first_frame(program: Program, terminal: Terminal, screens: Screens) -> None:
    frame = terminal.settle()
    if frame.size == 0:
        raise MeasureError(f"{program.name} drew nothing")
    program.record("exec -> first frame ms", (frame.last - terminal.started) * 1000)
    program.record("processor time to first frame µs", terminal.processor_us())
    program.record("first frame bytes", frame.size)
    # The first frame may come from the first process before it leaves a
    # keeper behind: every process of the run counts.
    written = sum(terminal.counters(pid).writes for pid in terminal.processes())
    program.record("first frame writes", written - terminal.writes_before_exec)
    if program.kind == "launcher":
        program.record("first frame bytes: floor", screens.floor_up_to(frame.size))
        record_memory(program, terminal, "first frame")


def measure_to_menu(program: Program, terminal: Terminal, screens: Screens) -> None:
    """The title picture, shown before the first pause, and the credits, shown
    before the second, then the menu."""
    begin = len(terminal.output)
    answer, _, _ = terminal.press(program.to_menu, program.menu_mark)
    if len(answer.splits) != 2:
        raise MeasureError(f"{program.name}: {len(answer.splits)} pauses on the way to the menu")
    title, credits = (begin + split for split in answer.splits)
    floor = screens.floor_up_to(title) + screens.floor_up_to(credits)
    program.record("title + credits bytes", credits - begin)
    program.record("title + credits bytes: floor", floor)
    program.record("menu bytes", answer.size - answer.splits[1])
    program.record("menu bytes: floor", screens.floor_up_to(len(terminal.output)))


def measure_move(program: Program, terminal: Terminal, screens: Screens) -> None:
    move, sent, before = terminal.press(terminal.down_key())
    if move.size == 0:
        raise MeasureError(f"{program.name} did not answer the Down key")
    program.record("highlight move bytes", move.size)
    if program.kind == "launcher":
        program.record("highlight move bytes: floor", screens.floor_up_to(len(terminal.output)))
    program.record("highlight move writes", terminal.counters().writes - before.writes)
    program.record("highlight move ms (key -> last byte)", (move.last - sent) * 1000)


def measure_idle(program: Program, terminal: Terminal) -> None:
    before = terminal.counters()
    terminal.drain(IDLE_SECONDS)
    after = terminal.counters()
    program.record("idle 3 s in the menu: CPU ticks", after.ticks - before.ticks)
    program.record("idle 3 s in the menu: context switches", after.switches - before.switches)
    program.record("idle 3 s in the menu: read calls", after.reads - before.reads)
    if program.kind == "launcher":
        record_memory(program, terminal, "launcher")
    else:
        program.record("peak RSS kB: launcher", after.peak_kb)


def measure_hand_over(program: Program, terminal: Terminal, screens: Screens) -> None:
    """Enter on the highlighted sibling: the box goes, the 1 s pause, the
    hand-over, the sibling's first frame."""
    terminal.send(b"\r")
    began, ended, wakeups = terminal.pause_end()
    frame = terminal.settle(mark=SIBLING_INPUT)
    screens.floor_up_to(began)  # the box taken away before the pause
    program.record("wake-ups during the 1 s pause", wakeups)
    program.record("pause end -> sibling's first frame ms", (frame.last - ended) * 1000)
    program.record("a sibling's first frame bytes", len(terminal.output) - began)
    program.record("a sibling's first frame bytes: floor",
                   screens.floor_up_to(len(terminal.output)))
    record_memory(program, terminal, "sibling")


def measure_way_back(program: Program, terminal: Terminal, screens: Screens) -> None:
    """In the sibling, Enter keeps the text and a key chains back: that key
    -> the launcher's menu complete."""
    terminal.press(b"\r", SIBLING_LEAVE)
    screens.floor_up_to(len(terminal.output))
    back, sent, _ = terminal.press(b" ", program.menu_mark)
    program.record("the way back: sibling key -> menu ms", (back.last - sent) * 1000)
    program.record("the way back: frame bytes", back.size)
    program.record("the way back: frame bytes: floor", screens.floor_up_to(len(terminal.output)))


def record_memory(program: Program, terminal: Terminal, what: str) -> None:
    """Peak resident memory: of the module as `what`, and of a keeper (every
    other process of the run) when there is one."""
    processes = terminal.processes()
    # At the first frame the module may still be the first process, with
    # its keeper's child only just split off.
    module = processes if what == "first frame" else processes[-1:]
    program.record(f"peak RSS kB: {what}", max(terminal.counters(pid).peak_kb for pid in module))
    if len(processes) > 1 and what == "launcher":
        keeper = max(terminal.counters(pid).peak_kb for pid in processes[:-1])
        program.record("peak RSS kB: keeper", keeper)


def measure_floor(program: Program, terminal: Terminal) -> None:
    """The floor programs: the first frame, then after a pause one execve to
    the sibling's frame."""
    frame = terminal.settle()
    program.record("exec -> first frame ms", (frame.last - terminal.started) * 1000)
    program.record("processor time to first frame µs", terminal.processor_us())
    peak = terminal.counters().peak_kb
    for what in ("first frame", "launcher", "sibling", "launcher after the way back", "keeper"):
        program.record(f"peak RSS kB: {what}", peak)
    terminal.send(b"\r")  # its terminal reads whole lines
    _, ended, wakeups = terminal.pause_end()
    frame = terminal.settle()
    program.record("wake-ups during the 1 s pause", wakeups)
    program.record("pause end -> sibling's first frame ms", (frame.last - ended) * 1000)


STARTER = ""  # the starter program, built before the first run

STARTER_SOURCE = r"""
/* Reports on descriptor argv[1] its processor time and the monotonic time,
   in nanoseconds, and its write calls, then makes one execv of argv[2] with
   the rest. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long long nanos(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* The write calls made so far, and the one of the report. */
static long long writes(void) {
  char text[1024] = {0};
  FILE *io = fopen("/proc/self/io", "r");
  long long count = 0;
  if (io && fread(text, 1, sizeof text - 1, io) > 0) {
    const char *found = strstr(text, "syscw: ");
    if (found) count = atoll(found + 7);
  }
  if (io) fclose(io);
  return count + 1;
}

int main(int argc, char **argv) {
  if (argc < 3) return 127;
  int report = atoi(argv[1]);
  long long written = writes();
  long long processor = nanos(CLOCK_PROCESS_CPUTIME_ID);
  dprintf(report, "%lld %lld %lld\n", processor, nanos(CLOCK_MONOTONIC), written);
  close(report);
  execv(argv[2], argv + 2);
  return 127;
}
"""

FLOOR_SOURCE = r"""
/* A floor: writes one frame in one write and waits for a key. Given an
   argument, it then sleeps and makes one execve of itself with the
   second frame. */
#include <time.h>
#include <unistd.h>

static const unsigned char first[] = {%(first)s};
static const unsigned char second[] = {%(second)s};

int main(int argc, char **argv) {
  char key;
  if (argc > 1 && argv[1][0] == '2') {
    write(1, second, sizeof second);
    read(0, &key, 1);
    return 0;
  }
  write(1, first, sizeof first);
  read(0, &key, 1);
  struct timespec pause = {0, %(pause)d};
  nanosleep(&pause, 0);
  char *next[] = {argv[0], "2", 0};
  execv("/proc/self/exe", next);
  return 1;
}
"""


def build_static(name: str, source_text: str, scratch: Path) -> Path:
    """A static C program built from `source_text`."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        raise MeasureError("no C compiler for the floor programs")
    source = scratch / f"{name}.c"
    source.write_text(source_text)
    program = scratch / name
    done = subprocess.run([compiler, "-O2", "-static", "-o", str(program), str(source)],
                          capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise MeasureError(f"{name} did not build:\n{done.stderr}")
    return program


def build_floor(frames: tuple[bytes, bytes], scratch: Path) -> Path:
    """The floor program for the two recorded frames."""
    return build_static("floor", FLOOR_SOURCE % {"first": ",".join(map(str, frames[0])),
                                                 "second": ",".join(map(str, frames[1])),
                                                 "pause": FLOOR_PAUSE_NS}, scratch)


def record_frames(launcher: Program) -> tuple[bytes, bytes]:
    """One run of the launcher: its first frame and, with the demo, a
    sibling's first frame (else the first frame again)."""
    terminal = Terminal(launcher.argv, launcher.cwd, launcher.environment)
    try:
        first = bytes(terminal.output[:terminal.settle().size])
        second = first
        if launcher.via_sibling:
            terminal.press(launcher.to_menu, launcher.menu_mark)
            terminal.send(b"\r")
            began, _, _ = terminal.pause_end()
            terminal.settle(mark=SIBLING_INPUT)
            second = bytes(terminal.output[began:])
        return first, second
    finally:
        terminal.close()


CHAIN_FIGURES = {
    "bytes the hand-overs write":
        (re.compile(r"bytes written by the further hand-overs:\s+(-?\d+)"), 1),
}


def measure_chain(program: Program, chain_bench: Path) -> None:
    """The bytes that 200 hand-overs write, from chain_bench."""
    done = subprocess.run([str(chain_bench)], capture_output=True, text=True, timeout=120,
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
                launcher_environment, kind="launcher", to_menu=b" ", menu_mark=LAUNCHER_MENU,
                via_sibling=has_demo),
        Program("dialog", ["dialog", "--menu", "ZEMPRAL", "12", "60", "4", *menu], scratch,
                ENVIRONMENT),
        Program("whiptail", ["whiptail", "--menu", "ZEMPRAL", "12", "60", "4", *menu], scratch,
                ENVIRONMENT),
    ]


# The figures in table order: (metric, where its floor comes from, goal).
# A floor is the floor program's figure ("program"), the computed frame
# floor (the metric's ": floor" figure), or a fixed number.
FRAME_GOAL = ("≤ 1.05 × floor", lambda ratio: ratio <= 1.05)
FIGURES = [
    ("exec -> first frame ms", "program", ("≤ 1.3 × floor", lambda ratio: ratio <= 1.3)),
    ("processor time to first frame µs", "program", ("≤ 1.3 × floor", lambda ratio: ratio <= 1.3)),
    ("first frame bytes", "computed", FRAME_GOAL),
    ("first frame writes", 1, ("1", lambda ratio: ratio == 1)),
    ("title + credits bytes", "computed", FRAME_GOAL),
    ("menu bytes", "computed", FRAME_GOAL),
    ("highlight move bytes", "computed", None),
    ("highlight move writes", 1, ("1", lambda ratio: ratio == 1)),
    ("highlight move ms (key -> last byte)", None, None),
    ("idle 3 s in the menu: CPU ticks", 0, None),
    ("idle 3 s in the menu: context switches", 0, ("0", None)),
    ("idle 3 s in the menu: read calls", 0, None),
    ("wake-ups during the 1 s pause", "program", ("1", lambda ratio: ratio <= 1)),
    ("pause end -> sibling's first frame ms", "program", ("≤ 2 × floor", lambda ratio: ratio <= 2)),
    ("a sibling's first frame bytes", "computed", FRAME_GOAL),
    ("the way back: sibling key -> menu ms", None, None),
    ("the way back: frame bytes", "computed", FRAME_GOAL),
    ("peak RSS kB: first frame", "program", ("≤ 2 × floor", lambda ratio: ratio <= 2)),
    ("peak RSS kB: launcher", "program", ("≤ 2 × floor", lambda ratio: ratio <= 2)),
    ("peak RSS kB: keeper", "program", ("≤ 2 × floor", lambda ratio: ratio <= 2)),
    ("peak RSS kB: sibling", "program", ("≤ 2 × floor", lambda ratio: ratio <= 2)),
    ("peak RSS kB: launcher after the way back", "program",
     ("≤ 2 × floor", lambda ratio: ratio <= 2)),
    ("bytes the hand-overs write", 0, ("0", None)),
]


def median(program: Program, metric: str) -> float | None:
    values = program.results.get(metric)
    return statistics.median(values) if values else None


def shown(value: float | None) -> str:
    if value is None:
        return "–"
    return str(int(value)) if float(value).is_integer() else f"{value:.2f}"


def ratio_text(mine: float | None, other: float | None) -> str:
    if mine is None or other is None:
        return "–"
    if other == 0:
        return "equal (0)" if mine == 0 else "– (0)"
    return f"{mine / other:.2f} ×"


def goal_text(goal, mine: float | None, floor: float | None) -> str:
    if goal is None or mine is None:
        return ""
    text, test = goal
    if test is None:
        met = mine == 0
    elif floor is None or floor == 0:
        met = mine == floor
    else:
        met = test(mine / floor)
    return f"{text}: {'met' if met else 'missed'}"


def table(all_programs: list[Program], rounds: int) -> str:
    launcher, floor_program = all_programs[0], all_programs[1]
    peers = all_programs[2:]
    names = " | ".join(peer.name for peer in peers)
    rounds_text = "1 round" if rounds == 1 else f"{rounds} rounds"
    lines = [f"| median of {rounds_text} | zempral | floor | zempral / floor | goal | {names} "
             f"| zempral / better peer |",
             "|---" * (len(peers) + 6) + "|"]
    for metric, source, goal in FIGURES:
        mine = median(launcher, metric)
        if mine is None:
            continue
        if source == "program":
            floor = median(floor_program, metric)
        elif source == "computed":
            floor = median(launcher, metric + ": floor")
        else:
            floor = source
        peer_values = [median(peer, metric) for peer in peers]
        present = [value for value in peer_values if value is not None]
        better = min(present) if present else None
        cells = " | ".join(shown(value) for value in peer_values)
        lines.append(f"| {metric} | {shown(mine)} | {shown(floor)} | {ratio_text(mine, floor)} | "
                     f"{goal_text(goal, mine, floor)} | {cells} | {ratio_text(mine, better)} |")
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
    text = cache.read_text() if cache.exists() else ""
    found = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", text, re.M)
    kind = found.group(1) if found and found.group(1) else "default"
    static = re.search(r"^ZEMPRAL_STATIC:\w+=(ON|TRUE|1)$", text, re.M)
    return kind + (", static" if static else "")


def made_with(arguments: argparse.Namespace, build: Path, root: Path) -> str:
    shown_build = os.path.relpath(build, root) if build.is_relative_to(root) else build.name
    command = f"bench/compare/run.sh --build {shown_build} --rounds {arguments.rounds}"
    return (f"Made with `{command}` ({build_type(build)} build; {processor()}, "
            f"{os.cpu_count()} cores; dialog {version_of('dialog')}, "
            f"{version_of('whiptail')}). The floor is a static C program that writes the "
            f"launcher's first frame in one write, then after a pause makes one execve to a "
            f"sibling's first frame; the frames' byte floors are computed from the screens.")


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
    with tempfile.TemporaryDirectory(prefix="zempral-bench-") as scratch_name:
        scratch = Path(scratch_name)
        all_programs = programs(build, scratch)
        try:
            global STARTER
            STARTER = str(build_static("starter", STARTER_SOURCE, scratch))
            floor = build_floor(record_frames(all_programs[0]), scratch)
            all_programs.insert(1, Program("floor", [str(floor)], scratch, ENVIRONMENT,
                                           kind="floor"))
            run_rounds(all_programs, arguments.rounds)
            chain_bench = build / "bench" / "chain_bench"
            if os.access(chain_bench, os.X_OK):
                measure_chain(all_programs[0], chain_bench)
            else:
                print(f"{chain_bench} has not been built: no hand-over bytes", file=sys.stderr)
        except MeasureError as error:
            print(f"benchmark stopped: {error}", file=sys.stderr)
            return 1
    print(table(all_programs, arguments.rounds))
    print()
    print(made_with(arguments, build, root))
    return 0


if __name__ == "__main__":
    sys.exit(main())
