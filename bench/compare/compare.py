#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The launcher next to its floors and next to dialog and whiptail.

Every run starts one program on a fresh 80 x 25 pseudo-terminal; the rounds
alternate between the programs, in a rotating order. A screen counts as
complete when the program has read the keys sent to it, has put every byte
of its answer on the terminal and sits in a read, poll or select without a
time limit: it waits for the next key. No quiet period is needed, so a
figure ends at the program's last byte, not at a timeout.

The floors are measured in the same rounds. Before the first round one run
of the launcher records its first frame and a sibling's first frame; from
them a static C program is built that writes the launcher's first frame in
one write and waits for a key (the floor of a start), then sleeps and makes
one plain execve of itself with the sibling's frame (the floor of a
hand-over). The frames' byte floors are computed from the screens
themselves (frames.py): the glyphs' UTF-8 bytes plus the fewest colour
changes, cursor moves and erases that draw them over what was there, with
the erases the terminal database gives the TERM (back-colour erase, erase
characters).

Measured in every run, and where named on each TERM and module size:

- exec -> first complete frame: from the program's exec (a small starter
  reports the time just before it) to the frame's last byte read here;
- processor time at the first frame's write: a start of its own whose
  terminal holds its output back (flow control), so that the program's
  first write waits in the kernel; the processor time of every process of
  the run is read from the kernel's accounting (/proc/PID/schedstat) at
  that moment. The launcher and the floor write their first frame in that
  one write; the peers write theirs in many and then only wait, so theirs
  is read when they first wait for a key;
- every frame of the launcher (the notice, the title picture and the
  credits, the menu, one highlight move, a sibling's first frame, the way
  back to the menu), each beside its information floor, on each TERM;
- the 1 s pause before a hand-over: the launcher's wake-ups in it
  (voluntary context switches), and from its end to the sibling's frame
  written: the end of the pause's last timed wait and the sibling's last
  write of its frame as the kernel stamps them (perf's system-call
  tracepoints on the monotonic clock; where perf cannot trace, the pause's
  end is found by looking at the program, and the output says so);
- 3 s waiting for a key in the menu: CPU ticks, context switches and read
  calls;
