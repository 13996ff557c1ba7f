#!/usr/bin/env python3
"""The launcher side by side with dialog --menu and whiptail --menu.

Every program runs on a fresh 80 x 25 pseudo-terminal, in alternating rounds.
What is measured, per run:

- start -> first complete frame: from the fork to the last byte of the first
  burst of output after which the program waits for a key (for the launcher
  the notice screen); its bytes and write calls (/proc/PID/io syscw);
- one highlight move in the menu: the Down key's bytes, write calls and the
  latency from the key to the last byte of the answer;
- 3 s waiting for a key in the menu: CPU ticks (utime + stime), context
  switches (voluntary + involuntary) and read calls;
- peak resident memory (VmHWM);
- for the launcher alone, with the demo siblings: the hand-over back from a
  sibling (key -> the launcher's menu complete) and, under strace, the bytes
  written between the end of the pause before a hand-over and the exec.

Prints the medians and the ratio of the launcher to the better peer.
"""

from __future__ import annotations

import argparse
import fcntl
import os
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
QUIET = 0.3  # seconds of silence that end a burst of output
ENTRIES = ["Spielercharakter Datenverwaltung", "Hilfe Während der Spielzeit",
           "Shareware-Meldung & Auskunft", "QUITT - Zurück zu MS-DOS Ebene"]
