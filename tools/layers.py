#!/usr/bin/env python3
"""The include graph of the whole tree, layer by layer, and its check.

Every folder of the tree is on a layer of the map below, and a layer names
the layers it may include (and, through them, theirs): a C++ include, an
assembly include, a Python import or a shell script's `source` that reaches
any other layer is an upward or a sideways arrow, and fails. So does a source
file in a folder the map does not know, and a Python import of the tree's
that the check cannot follow. A script names what it imports from its own
folder or one it puts on sys.path (os.path arithmetic on __file__), and
what it sources from its own folder ($here, $(dirname "$0")).

    tools/layers.py               prints the graph; exits 1 on a wrong arrow
    tools/layers.py --root D      the same for the tree under D
    tools/layers.py --map         prints the map: each layer and what it may include
"""

import argparse
import ast
import os
import pathlib
import re
import sys


class Layer:
    def __init__(self, paths, may_include, about):
        self.paths = paths  # "dir/": the folder and all below it; "dir/*": the files in it alone
        self.may_include = may_include
        self.about = about


# Top first. A layer may include its own files, the layers it names and what
# those may include in turn.
CORE = ["shell", "render3d", "effects", "music", "canvas"]
BACK_ENDS = ["platform/dos", "machine", "machine/opl2"]
MAP = {
    "tests": Layer(["tests/"], None, "the suite"),
    "bench": Layer(["bench/"], None, "the benchmarks"),
    "harness": Layer(["harness/"], [], "what the tests and the benchmarks drive programs in"),
    "web": Layer(["web/"], ["remix"], "the web page and its WebAssembly module"),
    "programs/intro": Layer(["programs/intro/"], ["remix"], "the show in a window"),
    "programs/intro-capture": Layer(["programs/intro-capture/"], ["remix"], "the show in machine time, to files"),
    "programs/amdtool": Layer(["programs/amdtool/"], ["remix"], "the module tool"),
    "programs": Layer(["programs/*"], [], "the programs' build"),
    "remix": Layer(["remix/"], ["tracker"], "remix files, share links, the show content blocks they make"),
    "tracker": Layer(["tracker/"], ["frontend", "music"], "AMD modules on the host: scores, validator, trace, render"),
    "frontend": Layer(["frontend/"], ["shell", "machine"], "what the host's front ends share"),
    "machine": Layer(["machine/"], ["machine/opl2", "platform"], "our PC model: the back end on the host and the web"),
    "machine/opl2": Layer(["machine/opl2/"], ["platform"], "our YM3812 emulator"),
    "shell": Layer(["shell/"], ["render3d", "effects", "music"], "the show's spine"),
    "render3d": Layer(["render3d/"], ["canvas"], "the dot cloud and its motion"),
    "effects": Layer(["effects/"], ["canvas"], "blur, dot field, words"),
    "music": Layer(["music/"], ["canvas"], "module format, OPL2 driver, sequencer, timer"),
    "canvas": Layer(["canvas/"], ["platform"], "the work buffer and its plots"),
    "platform/dos": Layer(["platform/dos/"], ["platform"], "the DOS back end, its build and release"),
    "platform": Layer(["platform/*", "platform/inline/"], [], "the seam to the machine, and its inline forms"),
    "cmake": Layer(["cmake/"], ["platform"], "build functions, the freestanding check's stub"),
    "tools": Layer(["tools/"], [], "developer scripts"),
    "docs": Layer(["docs/"], [], "the documentation and its picture scripts"),
    "top": Layer(["*"], [], "build.sh and the files at the top"),
}
MAP["tests"].may_include = [name for name in MAP if name not in ("tests", "bench")]
MAP["bench"].may_include = [name for name in MAP if name not in ("tests", "bench")]
ORDER = {name: rank for rank, name in enumerate(MAP)}

