#!/usr/bin/env python3
"""Fails on an include that goes against the layering of src/core.

The layers are the DEPS of each steelyard_core_lib() in src/core/CMakeLists.txt,
the graph the libraries are linked by: a folder may include itself and the
folders it builds on, directly or through others. An include of a program on
top (another folder of src/, such as gui or sim), a folder not declared there,
or a cycle in the graph fails too.

Usage: core_layers.py [SOURCE_DIR]  (default: the checkout holding this file)
"""
import re
import sys
from pathlib import Path

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc", ".def"}
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]([^">]+)[">]', re.MULTILINE)
CORE_LIB = re.compile(r"steelyard_core_lib\(\s*(\w+)([^)]*)\)")


def declared_layers(cmake_file):
    """Folder -> the folders its library links directly."""
    layers = {}
    for name, args in CORE_LIB.findall(cmake_file.read_text(encoding="utf-8")):
        layers[name] = {dep[len("sy_"):] for dep in args.split() if dep.startswith("sy_")}
    return layers


def closures(layers, errors):
    """Folder -> every folder below it; a cycle is an error."""
    below = {}

    def walk(folder, path):
        if folder in path:
            cycle = path[path.index(folder):] + [folder]
            errors.append("src/core/CMakeLists.txt: the layers form a cycle: " + " -> ".join(cycle))
            return set()
        if folder not in below:
            found = set()
            for dep in layers.get(folder, ()):
                found |= {dep} | walk(dep, path + [folder])
            below[folder] = found
        return below[folder]

    for folder in layers:
        walk(folder, [])
    return below


def included_place(src, including_file, target):
    """('core', folder) or ('program', folder) for an include of ours, else None."""
    beside = (including_file.parent / target).resolve()
    path = beside if beside.exists() else (src / target).resolve()
    try:
        parts = path.relative_to(src).parts
    except ValueError:
        return None
    if len(parts) >= 3 and parts[0] == "core":
        return ("core", parts[1])
    if len(parts) >= 2 and parts[0] != "core" and (src / parts[0]).is_dir():
        return ("program", parts[0])
    return None


def check(root):
    src = (root / "src").resolve()
    core = src / "core"
    errors = []
    layers = declared_layers(core / "CMakeLists.txt")
    below = closures(layers, errors)
    for folder in sorted(p for p in core.iterdir() if p.is_dir()):
        if folder.name not in layers:
            errors.append(f"src/core/{folder.name}: a folder with no steelyard_core_lib() in src/core/CMakeLists.txt")
            continue
        allowed = {folder.name} | below.get(folder.name, set())
        for path in sorted(folder.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                place = included_place(src, path, match.group(1))
                if place is None:
                    continue
                kind, target = place
                line = text.count("\n", 0, match.start()) + 1
                where = f"{path.relative_to(root)}:{line}"
                if kind == "program":
                    errors.append(f"{where}: {folder.name} includes {match.group(1)}, a program on top of the core")
                elif target not in allowed:
                    errors.append(f"{where}: {folder.name} includes {match.group(1)}, but {folder.name} does not "
                                  f"build on {target} (DEPS in src/core/CMakeLists.txt)")
    return errors


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    errors = list(dict.fromkeys(check(root.resolve())))
    for error in errors:
        print(error)
    if errors:
        print(f"{len(errors)} include(s) against the layering of src/core")
        return 1
    print("src/core: every include goes to its own folder or one below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