- the memory of every process of the run (the launcher at its first frame,
  the keeper it leaves, the launcher in the menu, the sibling, the launcher
  after the way back): peak RSS, RSS, PSS and the shared memory pages it
  maps (RssShmem: the running module's image in its memory file), and the
  system's shared memory (Shmem) added while the sibling runs;
- the way there and back with modules of the demo's own size and of the
  sizes asked for (their programs padded at the end and packed again);
- the peers' figures for the screens they can draw: their message box of
  the notice's text beside the launcher's first frame, their menu with four
  entries for the highlight move and the idle wait.

From chain_bench: the bytes the hand-overs write to the terminal (0).

Prints Markdown tables (the figures beside the floors and the peers, the
frames by TERM, the module sizes, the memory by process), then the command
that made them.
"""

from __future__ import annotations

import argparse
import fcntl
import os
import platform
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
from functools import lru_cache
from pathlib import Path

from frames import Emulator, Erases, information_floor

ROWS, COLUMNS = 25, 80
START_LIMIT = 10.0  # seconds a program may take to reach a complete screen
SETTLE_POLL = 0.002  # seconds between two looks at a program that is still busy
IDLE_SECONDS = 3.0
PERF_START = 0.3  # seconds perf takes to attach to a process
TRACE_SLACK = 0.001  # seconds a write's trace may come after its bytes were read
FLOOR_PAUSE_NS = 300_000_000  # the floor's pause before its execve
ENTRIES = ["Spielercharakter Datenverwaltung", "Hilfe Während der Spielzeit",
           "Shareware-Meldung & Auskunft", "QUITT - Zurück zu MS-DOS Ebene"]
ENVIRONMENT = {"PATH": "/usr/bin:/bin", "HOME": os.environ.get("HOME", "/"),
               "TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
DEFAULT_TERMS = ["xterm-256color", "linux", "vt100", "vt220", "screen"]
DEFAULT_SIZES = [10, 100]  # MB, beside the demo's own modules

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

# System calls that write, by machine: write and writev.
WRITES = {"x86_64": {1, 20}, "aarch64": {64, 66}}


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

    def __init__(self, argv: list[str], cwd: Path, environment: dict[str, str],
                 held: bool = False):
        self.name = Path(argv[0]).name
        self.waits = WAITS.get(platform.machine())
        self.writes_calls = WRITES.get(platform.machine())
        if self.waits is None or self.writes_calls is None:
            raise MeasureError(f"no table of system calls for {platform.machine()}")
        path = shutil.which(argv[0], path=environment.get("PATH")) or argv[0]
        # The slave side stays open here, so that its output can be held
        # back (`held`): the program's first write then waits in the kernel.
        fd, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        if held:
            termios.tcflow(self.slave, termios.TCOOFF)
        # The program starts through STARTER, which reports the time and its
        # processor time just before its exec of the program: what the forked
        # copy of this script costs is no part of the program's start.
        report, tell = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for target in range(3):
                    os.dup2(self.slave, target)
                os.close(fd)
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

    def writing(self) -> int | None:
        """The process of the run that sits in a write call, if any."""
        for pid in self.processes():
            fields = self.syscall(pid)
            if fields and fields[0].isdigit() and int(fields[0]) in self.writes_calls:
                return pid
        return None

    def release_output(self) -> None:
        termios.tcflow(self.slave, termios.TCOON)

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
        os.close(self.slave)

    def ended(self) -> bool:
        try:
            done, _ = os.waitpid(self.pid, os.WNOHANG)
        except ChildProcessError:
            return True
        return done != 0


class Screens:
    """Follows a run's output and gives each frame's information floor."""

    def __init__(self, terminal: Terminal, erases: Erases):
        self.terminal = terminal
        self.erases = erases
        self.emulator = Emulator(erases)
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
        # The frame leaves the cursor where a screen reader is to look: the
        # move there belongs to the floor.
        return information_floor(before, self.shown, pen, cursor, self.erases,
                                 self.emulator.cursor())


@lru_cache(maxsize=None)
def erases_of(term: str) -> Erases:
    """What the terminal database says the terminal's erases do; xterm's,
    as the launcher takes them, for a terminal it does not know."""
    done = subprocess.run(["infocmp", "-1", term], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        return Erases()
    names = {re.split(r"[=#@]", line.strip().rstrip(","))[0] for line in done.stdout.splitlines()}
    return Erases(back_colour="bce" in names, characters="ech" in names)


class KernelTimes:
    """The kernel's timestamps, on the monotonic clock, of one process's
    wait calls and writes while it runs (perf's system-call tracepoints), so
    that a pause's end and a frame's last write are not found by looking."""

    EVENTS = ["syscalls:sys_enter_poll", "syscalls:sys_exit_poll",
              "syscalls:sys_exit_clock_nanosleep", "syscalls:sys_exit_write"]
    usable: bool | None = None  # found out on first use

    def __init__(self, pid: int, scratch: Path):
        self.file = scratch / f"times-{pid}.data"
        self.process = subprocess.Popen(
            ["perf", "record", "-q", "-k", "CLOCK_MONOTONIC", "-p", str(pid), "-o", str(self.file),
             "-e", ",".join(self.EVENTS)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(PERF_START)
        self.events: list[tuple[float, str, str]] = []

    @classmethod
    def available(cls, scratch: Path) -> bool:
        if cls.usable is None:
            done = subprocess.run(["perf", "record", "-q", "-o", str(scratch / "probe.data"), "-e",
                                   cls.EVENTS[0], "--", "true"], capture_output=True, check=False) \
                if shutil.which("perf") else None
            cls.usable = done is not None and done.returncode == 0
        return cls.usable

    def stop(self) -> None:
        self.process.send_signal(signal.SIGINT)
        self.process.wait(timeout=30)
        done = subprocess.run(["perf", "script", "--ns", "-i", str(self.file), "-F",
                               "time,event,trace"], capture_output=True, text=True, check=False)
        for line in done.stdout.splitlines():
            found = re.match(r"\s*(\d+\.\d+):\s+(\S+):\s*(.*)$", line)
            if found:
                self.events.append((float(found.group(1)), found.group(2), found.group(3)))

    def pause_end(self, before: float) -> float:
        """The end of the last timed wait before `before`: a poll with a time
        limit that ran out, or a sleep."""
        limit, end = None, None
        for at, event, trace in self.events:
            if at >= before:
                break
            if event.endswith("sys_enter_poll"):
                found = re.search(r"timeout_msecs: (0x[0-9a-f]+)", trace)
                limit = int(found.group(1), 16) if found else None
            elif event.endswith("sys_exit_poll"):
                if limit not in (None, 0, 0xFFFFFFFF) and int(trace.split()[-1], 16) == 0:
                    end = at
            elif event.endswith("sys_exit_clock_nanosleep"):
                end = at
        if end is None:
            raise MeasureError("the kernel's trace shows no end of the pause")
        return end

    def last_write(self, after: float, before: float) -> float:
        writes = [at for at, event, _ in self.events
                  if event.endswith("sys_exit_write") and after < at < before + TRACE_SLACK]
        if not writes:
            raise MeasureError("the kernel's trace shows no write of the frame")
        return writes[-1]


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
    full: bool = True  # every figure; else the frames, the hand-over and the memory
    screen: str = "menu"  # what a peer draws: "menu" or "notice"
    results: dict[str, list[float]] = field(default_factory=dict)

    @property
    def term(self) -> str:
        return self.environment["TERM"]

    def record(self, metric: str, value: float) -> None:
        self.results.setdefault(metric, []).append(value)


SCRATCH = Path()  # the benchmark's scratch folder, made in main


def measure(program: Program) -> None:
    if program.kind == "floor" or (program.kind == "launcher" and program.full):
        measure_processor(program)
    # Everything that takes time here comes before the start, so that no
    # byte of the first frame waits to be read.
    erases = erases_of(program.term)
    baseline = shared_memory_kb()
    terminal = Terminal(program.argv, program.cwd, program.environment)
    try:
        if program.kind == "floor":
            measure_floor(program, terminal)
            return
        screens = Screens(terminal, erases)
        measure_first_frame(program, terminal, screens)
        if program.screen == "notice" and program.kind == "peer":
            return
        if program.to_menu:
            measure_to_menu(program, terminal, screens)
        measure_move(program, terminal, screens)
        if program.full:
            measure_idle(program, terminal)
        elif program.kind == "launcher":
            record_memory(program, terminal, "launcher")
        if program.via_sibling:
            measure_hand_over(program, terminal, screens, baseline)
            measure_way_back(program, terminal, screens)
            record_memory(program, terminal, "launcher after the way back")
    finally:
        terminal.close()


def measure_processor(program: Program) -> None:
    """A start whose output is held back: its first write waits in the
    kernel, and the processor time of every process of the run is read
    then, at the frame's write (the launcher writes its first frame in one
    write and splits off its keeper only after it)."""
    terminal = Terminal(program.argv, program.cwd, program.environment, held=True)
    try:
        deadline = time.monotonic() + START_LIMIT
        while terminal.writing() is None:
            if time.monotonic() > deadline:
                raise MeasureError(f"{program.name}: no write within {START_LIMIT:g} s")
            time.sleep(SETTLE_POLL)
        program.record("processor time at the first frame's write µs", terminal.processor_us())
        terminal.release_output()
    finally:
        terminal.close()


def measure_first_frame(program: Program, terminal: Terminal, screens: Screens) -> None:
    frame = terminal.settle()
    if frame.size == 0:
        raise MeasureError(f"{program.name} drew nothing")
    program.record("exec -> first frame ms", (frame.last - terminal.started) * 1000)
    if program.kind == "peer":
        # A peer draws its frame in many writes and then only waits: its
        # processor time when it first waits for a key is that of its frame.
        program.record("processor time at the first frame's write µs", terminal.processor_us())
    program.record("first frame bytes", frame.size)
    # The first frame may come from the first process before it leaves a
    # keeper behind: every process of the run counts.
    written = sum(terminal.counters(pid).writes for pid in terminal.processes())
    program.record("first frame writes", written - terminal.writes_before_exec)
    if program.kind == "launcher":
        program.record("first frame bytes: floor", screens.floor_up_to(frame.size))
        record_memory(program, terminal, "first frame")
    else:
        record_memory(program, terminal, "launcher")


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


def timed_hand_over(terminal: Terminal, mark: bytes | None) -> tuple[int, float, int]:
    """Enter, the 1 s pause and the next module's first frame: (output size
    when the pause began, pause end -> frame's last write in ms, wake-ups in
    the pause), from the kernel's timestamps where perf can take them."""
    module = terminal.module()
    times = KernelTimes(module, SCRATCH) if KernelTimes.available(SCRATCH) else None
    terminal.send(b"\r")
    began, polled_end, wakeups = terminal.pause_end()
    frame = terminal.settle(mark=mark)
    if times is None:
        return began, (frame.last - polled_end) * 1000, wakeups
    times.stop()
    ended = times.pause_end(frame.last)
    return began, (times.last_write(ended, frame.last) - ended) * 1000, wakeups


