#!/usr/bin/python3
"""A stand-in for pavengine8 in the runner's tests.

It appends {"argv": [...], "pid": n, "pgid": n} to $FAKE_ENGINE_RECORD, then plays the JSON list
of steps in $FAKE_ENGINE_SCRIPT, writing the UTF-16 LE log the runner follows (the argument
ending in ".log"). Steps:
  {"line": text}                  a whole line, flushed
  {"half": text, "pause": s}      the first half, a pause, then the rest and the line end
  {"sleep": s}
  {"tool": [argv...], "pidfile": p} start a child process and write its pid to p
  {"signal": "SEGV"}              end by that signal
  {"exit": n}
"""
import json
import os
import signal
import subprocess
import sys
import time

with open(os.environ["FAKE_ENGINE_RECORD"], "a") as f:
    f.write(json.dumps({"argv": sys.argv, "pid": os.getpid(), "pgid": os.getpgid(0)}) + "\n")

log_path = next((a for a in sys.argv[1:] if a.lower().endswith(".log")), None)
log = open(log_path, "ab") if log_path else None


def put(text):
    if log:
        log.write(text.encode("utf-16-le"))
        log.flush()


with open(os.environ["FAKE_ENGINE_SCRIPT"]) as f:
    steps = json.load(f)

for step in steps:
    if "line" in step:
        put(step["line"] + "\r\n")
    elif "half" in step:
        t = step["half"]
        put(t[: len(t) // 2])
        time.sleep(step.get("pause", 0.2))
        put(t[len(t) // 2:] + "\r\n")
    elif "sleep" in step:
        time.sleep(step["sleep"])
    elif "tool" in step:
        p = subprocess.Popen(step["tool"])
        with open(step["pidfile"] + ".tmp", "w") as f:
            f.write(str(p.pid))
        os.rename(step["pidfile"] + ".tmp", step["pidfile"])
    elif "signal" in step:
        os.kill(os.getpid(), getattr(signal, "SIG" + step["signal"]))
        time.sleep(5)
    elif "exit" in step:
        sys.exit(step["exit"])
