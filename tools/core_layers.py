#!/usr/bin/env python3
"""The include graph of the intro's core, folder by folder, and its check.

The core is layered; a file may include its own folder and the layers below:

    shell                      the spine: calls everything, nothing calls it
    render3d  effects  music   the show's parts, which never include each other
    canvas                     the work buffer and its plots
    platform                   the seam to the machine (its headers only)

Above platform/, the core reaches the machine through platform/'s own headers,
never a back end's (platform/dos/, platform/host/, platform/opl2/).

    tools/core_layers.py            prints the graph; exits 1 on a wrong edge
    tools/core_layers.py --root D   the same for the tree under D
"""

import argparse
import pathlib
import re
import sys

LAYERS = [["shell"], ["render3d", "effects", "music"], ["canvas"], ["platform"]]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def core_files(root):
    for folder in RANK:
        base = root / folder
        if not base.is_dir():
            continue
        # platform/'s back ends are not the core: only its own headers are.
        paths = base.glob("*.h") if folder == "platform" else base.rglob("*")
        for path in sorted(paths):
            if path.suffix in (".h", ".cpp"):
                yield path


def wrong_edge(source, target):
    """Why the include from folder `source` to path `target` breaks the
    layers, or None when it is allowed."""
    folder = target.split("/", 1)[0]
    if folder not in RANK:
        return None  # outside the core: generated sources, the build tree
    if source == folder:
        return None
    if folder == "platform" and target.count("/") > 1:
        return "reaches a back end past platform/'s headers"
    # LAYERS lists the top first: a lower layer has a higher rank.
    if RANK[folder] > RANK[source]:
        return None
    return "upward include" if RANK[folder] < RANK[source] else "sideways include"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent.parent,
                        help="the repository to check (default: this one)")
    args = parser.parse_args()
    root = args.root.resolve()

    edges = {}
    faults = []
    files = 0
    for path in core_files(root):
        files += 1
        source = path.relative_to(root).parts[0]
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            why = wrong_edge(source, target)
            if why:
                faults.append(f"{why}: {path.relative_to(root)} -> {target}")
            folder = target.split("/", 1)[0]
            if folder in RANK and folder != source:
                edges[(source, folder)] = edges.get((source, folder), 0) + 1

    if files == 0:
        print(f"error: no core sources under {root}; pass --root the repository", file=sys.stderr)
        return 2
    print(f"Include graph of the core ({files} files; folder -> folder: includes)")
    for (source, target), count in sorted(edges.items(), key=lambda e: (RANK[e[0][0]], e[0])):
        print(f"  {source:8} -> {target:8} {count}")
    if faults:
        for fault in faults:
            print(fault, file=sys.stderr)
        print(f"{len(faults)} include(s) against the layers "
              f"({' > '.join('/'.join(layer) for layer in LAYERS)}): pass what the lower "
              "file needs as a parameter, or move the shared piece down a layer",
              file=sys.stderr)
        return 1
    print("No cycle and no upward or sideways edge.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