def measure_hand_over(program: Program, terminal: Terminal, screens: Screens,
                      baseline: int) -> None:
    """Enter on the highlighted sibling: the box goes, the 1 s pause, the
    hand-over, the sibling's first frame."""
    began, took, wakeups = timed_hand_over(terminal, SIBLING_INPUT)
    screens.floor_up_to(began)  # the box taken away before the pause
    program.record("wake-ups during the 1 s pause", wakeups)
    program.record("pause end -> sibling's first frame ms", took)
    program.record("a sibling's first frame bytes", len(terminal.output) - began)
    program.record("a sibling's first frame bytes: floor",
                   screens.floor_up_to(len(terminal.output)))
    record_memory(program, terminal, "sibling")
    program.record("system shared memory while the sibling runs, added kB",
                   shared_memory_kb() - baseline)


def measure_way_back(program: Program, terminal: Terminal, screens: Screens) -> None:
    """In the sibling, Enter keeps the text and a key chains back: that key
    -> the launcher's menu complete."""
    terminal.press(b"\r", SIBLING_LEAVE)
    screens.floor_up_to(len(terminal.output))
    back, sent, _ = terminal.press(b" ", program.menu_mark)
    program.record("the way back: sibling key -> menu ms", (back.last - sent) * 1000)
    program.record("the way back: frame bytes", back.size)
    program.record("the way back: frame bytes: floor", screens.floor_up_to(len(terminal.output)))