# Trees the scan leaves alone: the planted wrong includes of the check's own test.
SKIPPED = ["tests/layers/wrong_tree"]
SOURCE_SUFFIXES = {".h", ".cpp", ".S", ".py", ".sh"}
C_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
# source "$here/x.sh", . "$(dirname "$0")/x.sh": a path from the script's folder.
SHELL_SOURCE = re.compile(
    r'^\s*(?:source|\.)\s+"?(?:\$here|\$\{here\}|\$\(dirname "\$0"\))/([^"\s;]+)"?', re.MULTILINE)


def reaches(name, seen=None):
    """Every layer that `name` may include, through the layers it names."""
    seen = set() if seen is None else seen
    for other in MAP[name].may_include:
        if other not in seen:
            seen.add(other)
            reaches(other, seen)
    return seen


def layer_of(relative):
    """The layer of a path relative to the root, or None when no layer has it."""
    best, best_length = None, -1
    folder = relative.rsplit("/", 1)[0] + "/" if "/" in relative else ""
    for name, layer in MAP.items():
        for path in layer.paths:
            if path.endswith("/*"):
                hit = folder == path[:-1]
            elif path == "*":
                hit = folder == ""
            else:
                hit = relative.startswith(path)
            length = len(path.rstrip("*"))
            if hit and length > best_length:
                best, best_length = name, length
    return best


def is_source(path):
    if path.suffix in SOURCE_SUFFIXES:
        return True
    if path.suffix or not path.is_file():
        return False
    with open(path, "rb") as f:
        first = f.readline(200)
    return first.startswith(b"#!") and (b"sh" in first or b"python" in first)


def tree_files(root):
    """The tree's source files, as paths relative to the root, in order."""
    for folder, subfolders, names in os.walk(root):
        here = pathlib.Path(folder)
        relative = here.relative_to(root).as_posix()
        # Hidden folders and build trees (any folder with a CMakeCache.txt).
        subfolders[:] = sorted(
            s for s in subfolders
            if not s.startswith(".") and not (here / s / "CMakeCache.txt").exists()
            and (s if relative == "." else f"{relative}/{s}") not in SKIPPED)
        for name in sorted(names):
            path = here / name
            if is_source(path):
                yield path.relative_to(root).as_posix()


def python_paths(tree, file_dir, root):
    """The folders a script's sys.path.insert(0, ...) names, where they are
    plain os.path arithmetic on __file__ and names set the same way."""
    known = {"__file__": str(file_dir / "x.py")}

    def value(node):
        if isinstance(node, ast.Constant) and isinstance(node.value, str):
            return node.value
        if isinstance(node, ast.Name):
            return known.get(node.id)
        if isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute):
            function = ast.unparse(node.func)
            arguments = [value(a) for a in node.args]
            if None in arguments:
                return None
            if function == "os.path.join":
                return os.path.join(*arguments)
            if function in ("os.path.dirname", "os.path.abspath", "os.path.realpath") and len(arguments) == 1:
                return os.path.normpath(getattr(os.path, function.rsplit(".", 1)[1])(arguments[0]))
        return None

    folders = [file_dir]
    for node in tree.body:
        if isinstance(node, ast.Assign) and len(node.targets) == 1 and isinstance(node.targets[0], ast.Name):
            found = value(node.value)
            if found is not None:
                known[node.targets[0].id] = found
        elif (isinstance(node, ast.Expr) and isinstance(node.value, ast.Call)
              and ast.unparse(node.value.func) == "sys.path.insert" and len(node.value.args) == 2):
            found = value(node.value.args[1])
            if found is not None:
                folders.append(pathlib.Path(found))
    return folders


def python_imports(path, root, modules):
    """The tree's files a Python script imports, and the names it imports
    from the tree that it cannot be seen to reach."""
    tree = ast.parse(path.read_text(encoding="utf-8"), str(path))
    folders = python_paths(tree, path.parent, root)
    names = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            names.update(alias.name.split(".")[0] for alias in node.names)
        elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
            names.add(node.module.split(".")[0])
    found, unplaced = [], []
    for name in sorted(names):
        for folder in folders:
            candidate = folder / f"{name}.py"
            if candidate.is_file():
                found.append(candidate.resolve().relative_to(root).as_posix())
                break
        else:
            if name in modules:
                unplaced.append(name)
    return found, unplaced


