# SPDX-License-Identifier: MIT
"""One tmux server with one 80 x 25 pane, for driving a terminal program.

Every pane gets its own server socket in a temporary folder, so cases can run
side by side and none touches a tmux server of the user. Reads go through
`capture-pane -e` and are parsed into a `Screen`; waits poll the screen until
a condition holds or a deadline passes.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Callable

from screen import Screen, parse_capture

POLL_SECONDS = 0.05


class WaitTimeout(AssertionError):
    pass


def base_environment(extra: dict[str, str] | None = None) -> dict[str, str]:
    """A small, fixed environment for the program under test."""
    environment = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": os.environ.get("HOME", "/"),
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
        "TERM": "tmux-256color",
    }
    environment.update(extra or {})
    return environment


class TmuxPane:
    def __init__(self, width: int = 80, height: int = 25):
        self.folder = Path(tempfile.mkdtemp(prefix="zempral-e2e-"))
        self.socket = self.folder / "tmux.sock"
        self.width, self.height = width, height
        self.last_screen: Screen | None = None
        # Whether the program's hidden cursor reaches the pane where it stands.
        self.hidden_cursor_shown = True
        config = self.folder / "tmux.conf"
        config.write_text(
            "set -g status off\n"
            f"set -g default-size {width}x{height}\n"
            "set -g default-terminal tmux-256color\n"
            "set -g escape-time 0\n"
            "set -g history-limit 100\n"
            "set -g remain-on-exit off\n")
        self.config = config

    # --- tmux itself -------------------------------------------------------
    def tmux(self, *arguments: str, check: bool = True) -> str:
        result = subprocess.run(
            ["tmux", "-u", "-S", str(self.socket), "-f", str(self.config), *arguments],
            capture_output=True, text=True, timeout=20,
            env={**os.environ, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        if check and result.returncode != 0:
            raise RuntimeError(f"tmux {' '.join(arguments)}: {result.stderr.strip()}")
        return result.stdout

    def start(self, command: list[str], cwd: Path | str, environment: dict[str, str]) -> None:
        """Starts `command` in the pane with exactly `environment`."""
        assignments = [f"{name}={value}" for name, value in environment.items()]
        self.tmux("new-session", "-d", "-s", "e2e", "-x", str(self.width), "-y", str(self.height),
                  "-c", str(cwd), "--", "env", "-i", *assignments, *command)
        # Set here, not in the configuration: with no window yet, tmux 3.3
        # fails to start on it.
        self.tmux("set-option", "-g", "window-size", "manual")
        self.resize(self.width, self.height)
        size = self.query("#{pane_width}x#{pane_height}")
        if size != f"{self.width}x{self.height}":
            raise RuntimeError(f"pane is {size}, not {self.width}x{self.height}")

    def close(self) -> None:
        self.tmux("kill-server", check=False)
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self) -> "TmuxPane":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def query(self, template: str) -> str:
        return self.tmux("display-message", "-p", "-t", "e2e", template).strip()

    def resize(self, width: int, height: int) -> None:
        self.tmux("resize-window", "-t", "e2e", "-x", str(width), "-y", str(height))
        self.width, self.height = width, height

    # --- keys --------------------------------------------------------------
    def keys(self, *names: str) -> None:
        """tmux key names: Enter, Up, Down, Escape, Tab, Space, C-c, F1 ..."""
        self.tmux("send-keys", "-t", "e2e", *names)

    def type(self, text: str) -> None:
        self.tmux("send-keys", "-t", "e2e", "-l", text)

    # --- reading back ------------------------------------------------------
    def screen(self) -> Screen:
        captured = self.tmux("capture-pane", "-t", "e2e", "-p", "-e", "-N")
        screen = parse_capture(captured, self.height, self.width)
        column, row, visible = self.query("#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        screen.cursor = (int(row) + 1, int(column) + 1)
        screen.cursor_visible = visible == "1"
        self.last_screen = screen
        return screen

    def wait_for(self, condition: Callable[[Screen], bool], what: str,
                 timeout: float = 10.0) -> Screen:
        deadline = time.monotonic() + timeout
        while True:
            screen = self.screen()
            if condition(screen):
                return screen
            if time.monotonic() > deadline:
                raise WaitTimeout(f"waited {timeout} s for {what}; the pane shows:\n{screen.dump()}")
            time.sleep(POLL_SECONDS)

    def wait_for_text(self, words: str, timeout: float = 10.0) -> Screen:
        return self.wait_for(lambda screen: screen.contains(words), repr(words), timeout)

    # --- the processes in the pane -----------------------------------------
    def pane_pid(self) -> int:
        return int(self.query("#{pane_pid}"))

    def tty(self) -> str:
        return self.query("#{pane_tty}")

    def descendants(self) -> list[int]:
        found, pending = [], [self.pane_pid()]
        while pending:
            pid = pending.pop()
            for task in Path(f"/proc/{pid}/task").glob("*"):
                try:
                    children = (task / "children").read_text().split()
                except OSError:
                    continue
                for child in children:
                    found.append(int(child))
                    pending.append(int(child))
        return found

    def wait_for_process(self, is_wanted: Callable[[int], bool], what: str,
                         timeout: float = 10.0) -> int:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for pid in self.descendants():
                try:
                    if is_wanted(pid):
                        return pid
                except OSError:
                    continue
            time.sleep(POLL_SECONDS)
        raise WaitTimeout(f"no process {what} appeared within {timeout} s")


def process_state(pid: int) -> str:
    """The state letter of /proc/PID/stat (R, S, T, Z ...), or '' when gone."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return ""
    return stat[stat.rindex(")") + 2]


def wait_until(condition: Callable[[], bool], what: str, timeout: float = 10.0) -> None:
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise WaitTimeout(f"waited {timeout} s for {what}")
        time.sleep(POLL_SECONDS)
