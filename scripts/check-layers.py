#!/usr/bin/env python3
"""Checks that the product's folders include only what layers.txt allows.

layers.txt lists the folders from the bottom up, one a line:

    FOLDER: USED...

A folder may name only folders listed before it, so the allowed edges have
no cycle and none goes up; every file of a folder may include files of its
own folder and of the folders it names, nothing else. A file belongs to the
longest listed folder its path starts with (platform/sim/x.cpp belongs to
platform/sim, not to platform). Source files in a folder that is not listed,
but whose parent folder is, are refused too, so that a new folder is declared
before it is used.

Usage: check-layers.py [ROOT]   (ROOT defaults to the checkout this script is in)
Prints one line per wrong include and exits 1 when there is any.
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_layers(path):
    """Returns the folders in order and what each may use; raises ValueError."""
    order = []
    uses = {}
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if ":" not in line:
                raise ValueError(f"{path}:{number}: expected 'FOLDER: USED...'")
            folder, rest = line.split(":", 1)
            folder = folder.strip().rstrip("/")
            if folder in uses:
                raise ValueError(f"{path}:{number}: {folder} is listed twice")
            used = [u.rstrip("/") for u in rest.split()]
            for u in used:
                if u not in uses:
                    raise ValueError(
                        f"{path}:{number}: {folder} uses {u}, which is not listed before it "
                        "(a folder may use only the folders below it)")
            order.append(folder)
            uses[folder] = set(used)
    return order, uses


def owner(relpath, folders):
    """Returns the longest listed folder that holds relpath, or None."""
    best = None
    for folder in folders:
        if relpath == folder or relpath.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def check(root):
    layers = os.path.join(root, "layers.txt")
    try:
        order, uses = read_layers(layers)
    except (OSError, ValueError) as e:
        return [str(e)]
    problems = []
    for folder in order:
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue  # a layer that has no files yet
        for entry in sorted(os.listdir(base)):
            full = os.path.join(base, entry)
            rel = f"{folder}/{entry}"
            if os.path.isdir(full):
                if rel in uses:
                    continue  # a layer of its own, checked on its turn
                has_sources = any(name.endswith(SOURCE_SUFFIXES)
                                  for _, _, names in os.walk(full) for name in names)
                if has_sources:
                    problems.append(f"{rel}/: a folder of sources that layers.txt does not list")
                continue
            if not entry.endswith(SOURCE_SUFFIXES):
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    # Includes are spelled from the root; a bare name is a
                    # file beside the includer.
                    if os.path.exists(os.path.join(root, target)):
                        target_folder = owner(os.path.dirname(target) or ".", order)
                    elif os.path.exists(os.path.join(base, target)):
                        target_folder = folder
                    else:
                        problems.append(f"{rel}:{number}: includes \"{target}\", which does not exist")
                        continue
                    if target_folder is None:
                        problems.append(f"{rel}:{number}: includes \"{target}\" from outside the layers")
                    elif target_folder != folder and target_folder not in uses[folder]:
                        problems.append(f"{rel}:{number}: {folder} may not use {target_folder} "
                                        f"(includes \"{target}\")")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"layers: {len(problems)} wrong include(s); see layers.txt")
        return 1
    print("layers: every include follows layers.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
