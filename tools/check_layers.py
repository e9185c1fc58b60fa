#!/usr/bin/python3
"""Checks that every include under src/ points down the layers: a file may include files of its own folder
and of the folders listed before it in LAYERS, never of one listed after it.

Every folder that holds source files has a place of its own, apart from its parent's and its subfolders'
(src/mx holds the logic's shared error, below every subsystem of src/mx; src/app holds the main window and
the start-up, above every subfolder of src/app), so a new folder must be given one here. Prints each
include that climbs and each folder without a place; exits 1 when there is any.

Usage: check_layers.py [SRC_FOLDER]   (default: the src/ folder of this repository)
"""

import pathlib
import re
import sys

# Lowest first.
LAYERS = [
    "base",
    "version",
    "platform",
    "mx",
    "mx/text",
    "mx/task",
    "mx/dns",
    "mx/input",
    "mx/rules",
    "mx/config",
    "mx/export",
    "mx/run",
    "apperr",
    "frame",
    "app/model",
    "app/shell",
    "app/toolkit",
    "app/pages",
    "app/resources",
    "app",
    "cli",
]

SOURCE_SUFFIXES = {".h", ".cpp", ".inc", ".rc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def included_folder(src, including, name):
    """The folder, relative to src/, of the file an include names; None for a file outside src/ (a system
    or generated header)."""
    beside = including.parent / name
    if beside.is_file():
        return beside.resolve().parent.relative_to(src.resolve()).as_posix()
    if (src / name.split("/")[0]).is_dir():
        return pathlib.PurePosixPath(name).parent.as_posix()
    return None


def check(src):
    rank = {folder: i for i, folder in enumerate(LAYERS)}
    problems = []
    unplaced = set()
    for path in sorted(src.rglob("*")):
        if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
            continue
        own = path.parent.relative_to(src).as_posix()
        if own not in rank:
            unplaced.add(own)
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            other = included_folder(src, path, match.group(1))
            if other is None:
                continue
            if other not in rank:
                unplaced.add(other)
            elif rank[other] > rank[own]:
                problems.append(f"src/{path.relative_to(src).as_posix()}:{number}: includes {match.group(1)}, "
                                f"but {other}/ is above {own}/")
    for folder in sorted(unplaced):
        problems.append(f"src/{folder}/ has no place in the layers of tools/check_layers.py")
    return problems


def main():
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src"
    problems = check(src)
    for problem in problems:
        print(problem)
    if problems:
        print(f"[layers] {len(problems)} problem(s); the layers, lowest first: {', '.join(LAYERS)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