ENVIRONMENT = {"PATH": "/usr/bin:/bin", "HOME": os.environ.get("HOME", "/"),
               "TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}


class Terminal:
    """A program on the slave side of a new pseudo-terminal."""

    def __init__(self, argv: list[str], cwd: Path, environment: dict[str, str]):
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

    def _read(self, timeout: float) -> tuple[bytes, float] | None:
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not ready:
            return None
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            chunk = b""
        now = time.monotonic()
        if not chunk:
            raise EOFError("the program closed its terminal")
        self.output += chunk
        self._answer_queries(chunk)
        return chunk, now

    def _answer_queries(self, chunk: bytes) -> None:
        if b"\x1b[6n" in chunk:  # cursor position report
            os.write(self.fd, b"\x1b[1;1R")
        if b"\x1b[c" in chunk or b"\x1b[0c" in chunk:  # device attributes
            os.write(self.fd, b"\x1b[?62;22c")

    def burst(self, limit: float = 10.0, first_within: float = 10.0) -> tuple[int, float]:
        """Reads until QUIET seconds pass without output: (bytes, time of the
        last byte). Waits up to `first_within` for the first byte."""
        got = self._read(first_within)
        if got is None:
            return 0, time.monotonic()
        count, last = len(got[0]), got[1]
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            got = self._read(QUIET)
            if got is None:
                break
            count, last = count + len(got[0]), got[1]
        return count, last

    def wait_for(self, pattern: bytes, timeout: float = 20.0) -> None:
        start = len(self.output)
        deadline = time.monotonic() + timeout
        while pattern not in self.output[max(0, start - len(pattern)):]:
            if time.monotonic() > deadline:
                raise TimeoutError(f"no {pattern!r} on the terminal")
            self._read(deadline - time.monotonic())

    def drain(self, seconds: float) -> None:
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self._read(deadline - time.monotonic())

    def send(self, keys: bytes) -> float:
        os.write(self.fd, keys)
        return time.monotonic()

    def down_key(self) -> bytes:
        # Programs that switch the cursor keys to application mode get SS3.
        application = self.output.rfind(b"\x1b[?1h") > self.output.rfind(b"\x1b[?1l")
        return b"\x1bOB" if application else b"\x1b[B"

    def counters(self) -> dict[str, int]:
        io = dict(line.split(": ") for line in Path(f"/proc/{self.pid}/io").read_text().split("\n")
                  if ": " in line)
        stat = Path(f"/proc/{self.pid}/stat").read_text()
        fields = stat[stat.rindex(")") + 2:].split()
        status = dict(line.split(":\t") for line in
                      Path(f"/proc/{self.pid}/status").read_text().split("\n") if ":\t" in line)
        return {
            "writes": int(io["syscw"]), "reads": int(io["syscr"]),
            "ticks": int(fields[11]) + int(fields[12]),
            "switches": int(status["voluntary_ctxt_switches"])
            + int(status["nonvoluntary_ctxt_switches"]),
            "peak_kb": int(status["VmHWM"].split()[0]),
        }

    def close(self) -> None:
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                self._read(0.05)
            except EOFError:
                break
            done, _ = os.waitpid(self.pid, os.WNOHANG)
            if done:
                break
        else:
            os.kill(self.pid, signal.SIGKILL)
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass
        os.close(self.fd)


@dataclass
class Program:
    name: str
    argv: list[str]
    cwd: Path
    environment: dict[str, str]
    to_menu: bytes | None = None  # keys from the first frame to the menu
    menu_mark: bytes | None = None  # output that says the menu is being drawn
    results: dict[str, list[float]] = field(default_factory=dict)

    def record(self, metric: str, value: float) -> None:
        self.results.setdefault(metric, []).append(value)


def measure(program: Program) -> None:
    terminal = Terminal(program.argv, program.cwd, program.environment)
    try:
        before = terminal.counters()
        size, last = terminal.burst()
        after = terminal.counters()
        program.record("first frame ms", (last - terminal.started) * 1000)
        program.record("first frame bytes", size)
        program.record("first frame writes", after["writes"] - before["writes"])
        if program.to_menu:
            terminal.send(program.to_menu)
            terminal.wait_for(program.menu_mark)
            terminal.burst()
        before = terminal.counters()
        sent = terminal.send(terminal.down_key())
        size, last = terminal.burst(first_within=5.0)
        after = terminal.counters()
        program.record("move bytes", size)
        program.record("move writes", after["writes"] - before["writes"])
        program.record("move latency ms", (last - sent) * 1000)
        before = terminal.counters()
        terminal.drain(3.0)
        after = terminal.counters()
        for metric in ("ticks", "switches", "reads"):
            program.record(f"idle 3 s {metric}", after[metric] - before[metric])
        program.record("peak RSS kB", after["peak_kb"])
    finally:
        terminal.close()


def measure_round_trip(program: Program, demo: Path) -> None:
    """Launcher -> first sibling -> launcher, in the demo folder."""
    terminal = Terminal(program.argv, demo, program.environment)
    try:
        terminal.burst()
        terminal.send(program.to_menu)
        terminal.wait_for(program.menu_mark)
        terminal.burst()
        terminal.send(b"\r")  # entry 1: the first sibling
        terminal.burst()  # the box's area restored
        size, sibling_drawn = terminal.burst(first_within=5.0)  # after the 1 s pause
        if size == 0:
            raise TimeoutError("the sibling drew nothing")
        terminal.send(b"\r")  # keep the sibling's text field as it is
        terminal.wait_for("Eine beliebige Taste".encode())
        terminal.burst()
        sent = terminal.send(b" ")  # back to the launcher
        terminal.wait_for(program.menu_mark)
        _, last = terminal.burst()
        program.record("sibling -> launcher ms", (last - sent) * 1000)
    finally:
        terminal.close()


def handover_bytes(program: Program, demo: Path) -> int | None:
    """Bytes written between the end of the pause before the hand-over and the
    exec of the sibling, seen by strace."""
    if not any(Path(folder, "strace").exists() for folder in ("/usr/bin", "/bin")):
        return None
    with tempfile.TemporaryDirectory() as scratch:
        log = Path(scratch, "trace")
        argv = ["strace", "-f", "-tt", "-T", "-o", str(log), "-e",
                "trace=write,writev,pwrite64,execve,execveat,poll,ppoll,pselect6,select,"
                "clock_nanosleep,nanosleep,epoll_wait,epoll_pwait", *program.argv]
        traced = Program(program.name, argv, demo, program.environment, program.to_menu,
                         program.menu_mark)
        terminal = Terminal(traced.argv, demo, traced.environment)
        try:
            terminal.burst()
            terminal.send(traced.to_menu)
            terminal.wait_for(traced.menu_mark)
            terminal.burst()
            terminal.send(b"\r")
            terminal.burst()
            terminal.burst(first_within=5.0)
        finally:
            terminal.close()
        return bytes_before_exec(log.read_text(errors="replace"))


WRITE = re.compile(r"^\d+\s+\S+\s+(write|writev|pwrite64)\(.*\)\s+=\s+(\d+)")
WAIT = re.compile(r"^\d+\s+\S+\s+(poll|ppoll|pselect6|select|clock_nanosleep|nanosleep|"
                  r"epoll_wait|epoll_pwait)\(.*<(\d+\.\d+)>$")
EXEC = re.compile(r"^\d+\s+\S+\s+execveat?\(")


def bytes_before_exec(trace: str) -> int | None:
    lines = trace.splitlines()
    execs = [index for index, line in enumerate(lines) if EXEC.match(line)]
    if len(execs) < 2:  # the first exec is the launcher's own start
        return None
    handover = execs[1]
    pause_end = max((index for index in range(handover)
                     if (match := WAIT.match(lines[index])) and float(match.group(2)) >= 0.05),
                    default=None)
    if pause_end is None:
        return None
    return sum(int(match.group(2)) for line in lines[pause_end + 1:handover]
               if (match := WRITE.match(line)))


def programs(build: Path) -> list[Program]:
    menu = []
    for number, entry in enumerate(ENTRIES, 1):
        menu += [str(number), entry]
    scratch = Path(tempfile.mkdtemp(prefix="zempral-bench-"))
    launcher_environment = {**ENVIRONMENT}
    return [
        Program("zempral", [str(build / "zempral")], scratch, launcher_environment,
                to_menu=b" ", menu_mark="Mit Pfeiltasten".encode()),
        Program("dialog", ["dialog", "--menu", "ZEMPRAL", "12", "60", "4", *menu], scratch,
                ENVIRONMENT),
        Program("whiptail", ["whiptail", "--menu", "ZEMPRAL", "12", "60", "4", *menu], scratch,
                ENVIRONMENT),
    ]


def table(all_programs: list[Program], rounds: int) -> str:
    launcher, peers = all_programs[0], all_programs[1:]
    metrics = list(launcher.results)
    header = f"| measure (median of {rounds}) | " + " | ".join(p.name for p in all_programs) + \
        " | launcher / better peer |"
    lines = [header, "|---" * (len(all_programs) + 2) + "|"]
    for metric in metrics:
        medians = [statistics.median(p.results[metric]) if metric in p.results else None
                   for p in all_programs]
        cells = ["–" if value is None else f"{value:.1f}".rstrip("0").rstrip(".")
                 for value in medians]
        peer_values = [value for value in medians[1:] if value is not None]
        if peer_values and medians[0] is not None:
            better = min(peer_values)
            ratio = "–" if better == 0 else f"{medians[0] / better:.2f}"
            if better == 0 and medians[0] == 0:
                ratio = "equal (0)"
        else:
            ratio = "–"
        lines.append(f"| {metric} | " + " | ".join(cells) + f" | {ratio} |")
    return "\n".join(lines)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=Path("build"))
    parser.add_argument("--rounds", type=int, default=5)
    arguments = parser.parse_args()
    build = arguments.build.resolve()
    if not os.access(build / "zempral", os.X_OK):
        print(f"{build / 'zempral'} has not been built", file=sys.stderr)
        return 1
    all_programs = programs(build)
    for round_number in range(arguments.rounds):
        for program in all_programs:
            measure(program)
        print(f"round {round_number + 1} of {arguments.rounds} done", file=sys.stderr)
    launcher = all_programs[0]
    demo = build / "demo"
    if (demo / "QX.LMD").exists():
        demo_environment = {**launcher.environment, "COMSPEC": str(demo / "command.sh")}
        demo_launcher = Program(launcher.name, launcher.argv, demo, demo_environment,
                                launcher.to_menu, launcher.menu_mark, launcher.results)
        for _ in range(arguments.rounds):
            measure_round_trip(demo_launcher, demo)
        written = handover_bytes(demo_launcher, demo)
        if written is not None:
            launcher.record("hand-over bytes", written)
    print(table(all_programs, arguments.rounds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
