#!/usr/bin/env python3
"""Lists the include arrows between layer folders and fails on one that points up.

A layer may include its own folder and the layers below it, never one above. Tests, fuzz
targets and benchmarks are left out: they sit on top of the layer they exercise.

  scripts/check_includes.py            check the source tree this script belongs to
  scripts/check_includes.py --list     also print every arrow with its count
  scripts/check_includes.py ROOT       check another tree (used by the script's own test)
"""
import collections
import os
import re
import sys

# Bottom first. Folders on one rank may not include each other.
LAYERS = {
    "": [["platform"], ["imagecore", "formats"], ["settings"], ["engine", "mesh"], ["imagelib"], ["shellmenu"],
         ["gui"], ["runner", "farewell"]],
    "imagecore": [["container"], ["proc"], ["io"], ["codecs"]],
    "engine": [["services"], ["readers", "writers", "actions"], ["direct"], ["core"]],
    # Qt-free logic, the shared Qt layer, the dialogs, then the main window that opens them.
    "gui": [["logic"], ["common"], ["actions", "settings", "automation"], ["main"]],
    "runner": [["logic"], ["ui"]],
    "farewell": [["logic"], ["ui"]],
}
SKIP = re.compile(r"/(tests|fuzz|bench)(/|$)")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def rank_of(group, name):
    for i, rank in enumerate(LAYERS[group]):
        if name in rank:
            return i
    return None


def layer_of(path):
    """(group, folder) pairs a repository path belongs to, outermost first."""
    parts = path.split("/")
    out = [("", parts[0])]
    if parts[0] in LAYERS and len(parts) > 2:
        out.append((parts[0], parts[1]))
    return out


def main(argv):
    listing = "--list" in argv
    args = [a for a in argv if not a.startswith("--")]
    root = args[0] if args else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    arrows = collections.Counter()
    bad = []
    for top in [r for rank in LAYERS[""] for r in rank]:
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = [d for d in dirnames if d not in ("tests", "fuzz", "bench")]
            for fn in filenames:
                if not fn.endswith((".h", ".cpp", ".c")):
                    continue
                full = os.path.join(dirpath, fn)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                if SKIP.search(rel):
                    continue
                with open(full, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for inc in INCLUDE.findall(text):
                    if "/" not in inc:
                        continue
                    src, dst = layer_of(rel), layer_of(inc)
                    for (g, a), (h, b) in zip(src, dst):
                        if g != h:
                            break
                        if a == b:
                            continue
                        ra, rb = rank_of(g, a), rank_of(g, b)
                        if ra is None or rb is None:
                            break
                        name = f"{g + '/' if g else ''}{a} -> {g + '/' if g else ''}{b}"
                        arrows[name] += 1
                        if rb >= ra:
                            bad.append(f"{rel}: includes \"{inc}\" ({name} points up)")
                        break
    if listing:
        for name, n in sorted(arrows.items()):
            print(f"{n:5d}  {name}")
    for line in bad:
        print(line, file=sys.stderr)
    if bad:
        print(f"{len(bad)} include(s) point up a layer", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
