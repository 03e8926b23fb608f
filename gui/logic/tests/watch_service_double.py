#!/usr/bin/env python3
"""Stands in for the outside watch service: reads the watch-folder list again and again until
told to stop, and fails on any read that finds the file missing, cut short or out of order."""
import os
import sys

list_file, stop_file = sys.argv[1], sys.argv[2]
reads = 0
while not os.path.exists(stop_file):
    try:
        with open(list_file, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        print("missing list file")
        sys.exit(1)
    if not data.startswith(b"\xff\xfe"):
        print("no byte-order mark: %r" % data[:16])
        sys.exit(1)
    text = data[2:].decode("utf-16-le")
    sections, current = {}, None
    for line in text.split("\r\n"):
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1].lower()
            sections[current] = {}
        elif "=" in line and current is not None:
            k, v = line.split("=", 1)
            sections[current][k.strip().lower()] = v.strip()
    count = int(sections.get("main", {}).get("count", "-1"))
    if count < 1:
        print("bad count in %r" % text[:80])
        sys.exit(1)
    paths = [sections.get("folder%d" % n, {}).get("path") for n in range(1, count + 1)]
    want = ["/watch/%d" % n for n in range(1, count + 1)]
    if paths != want or "description" not in sections["folder%d" % count]:
        print("partial or out of order: %r" % paths)
        sys.exit(1)
    reads += 1
    if reads == 1:
        open(stop_file + ".ready", "w").close()
print("reads=%d " % reads)
