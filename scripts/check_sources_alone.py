#!/usr/bin/env python3
"""Every product source that a build compiles in a batch also compiles on its own (-fsyntax-only).

A batch (CMake's unity build) hands each source the includes of the sources before it, so a
source that lacks an include builds there and breaks the day its batch changes. This reads the
build's compile_commands.json, takes every batch file that the build compiled (its object is on
disk), and parses each source it includes alone, with the batch's own command: no code is made,
which costs a third of a compile. Argument: the build folder (built). Exit 1 when one fails.
"""
import concurrent.futures
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys

INCLUDE = re.compile(r'^#include\s+"([^"]+)"', re.M)
# Test, benchmark and fuzz programs are batched too; what is checked is the product's code.
OUTSIDE_PRODUCT = re.compile(r'/(tests|bench|fuzz)/')


def alone_command(entry, source):
    """The batch's command, parsing `source` alone: no object, no dependency file, no precompiled header."""
    args = entry['arguments'] if 'arguments' in entry else shlex.split(entry['command'])
    if os.path.basename(args[0]) == 'ccache':
        args = args[1:]
    out, skip = [args[0]], 0
    for i, a in enumerate(args[1:], 1):
        if skip:
            skip -= 1
            continue
        if a in ('-o', '-MF', '-MT', '-MQ'):
            skip = 1
        elif a in ('-c', '-MD', '-MMD', entry['file']):
            pass
        elif a == '-include' and i + 1 < len(args) and 'cmake_pch' in args[i + 1]:
            skip = 1
        elif a == '-Xclang' and i + 1 < len(args) and args[i + 1] in ('-include-pch', '-include'):
            skip = 3
        elif a.startswith('-Winvalid-pch'):
            pass
        else:
            out.append(a)
    return out + ['-fsyntax-only', source]


def batched_sources(build):
    entries = json.loads((build / 'compile_commands.json').read_text())
    # A source that some target of the build compiles on its own needs no parse of its own here
    # (a test program batches a few GUI sources that the GUI compiles one by one).
    alone = {os.path.realpath(e['file']) for e in entries if '/Unity/unity_' not in e['file']}
    for e in entries:
        unity = pathlib.Path(e['file'])
        if '/Unity/unity_' not in str(unity):
            continue
        obj = e.get('output')
        if obj is None:
            args = e['arguments'] if 'arguments' in e else shlex.split(e['command'])
            obj = args[args.index('-o') + 1] if '-o' in args else None
        if obj is None or not (pathlib.Path(e['directory']) / obj).exists():
            continue
        # The first source of a batch is compiled there as it would be alone: nothing comes before it.
        for src in INCLUDE.findall(unity.read_text())[1:]:
            if not OUTSIDE_PRODUCT.search(src) and os.path.realpath(src) not in alone:
                yield e, src


def check(job):
    entry, source = job
    r = subprocess.run(alone_command(entry, source), cwd=entry['directory'], capture_output=True, text=True)
    return source, r.returncode, r.stderr


def main(argv):
    if len(argv) != 2:
        print('usage: check_sources_alone.py BUILD_DIR')
        return 2
    jobs = list(batched_sources(pathlib.Path(argv[1]).resolve()))
    failed = []
    workers = int(os.environ.get('PAV_JOBS', os.cpu_count() or 2))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        for source, rc, err in pool.map(check, jobs):
            if rc != 0:
                failed.append(source)
                print(err[:4000], end='')
    for s in failed:
        print(f'{s}: does not compile on its own (an include its batch hands it is missing)')
    print(f'{len(jobs) - len(failed)} of {len(jobs)} batched sources compile on their own')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
