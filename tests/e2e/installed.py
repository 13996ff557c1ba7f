# SPDX-License-Identifier: MIT
"""End-to-end cases for an installed launcher: a staged install, or a package
unpacked into a scratch root.

    run.py --installed PREFIX [--example MODULE] [CASE ...]

PREFIX holds bin/zempral, bin/zempral-demo and lib/zempral/demo/ (for a
package unpacked into ROOT: ROOT/usr). MODULE is a sibling built against the
installed module kit, such as examples/hello-module's QX.LMD.
"""

from __future__ import annotations

import os
import shutil
import signal
import tempfile
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

from cases import (NOTICE, Skipped, back_at_menu, choose, empty_folder, exit_code, through_intro,
                   wait_for_golden)
from tmux_pane import TmuxPane, base_environment

INSTALLED_CASES: dict[str, Callable[["Installed"], None]] = {}


def installed_case(function: Callable[["Installed"], None]) -> Callable[["Installed"], None]:
    INSTALLED_CASES[function.__name__] = function
    return function


@dataclass
class Installed:
    prefix: Path
    example: Path | None = None

    def program(self, name: str) -> Path:
        return self.prefix / "bin" / name

    @property
    def demo(self) -> Path:
        return self.prefix / "lib" / "zempral" / "demo"


def start_reporting_exit(pane: TmuxPane, program: Path, cwd: Path, **extra: str) -> None:
    """Runs `program` in a shell that prints its exit code and then stays."""
    pane.start(["sh", "-c", '"$0"; echo "EXIT=$?"; exec sleep 3600', str(program)], cwd,
               base_environment(extra))


def quit_from_menu(pane: TmuxPane) -> None:
    choose(pane, 4)
    code = exit_code(pane)
    assert code == 0, f"exit code {code}, expected 0"


@installed_case
def installed_demo(installed: Installed) -> None:
    """zempral-demo: the notice, the menu, entry 1 to the demo's QX.LMD and
    back, entry 4; the private copy of the demo folder is gone at the end."""
    with TmuxPane() as pane, empty_folder() as cwd, tempfile.TemporaryDirectory() as scratch:
        start_reporting_exit(pane, installed.program("zempral-demo"), Path(cwd), TMPDIR=scratch)
        through_intro(pane)
        choose(pane, 1)
        pane.wait_for_text("Vom Starter übergeben")
        pane.type("Aus dem Paket")
        pane.keys("Enter")
        pane.wait_for_text("Eine beliebige Taste führt zurück")
        pane.keys("Space")
        back_at_menu(pane, "QX.LMD")
        quit_from_menu(pane)
        left = list(Path(scratch).iterdir())
        assert not left, f"zempral-demo left its copy behind: {left}"


@installed_case
def installed_demo_ended_by_a_signal(installed: Installed) -> None:
    """SIGTERM to the launcher that zempral-demo runs: the launcher ends by
    the signal, zempral-demo passes that on and still removes its copy."""
    with TmuxPane() as pane, empty_folder() as cwd, tempfile.TemporaryDirectory() as scratch:
        start_reporting_exit(pane, installed.program("zempral-demo"), Path(cwd), TMPDIR=scratch)
        wait_for_golden(pane, NOTICE, "the notice screen")
        target = os.path.realpath(installed.program("zempral"))
        pid = pane.wait_for_process(lambda p: os.path.realpath(f"/proc/{p}/exe") == target,
                                    "running zempral")
        os.kill(pid, signal.SIGTERM)
        code = exit_code(pane)
        assert code == 128 + signal.SIGTERM, f"exit code {code}, expected {128 + signal.SIGTERM}"
        left = list(Path(scratch).iterdir())
        assert not left, f"zempral-demo left its copy behind: {left}"


@installed_case
def example_round_trip(installed: Installed) -> None:
    """The example sibling as QX.LMD beside the installed ZEMPRAL.LMD: the
    launcher hands over to it, it shows the common block and takes a new
    commonText1, and back in the launcher the next hand-over brings that text
    along."""
    if installed.example is None:
        raise Skipped("no example module given (--example)")
    marker = "Hallo zurueck 7"
    with TmuxPane() as pane, empty_folder() as cwd:
        folder = Path(cwd)
        shutil.copy(installed.example, folder / "QX.LMD")
        shutil.copy(installed.demo / "ZEMPRAL.LMD", folder / "ZEMPRAL.LMD")
        start_reporting_exit(pane, installed.program("zempral"), folder)
        through_intro(pane)
        choose(pane, 1)
        pane.wait_for_text("Der Starter übergab")
        pane.wait_for_text("introDone    1")
        pane.type(marker)
        pane.keys("Enter")
        back_at_menu(pane, "the example module")
        choose(pane, 1)
        pane.wait_for_text(f"commonText1  {marker}")
        pane.keys("Enter")
        back_at_menu(pane, "the example module, a second time")
        quit_from_menu(pane)