def memory_of(pid: int) -> dict[str, int]:
    """Peak RSS, RSS, PSS and the shared memory (shmem) pages mapped, in kB."""
    status = fields_of(f"/proc/{pid}/status", ":\t")
    rollup = fields_of(f"/proc/{pid}/smaps_rollup", ":")
    kb = lambda text: int(text.split()[0])  # noqa: E731
    return {"peak RSS": kb(status["VmHWM"]), "RSS": kb(status["VmRSS"]), "PSS": kb(rollup["Pss"]),
            "shmem": kb(status["RssShmem"])}


MEMORY_KINDS = ("peak RSS", "RSS", "PSS", "shmem")


def record_memory(program: Program, terminal: Terminal, what: str) -> None:
    """The memory of the module as `what`, and of a keeper (every other
    process of the run) when there is one."""
    processes = terminal.processes()
    # At the first frame the module may still be the first process, with
    # its keeper's child only just split off.
    module = processes if what == "first frame" else processes[-1:]
    for kind in MEMORY_KINDS:
        program.record(f"{kind} kB: {what}", max(memory_of(pid)[kind] for pid in module))
    if len(processes) > 1 and what == "launcher":
        for kind in MEMORY_KINDS:
            program.record(f"{kind} kB: keeper", max(memory_of(pid)[kind] for pid in processes[:-1]))


def shared_memory_kb() -> int:
    return int(fields_of("/proc/meminfo", ":")["Shmem"].split()[0])


def measure_floor(program: Program, terminal: Terminal) -> None:
    """The floor programs: the first frame, then after a pause one execve to
    the sibling's frame."""
    frame = terminal.settle()
    program.record("exec -> first frame ms", (frame.last - terminal.started) * 1000)
    for what in ("first frame", "launcher", "sibling", "launcher after the way back", "keeper"):
        for kind, value in memory_of(terminal.module()).items():
            program.record(f"{kind} kB: {what}", value)
    _, took, wakeups = timed_hand_over(terminal, None)
    program.record("wake-ups during the 1 s pause", wakeups)
    program.record("pause end -> sibling's first frame ms", took)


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


