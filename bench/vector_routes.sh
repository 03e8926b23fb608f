#!/usr/bin/env bash
# Drawing batch benchmark: N small DXF drawings (ezdxf) to PDF through pavengine8, once with a
# worker per core of the given set and once on one core (one worker). The drawing tools run
# outside the engine's lock, so the first should be close to the core count times faster. Beside
# each rate: the CPU time the run took (engine and tools) over its wall time, the cores it kept
# busy; on a loaded machine that, not the rate, shows whether the workers run side by side.
# Usage: bench/vector_routes.sh [build-dir] [N] [cores, e.g. 2-7]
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

run() {  # run NAME CORES
  mkdir -p "$WORK/$1"
  local cfg="$JOBDIR/qvp$1.cfg"
  cat > "$cfg" <<INI
[Main]
Use_file_list=$WORK/list.txt
Dest_ext=pdf
Cpu_priority=2
[Places]
Count=1
Type1=local
Folder1=$WORK/$1
Option1=2
INI
  local t0 t1
  t0=$(now); /usr/bin/time -f "%U %S" -o "$WORK/$1.cpu" taskset -c "$2" "$ENGINE" 1 "$cfg" "$WORK/$1.log"; t1=$(now)
  echo "$t1 - $t0" | bc
}
busy() {  # busy NAME SECONDS: CPU seconds over wall seconds
  read -r u s < "$WORK/$1.cpu"
  echo "($u + $s) / $2" | bc -l | cut -c1-4
}
many=$(run many "$CORES")
one=$(run one "${CORES%%[-,]*}")
echo "workers on $CORES: $(ls "$WORK"/many/*.pdf 2>/dev/null | wc -l) of $N PDFs, $(echo "$N / $many" | bc -l | cut -c1-6) files/s, $(busy many "$many") cores busy"
echo "one worker: $(ls "$WORK"/one/*.pdf 2>/dev/null | wc -l) of $N PDFs, $(echo "$N / $one" | bc -l | cut -c1-6) files/s, $(busy one "$one") cores busy"
echo "ratio: $(echo "$one / $many" | bc -l | cut -c1-5)"
