#!/usr/bin/env python3
"""Counts of facts written in more than one place, each with its goal.

  scripts/count_facts.py            prints "name: count (goal N)" per count, lists the places with -v
  scripts/count_facts.py --check    fails when a count is above its goal

One function per count; each returns the places (file:line) it found.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CODE_EXT = (".cpp", ".h", ".hpp", ".cc")
# Folders that are no product code.
NOT_PRODUCT = ("tests", "fuzz", "bench", "build", "scripts", "cmake")


def product_files(skip_prefixes=()):
    for top, dirs, files in os.walk(ROOT):
        rel_top = os.path.relpath(top, ROOT)
        parts = [] if rel_top == "." else rel_top.split(os.sep)
        if any(p in NOT_PRODUCT or p.startswith("build") or p.startswith(".") for p in parts):
            dirs[:] = []
            continue
        for name in sorted(files):
            rel = os.path.normpath(os.path.join(rel_top, name))
            if not name.endswith(CODE_EXT) or name.endswith("_test.cpp"):
                continue
            if any(rel.startswith(p) for p in skip_prefixes):
                continue
            yield rel


STRING = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
# Extension lists are written in lower case; identifiers joined by "_" are one word.
EXT_TOKEN = re.compile(r"[A-Za-z0-9_]+")


def string_literals(line):
    code = line.split("//", 1)[0] if '"' not in line.split("//", 1)[0] else line
    return [m.group(1) for m in STRING.finditer(code)]


def known_extensions():
    """The catalogue's extensions (formats/) and the codec descriptors' (imagecore/codecs/)."""
    exts = set()
    with open(os.path.join(ROOT, "formats", "format_catalog.cpp"), encoding="utf-8") as f:
        text = f.read()
    for m in re.finditer(r'\{"([a-z0-9]+)", F::', text):
        exts.add(m.group(1))
    for m in re.finditer(r'\{F::\w+, "\w*",\s*((?:"[^"]*"\s*)+)\}', text):
        for part in re.findall(r'"([^"]*)"', m.group(1)):
            exts.update(e for e in part.split(";") if e)
    for top, _, files in os.walk(os.path.join(ROOT, "imagecore", "codecs")):
        for name in files:
            if name.endswith(CODE_EXT):
                with open(os.path.join(top, name), encoding="utf-8", errors="replace") as f:
                    for m in re.finditer(r'\.Extensions\s*=\s*"([^"]*)"', f.read()):
                        exts.update(e.lower() for e in re.split(r"[;,\s]+", m.group(1)) if e)
    # Words that are extensions only by accident of English.
    return exts - {"x", "raw", "off", "ia", "rm", "dv", "cut", "pat", "pages", "cap", "obj", "json", "xml", "txt"}


def count_extension_lists():
    """Lines with three or more known extensions inside string literals, outside formats/ and
    imagecore/codecs/."""
    known = known_extensions()
    places = []
    for rel in product_files(skip_prefixes=("formats" + os.sep, os.path.join("imagecore", "codecs") + os.sep)):
        with open(os.path.join(ROOT, rel), encoding="utf-8", errors="replace") as f:
            for n, line in enumerate(f, 1):
                hits = set()
                for lit in string_literals(line):
                    hits.update(t for t in EXT_TOKEN.findall(lit) if t in known)
                if len(hits) >= 3:
                    places.append(f"{rel}:{n}")
    return places


# name, function, goal
COUNTS = [
    ("quoted extension lists outside the catalogue", count_extension_lists, 0),
]


def main(argv):
    check = "--check" in argv
    verbose = "-v" in argv
    over = False
    for name, fn, goal in COUNTS:
        places = fn()
        print(f"{name}: {len(places)} (goal {goal})")
        if verbose:
            for p in places:
                print("  " + p)
        if len(places) > goal:
            over = True
    return 1 if check and over else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
