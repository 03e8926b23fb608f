#!/usr/bin/env bash
# Drawing batch benchmark: N small DXF drawings (ezdxf) to PDF through pavengine8, once with a
# worker per core of the given set and once on one core (one worker). The drawing tools run
# outside the engine's lock, so the first should be close to the core count times faster.
# Beside each whole-job rate:
#  - the CPU time the run took (the engine's, and the DXF tool server's requests from its notes:
#    the server is not the engine's child, as it stays for the next job) over its wall time;
#  - from the DXF tool server's own notes (PAVDXF_TRACE), how many requests it served at once
#    (most and mean), what a request took, and of that how long it ran, waited for a core and
#    was blocked; and the rate from the first request to the last, without the job's fixed
#    start (the engine, and the server loading Python's libraries before its first drawing).
#  - when the first request began, what it took, and how long the job ran after the last one.
# A one-file job runs first on each core set, untimed but reported: the user's first job builds
# matplotlib's font list, which later jobs copy from the user's cache, and starts the DXF tool's
# server, which stays loaded for the next jobs; so both timed runs start as a returning user's
# job does. Last, the machine's own ceiling: a fixed CPU-bound Python loop run once on
# each core of the set at the same time, beside one copy alone on the first core (where the one
# worker runs; the range alone on each core is shown too); the rate it gains is what the cores
# deliver side by side, against which the workers' ratio is read (best of three rounds).
# On a loaded machine the waits for a core, not the rates, show whether the workers run side by
# side. Usage: bench/vector_routes.sh [build-dir] [N] [cores, e.g. 2-7]
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_help "$@"
BUILD=${1:-build}
N=${2:-100}
CORES=${3:-0-$(($(nproc) - 1))}
ENGINE=$(bench_program "$BUILD" bin/pavengine8)
/usr/bin/python3 -c "import ezdxf" 2>/dev/null || { echo "missing python3-ezdxf (scripts/deps.sh)" >&2; exit 1; }
bench_workdir vec

/usr/bin/python3 - "$WORK/in" "$N" <<'PY'
import sys, ezdxf
for i in range(int(sys.argv[2])):
    d = ezdxf.new("R2010")
    m = d.modelspace()
    m.add_line((0, 0), (200 + i, 0))
    m.add_line((0, 0), (0, 100))
    m.add_circle((150, 50), 20 + i % 7)
    d.saveas("%s/d%03d.dxf" % (sys.argv[1], i))
