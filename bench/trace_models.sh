#!/usr/bin/env bash
# Tracing and model-view benchmark through pavengine8:
#  1. an A4 page at 300 dpi to DXF (threshold, crop, the tracer) beside potrace alone on the
#     same bitmap, best of three runs each;
#  2. a 36-view series of one model (one X server for the whole job) beside xvfb-run starting
#     a server for each view.
# Usage: bench/trace_models.sh [build-dir] [page]   (default: build; "page" runs the first alone)
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_help "$@"
BUILD=${1:-build}
ONLY=${2:-}
ENGINE=$(bench_program "$BUILD" bin/pavengine8)
if [ "$ONLY" = page ]; then bench_tools convert potrace bc; else bench_tools convert potrace f3d Xvfb xvfb-run assimp bc; fi
bench_workdir trace
mkdir -p "$WORK/out" "$WORK/peer"
now() { date +%s.%N; }
best() { printf '%s\n' "$@" | sort -g | head -1; }

job() {  # job NAME SOURCE DEST-EXT [extra ini lines]: the job's seconds
  local cfg="$JOBDIR/qvp$1.cfg"
  echo "$2" > "$WORK/$1.txt"
  rm -rf "$WORK/out" && mkdir -p "$WORK/out"
  { printf '[Main]\nUse_file_list=%s\nDest_ext=%s\nCpu_priority=2\n' "$WORK/$1.txt" "$3"
    printf '%b' "${4:-}"
    printf '[Places]\nCount=1\nType1=local\nFolder1=%s\nOption1=2\n' "$WORK/out"; } > "$cfg"
  local t0 t1
  t0=$(now); "$ENGINE" 1 "$cfg" "$WORK/$1.log"; t1=$(now)
  echo "$t1 - $t0" | bc
}

# 1. A page of text at 300 dpi.
text=$(for i in $(seq 1 60); do printf 'Line %02d: the quick brown fox jumps over the lazy dog 0123456789\n' "$i"; done)
convert -size 2480x3508 xc:white -font DejaVu-Sans -pointsize 34 -fill black -annotate +150+200 "$text" \
  -units PixelsPerInch -density 300 -type Grayscale "$WORK/in/page.png"
convert "$WORK/in/page.png" -threshold 50% -type bilevel "$WORK/peer/page.bmp"
engine=() peer=()
for run in 1 2 3; do
  engine+=("$(job page "$WORK/in/page.png" dxf '[VEC]\nRas2Vec_option=2\n')")
  t0=$(now); potrace -n -x 0.0846 -b dxf -o "$WORK/peer/page.dxf" "$WORK/peer/page.bmp"; t1=$(now)
  peer+=("$(echo "$t1 - $t0" | bc)")
done
[ -s "$WORK/out/page.dxf" ] || { echo "the engine wrote no DXF:" >&2; iconv -f UTF-16LE -t UTF-8 "$WORK/page.log" >&2; exit 1; }
e=$(best "${engine[@]}") p=$(best "${peer[@]}")
echo "A4 300 dpi page to DXF: pavengine8 ${e}s, potrace alone ${p}s, ratio $(echo "$e / $p" | bc -l | cut -c1-5)"
[ "$ONLY" = page ] && exit 0

# 2. 36 views of a 2 x 1 x 1 box, turned about y in 10 degree steps.
printf 'v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\nv 0 0 1\nv 2 0 1\nv 2 1 1\nv 0 1 1\n%s\n' \
  "f 1 3 2
f 1 4 3
f 5 6 7
f 5 7 8
f 1 2 6
f 1 6 5
f 2 3 7
f 2 7 6
f 3 4 8
f 3 8 7
f 4 1 5
f 4 5 8" > "$WORK/in/box.obj"
(cd "$WORK/in" && assimp export box.obj box.stl >/dev/null)
series='[STL_read]\nMulti_frames=1\nFrames=36\nChange_x=0\nChange_y=1\nChange_z=0\nX_from=0\nY_from=0\nY_to=350\nZ_from=0\n[TIF]\nCompression=0\n[Multipage]\nOption=1\n'
e=$(job views "$WORK/in/box.stl" tif "$series")
pages=$(identify "$WORK/out/box.tif" 2>/dev/null | wc -l)
t0=$(now)
for i in $(seq 0 35); do
  xvfb-run -a f3d --dry-run --quiet --output="$WORK/peer/v$i.png" --resolution=800,600 --bg-color=1,1,1 \
    --camera-azimuth-angle=$((i * 10)) "$WORK/in/box.stl"
done
t1=$(now)
p=$(echo "$t1 - $t0" | bc)
echo "36 views: pavengine8 ${e}s ($pages pages, one X server), xvfb-run per view ${p}s ($(ls "$WORK"/peer/v*.png | wc -l) pictures), ratio $(echo "$e / $p" | bc -l | cut -c1-5)"