def notice_text(first_frame: bytes) -> str:
    """The text inside the launcher's notice box, row by row, for the peers'
    message boxes."""
    emulator = Emulator()
    emulator.feed(first_frame)
    rows = ["".join(cell[0] if cell else " " for cell in row) for row in emulator.screen()]
    inner = [row.strip().strip("║╔╗╚╝═").rstrip() for row in rows]
    while inner and not inner[0].strip():
        inner.pop(0)
    while inner and not inner[-1].strip():
        inner.pop()
    return "\n".join(inner)


# The modules the way there and the way back take: the sibling the menu's
# second entry hands over to, and the launcher's own module it hands back to.
SIZED_MODULES = [("qx_sibling.stripped", "QX.LMD", []),
                 ("korbu_sibling.stripped", "KORBU.EXE", ["--exe-layout"]),
                 ("zempral.stripped", "ZEMPRAL.LMD", [])]


def sized_demo(build: Path, scratch: Path, megabytes: int) -> Path:
    """A copy of the demo folder whose modules are `megabytes` large: each
    program padded at its end (nothing of which is loaded) and packed again."""
    demo = build / "demo"
    folder = scratch / f"demo-{megabytes}MB"
    folder.mkdir()
    for name in ("VARNOKI.BAT", "command.sh"):
        shutil.copy2(demo / name, folder / name)
    tool = build / "tools" / "zempral-module"
    for image, module, layout in SIZED_MODULES:
        padded = scratch / f"{megabytes}-{image}"
        code = (demo / image).read_bytes()
        padded.write_bytes(code + bytes(max(0, megabytes * 1024 * 1024 - len(code))))
        padded.chmod(0o755)
        done = subprocess.run([str(tool), "pack", *layout, str(padded), str(folder / module)],
                              capture_output=True, text=True, check=False)
        if done.returncode != 0:
            raise MeasureError(f"could not pack {module} of {megabytes} MB:\n{done.stderr}")
    return folder


def module_megabytes(folder: Path) -> float:
    return (folder / "KORBU.EXE").stat().st_size / (1024 * 1024)


def programs(build: Path, scratch: Path, terms: list[str], sizes: list[int]) -> list[Program]:
    """The launcher on each TERM (the first with every figure) and with each
    module size, then the peers' menus on the first TERM."""
    demo = build / "demo"
    has_demo = (demo / "KORBU.EXE").exists() and (demo / "ZEMPRAL.LMD").exists()
    environment = {**ENVIRONMENT, "COMSPEC": str(demo / "command.sh")}

    def launcher(term: str, folder: Path, full: bool, name: str = "zempral") -> Program:
        return Program(name, [str(build / "zempral")], folder if has_demo else scratch,
                       {**environment, "TERM": term}, kind="launcher", to_menu=b" ",
                       menu_mark=LAUNCHER_MENU, via_sibling=has_demo, full=full)

    launchers = [launcher(term, demo, index == 0) for index, term in enumerate(terms)]
    if has_demo:
        launchers += [launcher(terms[0], sized_demo(build, scratch, size), False,
                               f"zempral, {size} MB modules") for size in sizes]
    menu = []
    for number, entry in enumerate(ENTRIES, 1):
        menu += [str(number), entry]
    peer_environment = {**ENVIRONMENT, "TERM": terms[0]}
    peers = [Program(peer, [peer, "--menu", "ZEMPRAL", "12", "60", "4", *menu], scratch,
                     peer_environment) for peer in ("dialog", "whiptail")]
    return launchers + peers


def notice_peers(scratch: Path, term: str, text: str) -> list[Program]:
    """The peers' message boxes of the launcher's notice text: their first
    frame beside the launcher's."""
    environment = {**ENVIRONMENT, "TERM": term}
    return [Program(f"{peer}, notice", [peer, *options, "--msgbox", text, str(ROWS), str(COLUMNS)],
                    scratch, environment, screen="notice")
            for peer, options in (("dialog", ["--no-collapse"]), ("whiptail", []))]