PY
ls "$WORK"/in/*.dxf > "$WORK/list.txt"
now() { date +%s.%N; }

run() {  # run NAME CORES [LIST]
  mkdir -p "$WORK/$1"
  local cfg="$JOBDIR/qvp$1.cfg"
  cat > "$cfg" <<INI
[Main]
Use_file_list=${3:-$WORK/list.txt}
Dest_ext=pdf
Cpu_priority=2
[Places]
Count=1
Type1=local
Folder1=$WORK/$1
Option1=2
INI
  local t0 t1
  t0=$(now)
  echo "$t0" > "$WORK/$1.start"
  PAVDXF_TRACE="$WORK/$1.trace" /usr/bin/time -f "%U %S" -o "$WORK/$1.cpu" taskset -c "$2" "$ENGINE" 1 "$cfg" "$WORK/$1.log"
  t1=$(now)
  echo "$t1" > "$WORK/$1.end"
  echo "$t1 - $t0" | bc
}
busy() {  # busy NAME SECONDS: CPU seconds (the engine's, and the server's from its notes) over wall seconds
  read -r u s < "$WORK/$1.cpu"
  local served
  served=$(awk 'NF == 6 { t += $5 } END { printf "%.3f", t }' "$WORK/$1.trace" 2>/dev/null || echo 0)
  echo "($u + $s + $served) / $2" | bc -l | cut -c1-4
}
served() {  # served NAME: the server's requests side by side, from its notes
  /usr/bin/python3 - "$WORK/$1.trace" "$(cat "$WORK/$1.start")" "$(cat "$WORK/$1.end")" <<'PY'
import sys
rows = [l.split() for l in open(sys.argv[1]) if len(l.split()) == 6]
start, end = float(sys.argv[2]), float(sys.argv[3])
if not rows:
    print("  no requests noted"); sys.exit()
ev = sorted([(float(r[1]), 1) for r in rows] + [(float(r[2]), -1) for r in rows])
cur = most = 0; area = 0.0; last = ev[0][0]
for t, d in ev:
    area += cur * (t - last); cur += d; most = max(most, cur); last = t
span = ev[-1][0] - ev[0][0]
n = len(rows); wall = sum(float(r[2]) - float(r[1]) for r in rows)
ran = sum(float(r[4]) for r in rows); waited = sum(float(r[5]) for r in rows)
print("  server: %d requests by %d children, at most %d and on average %.2f at once; a request "
      "%.3f s (ran %.3f, waited for a core %.3f, blocked %.3f); first to last request %.2f s, %.2f files/s"
      % (n, len({r[0] for r in rows}), most, area / span if span > 0 else 1, wall / n, ran / n,
         waited / n, (wall - ran - waited) / n, span, n / span if span > 0 else 0))
first = min(rows, key=lambda r: float(r[1]))
print("  job: first request %.2f s after the start (it took %.3f s), end %.2f s after the last answer"
      % (ev[0][0] - start, float(first[2]) - float(first[1]), end - ev[-1][0]))
PY
}
ceiling() {  # ceiling CORES: one CPU-bound loop per core at once beside one alone
  /usr/bin/python3 - "$1" <<'PY'
import os, subprocess, sys
cores = []
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    cores += range(int(a), int(b or a) + 1)
loop = ("import time\nt = time.perf_counter()\nx = 0\nfor i in range(4000000): x += i * i\n"
        "print(time.perf_counter() - t)\n")
def together(on):
    runs = [subprocess.Popen(["taskset", "-c", str(c), "/usr/bin/python3", "-c", loop],
                             stdout=subprocess.PIPE, text=True) for c in on]
    return [float(r.communicate()[0]) for r in runs]
# Best of three each: a neighbour's burst on the host shows in one round, not in all. Alone on
# the first core, where the one worker runs; and once alone on each, as cores differ here.
alone = min(together(cores[:1])[0] for _ in range(3))
each = [together([c])[0] for c in cores]
side = min((together(cores) for _ in range(3)), key=max)
print("machine: a CPU-bound loop once on each of %d cores at the same time: %.2f s the slowest, "
      "%.2f s on average, beside %.2f s alone on core %d (%.2f-%.2f s alone on each); the cores "
      "deliver %.2fx the one worker's core"
      % (len(cores), max(side), sum(side) / len(side), alone, cores[0], min(each), max(each),
         len(cores) * alone / max(side)))
PY
}
# The user's first job: matplotlib's font list is built and kept in the user's cache, and the
# DXF tool's server, kept for the user's next jobs, loads. A server serves one set of cores, so
# a first job runs on each set.
head -n 1 "$WORK/list.txt" > "$WORK/first.txt"
first=$(run first "${CORES%%[-,]*}" "$WORK/first.txt")
run first_set "$CORES" "$WORK/first.txt" > /dev/null
many=$(run many "$CORES")
one=$(run one "${CORES%%[-,]*}")
echo "workers on $CORES: $(ls "$WORK"/many/*.pdf 2>/dev/null | wc -l) of $N PDFs, $(echo "$N / $many" | bc -l | cut -c1-6) files/s, $(busy many "$many") cores busy"
served many
echo "one worker: $(ls "$WORK"/one/*.pdf 2>/dev/null | wc -l) of $N PDFs, $(echo "$N / $one" | bc -l | cut -c1-6) files/s, $(busy one "$one") cores busy"
served one
echo "ratio: $(echo "$one / $many" | bc -l | cut -c1-5)"
echo "a user's first job (one drawing, the font list built): $(echo "$first" | cut -c1-5) s"
ceiling "$CORES"