def arrows(relative, root, modules):
    """(kind, target) for each include, import or source of one file; the
    target is a path relative to the root, or '?NAME' for a module the check
    cannot place."""
    path = root / relative
    text = path.read_text(encoding="utf-8")
    if path.suffix in (".h", ".cpp", ".S"):
        for target in C_INCLUDE.findall(text):
            beside = path.parent / target
            # The compiler looks beside the file first, then from the root.
            yield "include", os.path.relpath(os.path.normpath(beside), root) if beside.is_file() else target
    elif path.suffix == ".py" or text.startswith("#!") and "python" in text.split("\n", 1)[0]:
        found, unplaced = python_imports(path, root, modules)
        for target in found:
            yield "import", target
        for name in unplaced:
            yield "import", "?" + name
    else:
        for target in SHELL_SOURCE.findall(text):
            yield "source", os.path.relpath(os.path.normpath(path.parent / target), root)


def wrong_arrow(source, target):
    """Why an arrow from layer `source` to layer `target` breaks the map, or
    None when the map allows it."""
    if target == source or target in reaches(source):
        return None
    if source in CORE and target in BACK_ENDS:
        return "reaches a back end past platform/'s headers"
    return "upward" if source in reaches(target) else "sideways"


def print_map():
    print("The layers, top first: what each holds, the layers it names, and all it may include through them.")
    for name, layer in MAP.items():
        if name in ("tests", "bench"):
            names, through = "every layer but " + ("bench" if name == "tests" else "tests"), ""
        else:
            names = ", ".join(layer.may_include) or "nothing"
            further = sorted(reaches(name) - set(layer.may_include), key=ORDER.get)
            through = f" (and {', '.join(further)})" if further else ""
        print(f"  {name:24} {' '.join(layer.paths):30} {layer.about}")
        print(f"  {'':24} may include {names}{through}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent.parent,
                        help="the repository to check (default: this one)")
    parser.add_argument("--map", action="store_true", help="print the map of layers and exit")
    args = parser.parse_args()
    for name in MAP:
        if name in reaches(name):
            print(f"error: the map has a circle through {name}", file=sys.stderr)
            return 2
    if args.map:
        print_map()
        return 0
    root = args.root.resolve()

    files = list(tree_files(root))
    if not any(layer_of(f) in CORE for f in files):
        print(f"error: no core sources under {root}; pass --root the repository", file=sys.stderr)
        return 2
    modules = {pathlib.PurePosixPath(f).stem for f in files if f.endswith(".py")}
    edges = {}
    faults = []
    for relative in files:
        source = layer_of(relative)
        if source is None:
            faults.append((relative, "", f"not on the map: {relative} (give its folder a layer in tools/layers.py)"))
            continue
        for kind, target in arrows(relative, root, modules):
            if target.startswith("?"):
                faults.append((relative, target, f"an {kind} the check cannot place: {relative} -> {target[1:]} "
                               "(import from the script's folder or one named by sys.path.insert)"))
                continue
            layer = layer_of(target)
            if layer is None or layer == source:
                continue  # outside the tree (generated, the build), or its own layer
            edges[(source, layer)] = edges.get((source, layer), 0) + 1
            why = wrong_arrow(source, layer)
            if why:
                if why in ("upward", "sideways"):
                    why = f"{why} {kind}"
                faults.append((relative, target, f"{why}: {relative} -> {target}"))

    print(f"Include graph of the tree ({len(files)} files; layer -> layer: includes, imports and sources)")
    for (source, target), count in sorted(edges.items(), key=lambda e: (ORDER[e[0][0]], ORDER[e[0][1]])):
        print(f"  {source:22} -> {target:22} {count}")
    if faults:
        for _, _, fault in sorted(faults):
            print(fault, file=sys.stderr)
        print(f"{len(faults)} arrow(s) against the layers (tools/layers.py --map): pass what the lower file needs "
              "as a parameter, move the shared piece down a layer, or give a new folder its layer",
              file=sys.stderr)
        return 1
    print("No cycle and no upward or sideways arrow.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
