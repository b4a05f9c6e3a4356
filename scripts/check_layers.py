#!/usr/bin/env python3
"""Fails when a source folder includes a folder above it in the layer order.

The folders of src/ stack from the plain helpers at the bottom to the window at the
top; a file may include its own folder and any folder below it, never one above it
and never a different folder of its own layer. Prints every offending include as
"path:line: folder 'a' includes 'b/...' from a higher layer" and exits 1.

Usage: check_layers.py [src-dir]   (default: the src/ beside this script's folder)
"""

import re
import sys
from pathlib import Path

# Bottom to top. Folders on one line are beside each other: neither includes the other.
LAYERS = [
    ["util"],
    ["spectral"],
    ["gamut"],
    ["film_data"],
    ["gpu"],
    ["film_simulation"],
    ["look"],
    ["raw"],
    ["settings"],
    ["render", "profile_generator"],
    ["export"],
    ["catalogue"],
    ["sheet", "presets", "updater"],
    ["sidebar"],
    ["cli"],
    ["app"],
]

# The one file at the top of src/: the entry point, above everything.
ROOT_MODULES = {"main": "main"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def rank_table():
    ranks = {}
    for level, folders in enumerate(LAYERS):
        for folder in folders:
            ranks[folder] = level
    ranks["main"] = len(LAYERS)
    return ranks


def folder_of(relative: Path) -> str | None:
    """The layer folder of a path below src/, or None for an unknown one."""
    if len(relative.parts) == 1:
        return ROOT_MODULES.get(relative.stem)
    return relative.parts[0]


def check(src: Path) -> list[str]:
    ranks = rank_table()
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h", ".inl") or not path.is_file():
            continue
        relative = path.relative_to(src)
        here = folder_of(relative)
        if here not in ranks:
            faults.append(f"{path}: folder '{here}' has no place in the layer order")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = Path(match.group(1))
            there = folder_of(target)
            if there is None or there == here:
                continue
            if there not in ranks:
                faults.append(f"{path}:{number}: folder '{here}' includes '{target}' of an unknown folder")
            elif ranks[there] > ranks[here]:
                faults.append(f"{path}:{number}: folder '{here}' includes '{target}' from a higher layer")
            elif ranks[there] == ranks[here]:
                faults.append(f"{path}:{number}: folder '{here}' includes '{target}' from a folder beside it")
    return faults


def main(argv: list[str]) -> int:
    src = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parent.parent / "src"
    if not src.is_dir():
        print(f"check_layers: no folder {src}", file=sys.stderr)
        return 2
    faults = check(src)
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_layers: {len(faults)} include(s) against the layer order")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
