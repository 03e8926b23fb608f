#!/usr/bin/env python3
"""Lists every `catch (...) {}` with nothing in it in product code (tests are left out).

A failure caught must go on with its reason (to the log line, the caller's reason text, or raised
again); where dropping it is the right answer, a comment in the block says why. Exit 1 when one
is found. Arguments: the trees to look at (default: every product folder under the source root).
"""
import pathlib
import re
import sys

EMPTY = re.compile(r'catch\s*\(\s*\.\.\.\s*\)\s*\{\s*\}')


def empty_catches(root):
    for path in sorted(pathlib.Path(root).rglob('*')):
        if path.suffix not in ('.cpp', '.h') or 'tests' in path.parts:
            continue
        text = path.read_text(errors='replace')
        for m in EMPTY.finditer(text):
            yield path, text.count('\n', 0, m.start()) + 1


def main(argv):
    source = pathlib.Path(__file__).resolve().parent.parent
    roots = argv[1:] or [source / d for d in ('platform', 'imagecore', 'formats', 'settings', 'engine', 'mesh', 'imagelib',
                                              'shellmenu', 'gui', 'runner', 'farewell')]
    found = [(p, n) for r in roots for p, n in empty_catches(r)]
    for p, n in found:
        print(f'{p}:{n}: catch (...) drops the failure without a word')
    if found:
        print(f'{len(found)} empty catch (...) block(s)')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