# The figures in table order: (metric, where its floor comes from, goal).
# A floor is the floor program's figure ("program"), the computed frame
# floor (the metric's ": floor" figure), or a fixed number.
FRAME_GOAL = ("≤ 1.05 × floor", lambda ratio: ratio <= 1.05)
MEMORY_GOAL = ("≤ 2 × floor", lambda ratio: ratio <= 2)
FIGURES = [
    ("exec -> first frame ms", "program", ("≤ 1.3 × floor", lambda ratio: ratio <= 1.3)),
    ("processor time at the first frame's write µs", "program",
     ("≤ 1.3 × floor", lambda ratio: ratio <= 1.3)),
    ("first frame bytes", "computed", FRAME_GOAL),
    ("first frame writes", 1, ("1", lambda ratio: ratio == 1)),
    ("title + credits bytes", "computed", FRAME_GOAL),
    ("menu bytes", "computed", FRAME_GOAL),
    ("highlight move bytes", "computed", FRAME_GOAL),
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
    ("peak RSS kB: first frame", "program", MEMORY_GOAL),
    ("peak RSS kB: launcher", "program", MEMORY_GOAL),
    ("peak RSS kB: keeper", "program", MEMORY_GOAL),
    ("peak RSS kB: sibling", "program", MEMORY_GOAL),
    ("peak RSS kB: launcher after the way back", "program", MEMORY_GOAL),
    ("bytes the hand-overs write", 0, ("0", None)),
]
# The peers' figures of their first frame come from their message box of
# the notice, the others from their menu.
NOTICE_FIGURES = {"exec -> first frame ms", "processor time at the first frame's write µs",
                  "first frame bytes", "first frame writes", "peak RSS kB: launcher"}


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


def rounds_text(rounds: int) -> str:
    return "1 round" if rounds == 1 else f"{rounds} rounds"


