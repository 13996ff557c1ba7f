#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the end-to-end cases against a build folder.

    run.py --build BUILD [CASE ...]    run the named cases (all by default)
    run.py --list                      print the case names
    run.py --installed PREFIX [--example MODULE] [CASE ...]
                                       run the cases of an installed launcher
                                       (installed.py)
    run.py --wine BUILD [CASE ...]     run the Windows build's cases under
                                       Wine (wine.py)

Cases run side by side, each in its own tmux server. The last line says
how many passed and failed; the exit code is 0 only when all passed, and 77
(skipped) when tmux is missing. With ZEMPRAL_E2E_STRICT set (as CI sets it),
a case that cannot run fails instead of being skipped.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import os
import shutil
import sys
import time
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from cases import CASES, Build, Skipped  # noqa: E402
from installed import INSTALLED_CASES, Installed  # noqa: E402
from wine import WINE_CASES, WineBuild  # noqa: E402

SKIPPED = 77
STRICT = bool(os.environ.get("ZEMPRAL_E2E_STRICT"))


def run_case(name: str, cases: dict, target) -> tuple[str, float, str | None, str | None]:
    """(name, seconds, failure, reason for a skip)."""
    started = time.monotonic()
    try:
        cases[name](target)
        return name, time.monotonic() - started, None, None
    except Skipped as reason:
        return name, time.monotonic() - started, None, str(reason)
    except Exception:  # a failing case reports and the others go on
        return name, time.monotonic() - started, traceback.format_exc(), None


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, help="the build folder holding zempral")
    parser.add_argument("--installed", type=Path, help="the prefix of an installed launcher")
    parser.add_argument("--wine", type=Path, help="the mingw build folder holding zempral.exe")
    parser.add_argument("--example", type=Path, help="a module built against the installed kit")
    parser.add_argument("--list", action="store_true", help="print the case names")
    parser.add_argument("--jobs", type=int, default=len(CASES))
    parser.add_argument("cases", nargs="*")
    arguments = parser.parse_args()
    if arguments.list:
        print("\n".join(WINE_CASES if arguments.wine is not None else CASES))
        return 0
    if arguments.wine is not None:
        cases, target = WINE_CASES, WineBuild(arguments.wine.resolve())
    elif arguments.installed is not None:
        cases, target = INSTALLED_CASES, Installed(arguments.installed.resolve(), arguments.example)
    elif arguments.build is not None:
        cases, target = CASES, Build(arguments.build.resolve())
    else:
        parser.error("--build, --installed or --wine is required")
    if shutil.which("tmux") is None:
        print(f"tmux is not installed: end-to-end cases {'failed' if STRICT else 'skipped'}")
        return 1 if STRICT else SKIPPED
    unknown = [name for name in arguments.cases if name not in cases]
    if unknown:
        parser.error(f"no such case: {', '.join(unknown)}")
    names = arguments.cases or list(cases)
    failed = skipped = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, arguments.jobs)) as pool:
        for name, seconds, failure, skip in pool.map(lambda n: run_case(n, cases, target), names):
            if skip is not None and STRICT:
                failure = f"cannot run: {skip}"
            elif skip is not None:
                skipped += 1
                print(f"skip {name}: {skip}", flush=True)
                continue
            print(f"{'ok  ' if failure is None else 'FAIL'} {name} ({seconds:.1f} s)", flush=True)
            if failure is not None:
                failed += 1
                print(failure, flush=True)
    print(f"{len(names) - failed - skipped} passed, {failed} failed, {skipped} skipped")
    if failed:
        return 1
    return SKIPPED if skipped == len(names) else 0


if __name__ == "__main__":
    sys.exit(main())
