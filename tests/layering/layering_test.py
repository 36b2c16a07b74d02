#!/usr/bin/env python3
"""The tree's floors, from the ground up, hold: a file includes only files of
its own floor or the floors below it, the command line and the dialog never
include each other, and no circle of units (a header with its source file)
remains, so that each part builds on what is below it alone.

    layering_test.py SOURCE_DIR
"""
import pathlib
import re
import sys

# Folder -> floor. A folder not named here is not part of the product.
FLOORS = {
    "support": 1,
    "converters": 2,
    "engine": 3,
    "include": 3,  # the engine's public headers
    "detect": 4,
    "frontend": 5,
    "cli": 6,
    "ui": 6,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def unit_of(path):
    """A header and its source file are one unit: 'engine/Plan'."""
    return str(path.with_suffix(""))


def main():
    root = pathlib.Path(sys.argv[1])
    faults = []
    edges = {}
    for top in FLOORS:
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in (".h", ".hpp", ".cpp", ".c"):
                continue
            relative = path.relative_to(root)
            floor = FLOORS[relative.parts[0]]
            unit = unit_of(relative)
            for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
                target = pathlib.Path(included)
                if not (root / target).exists():
                    continue
                folder = target.parts[0]
                if folder not in FLOORS:
                    faults.append(f"{relative}: includes {included}, outside the product")
                    continue
                if FLOORS[folder] > floor:
                    faults.append(f"{relative}: includes {included}, a floor above it")
                if {relative.parts[0], folder} == {"cli", "ui"}:
                    faults.append(f"{relative}: includes {included}: the front ends stay apart")
                other = unit_of(target)
                if other != unit:
                    edges.setdefault(unit, set()).add(other)

    # Circles of units, by a depth-first walk.
    state = {}
    stack = []

    def walk(unit):
        state[unit] = "open"
        stack.append(unit)
        for other in sorted(edges.get(unit, ())):
            if state.get(other) == "open":
                circle = stack[stack.index(other):] + [other]
                faults.append("a circle: " + " -> ".join(circle))
            elif other not in state:
                walk(other)
        stack.pop()
        state[unit] = "done"

    for unit in sorted(edges):
        if unit not in state:
            walk(unit)

    for fault in faults:
        print(fault)
    print(f"{len(edges)} units: {'no fault' if not faults else f'{len(faults)} faults'}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