def main_table(launcher: Program, floor_program: Program, peers: list[tuple[Program, Program]],
               rounds: int) -> str:
    """The launcher on the first TERM beside its floor and the peers, each
    peer as (its menu, its message box of the notice)."""
    names = " | ".join(menu.name for menu, _ in peers)
    lines = [f"| median of {rounds_text(rounds)}, TERM={launcher.term} | zempral | floor | "
             f"zempral / floor | goal | {names} | zempral / better peer |",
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
        peer_values = [median(notice if metric in NOTICE_FIGURES else menu, metric)
                       for menu, notice in peers]
        present = [value for value in peer_values if value is not None]
        better = min(present) if present else None
        cells = " | ".join(shown(value) for value in peer_values)
        lines.append(f"| {metric} | {shown(mine)} | {shown(floor)} | {ratio_text(mine, floor)} | "
                     f"{goal_text(goal, mine, floor)} | {cells} | {ratio_text(mine, better)} |")
    return "\n".join(lines)


FRAMES = ["first frame", "title + credits", "menu", "highlight move", "a sibling's first frame",
          "the way back: frame"]


def frames_table(launchers: list[Program]) -> str:
    """Every frame's bytes beside its information floor, on each TERM."""
    terms = " | ".join(f"TERM={launcher.term}" for launcher in launchers)
    lines = [f"| bytes / floor | {terms} |", "|---" * (len(launchers) + 1) + "|"]
    for frame in FRAMES:
        cells = []
        for launcher in launchers:
            mine = median(launcher, f"{frame} bytes")
            floor = median(launcher, f"{frame} bytes: floor")
            cells.append("–" if mine is None else
                         f"{shown(mine)} / {shown(floor)} = {ratio_text(mine, floor)}")
        lines.append(f"| {frame} | {' | '.join(cells)} |")
    return "\n".join(lines)


SIZE_FIGURES = ["pause end -> sibling's first frame ms", "the way back: sibling key -> menu ms",
                "peak RSS kB: sibling", "PSS kB: sibling", "shmem kB: sibling",
                "system shared memory while the sibling runs, added kB",
                "peak RSS kB: launcher after the way back", "PSS kB: launcher after the way back",
                "shmem kB: launcher after the way back"]


def sizes_table(sized: list[tuple[float, Program]], rounds: int) -> str:
    """The way there and back with modules of each size."""
    heads = " | ".join(f"modules of {megabytes:.1f} MB" for megabytes, _ in sized)
    lines = [f"| median of {rounds_text(rounds)} | {heads} |", "|---" * (len(sized) + 1) + "|"]
    for metric in SIZE_FIGURES:
        cells = " | ".join(shown(median(program, metric)) for _, program in sized)
        lines.append(f"| {metric} | {cells} |")
    return "\n".join(lines)


ROLES = ["first frame", "keeper", "launcher", "sibling", "launcher after the way back"]


def memory_table(launcher: Program, others: list[Program]) -> str:
    """Peak RSS, RSS, PSS and mapped shared memory of each process of a run."""
    lines = ["| kB, median | " + " | ".join(MEMORY_KINDS) + " |",
             "|---" * (len(MEMORY_KINDS) + 1) + "|"]
    rows = [(f"zempral: {role}", launcher, role) for role in ROLES]
    rows += [(other.name, other, "launcher") for other in others]
    for label, program, role in rows:
        values = [median(program, f"{kind} kB: {role}") for kind in MEMORY_KINDS]
        if all(value is None for value in values):
            continue
        lines.append(f"| {label} | " + " | ".join(shown(value) for value in values) + " |")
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
    command = (f"bench/compare/run.sh --build {shown_build} --rounds {arguments.rounds} "
               f"--terms {','.join(arguments.terms)} "
               f"--sizes {','.join(map(str, arguments.sizes))}")
    timing = ("the kernel's timestamps (perf's system-call tracepoints)"
              if KernelTimes.usable else "looking at the program (perf was not usable)")
    return (f"Made with `{command}` ({build_type(build)} build; {processor()}, "
            f"{os.cpu_count()} cores; dialog {version_of('dialog')}, "
            f"{version_of('whiptail')}). The floor is a static C program that writes the "
            f"launcher's first frame in one write, then after a pause makes one execve to a "
            f"sibling's first frame; the frames' byte floors are computed from the screens with "
            f"the erases each TERM has. The pause's end and the sibling's frame are taken from "
            f"{timing}. The peers' first frame is their message box of the notice's text, "
            f"their other figures those of their menu.")


def run_rounds(all_programs: list[Program], rounds: int) -> None:
    for number in range(rounds):
        turn = number % len(all_programs)
        for program in all_programs[turn:] + all_programs[:turn]:
            measure(program)
        print(f"round {number + 1} of {rounds} done", file=sys.stderr)


def listed(kind):
    return lambda text: [kind(part) for part in text.split(",") if part]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=Path("build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--terms", type=listed(str), default=DEFAULT_TERMS)
    parser.add_argument("--sizes", type=listed(int), default=DEFAULT_SIZES,
                        help="module sizes in MB beside the demo's own, comma-separated")
    arguments = parser.parse_args()
    build = arguments.build.resolve()
    root = Path(__file__).resolve().parents[2]
    if not os.access(build / "zempral", os.X_OK):
        print(f"{build / 'zempral'} has not been built", file=sys.stderr)
        return 1
    if arguments.rounds < 1 or not arguments.terms:
        print("--rounds must be at least 1 and --terms name one at least", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="zempral-bench-") as scratch_name:
        global STARTER, SCRATCH
        SCRATCH = Path(scratch_name)
        all_programs = programs(build, SCRATCH, arguments.terms, arguments.sizes)
        launchers = [program for program in all_programs if program.kind == "launcher"]
        menus = [program for program in all_programs if program.kind == "peer"]
        try:
            STARTER = str(build_static("starter", STARTER_SOURCE, SCRATCH))
            frames = record_frames(launchers[0])
            floor = Program("floor", [str(build_floor(frames, SCRATCH))], SCRATCH,
                            {**ENVIRONMENT, "TERM": arguments.terms[0]}, kind="floor")
            notices = notice_peers(SCRATCH, arguments.terms[0], notice_text(frames[0]))
            run_rounds([*all_programs, floor, *notices], arguments.rounds)
            chain_bench = build / "bench" / "chain_bench"
            if os.access(chain_bench, os.X_OK):
                measure_chain(launchers[0], chain_bench)
            else:
                print(f"{chain_bench} has not been built: no hand-over bytes", file=sys.stderr)
        except MeasureError as error:
            print(f"benchmark stopped: {error}", file=sys.stderr)
            return 1
        by_term = launchers[:len(arguments.terms)]
        sized = [(module_megabytes(program.cwd), program) for program in
                 [launchers[0], *launchers[len(arguments.terms):]]]
        print(main_table(launchers[0], floor, list(zip(menus, notices)), arguments.rounds))
        print()
        print(frames_table(by_term))
        print()
        if len(sized) > 1:
            print(sizes_table(sized, arguments.rounds))
            print()
        print(memory_table(launchers[0], [floor, *menus, *notices]))
        print()
        print(made_with(arguments, build, root))
    return 0


if __name__ == "__main__":
    sys.exit(main())
