#!/usr/bin/env bash
# Very large rasters and long videos through pavengine8, beside the tool a user would run by hand:
# 1. a JPEG-tiled Aperio pyramid of SIZE x SIZE (default 30000): level 1 to JPEG beside
#    `vips jpegsave "x.svs[level=1]"`, the full slide to a deflated TIFF beside
#    `vips tiffsave --compression deflate`;
# 2. a VSI tile file of 60 x 60 JPEG tiles (512 px) to one JPEG beside `vips arrayjoin`;
#    wall time and peak resident memory (/usr/bin/time) as ratios, and the peak of the engine's
#    temporary folder; limits 1.1x time and 2x memory;
# 3. video to GIF: the cost of a frame must not grow with the frames before it. Clips giving
#    100, 2900 and 3000 frames at rate 10: the last hundred frames cost t(3000) - t(2900), the
#    first hundred t(100) (start-up included, which leans against the engine). Bound 1.0x.
# The engine and the tool it is measured beside run by turns, $RUNS times each (default 1), and
# the fastest run of each counts: a change in the machine's load falls on both sides alike. Their
# processor time (user + system) is printed beside: on a loaded machine it tells the work apart
# from the waiting. Outputs are checked by vipsheader and gifsicle, so a run that wrote less never
# counts.
# Usage: bench/large_rasters.sh [build-dir] [size]   (defaults: build, 30000). PARTS picks the
# measures by letter: l (level 1), f (full slide), v (VSI), g (GIF); default lfvg.
set -euo pipefail
BUILD=${1:-build}
SIZE=${2:-30000}
RUNS=${RUNS:-1}
PARTS=${PARTS:-lfvg}
TIME_LIMIT=1.1
RSS_LIMIT=2.0
GIF_LIMIT=1.0
ENGINE="$(cd "$BUILD" && pwd)/bin/pavengine8"
[ -x "$ENGINE" ] || { echo "no $ENGINE: build the pavengine8 target first" >&2; exit 1; }
for t in vips vipsheader tiffset convert ffmpeg gifsicle bc du /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "missing $t (scripts/deps.sh)" >&2; exit 1; }
done
WORK=$(mktemp -d "${TMPDIR:-/tmp}/pav_large.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" TMPDIR="$WORK/tmp"
JOBS="$TMPDIR/Pictavo8-$(id -u)"
mkdir -p "$HOME" "$JOBS" "$WORK/in" "$WORK/ref"
chmod 700 "$JOBS"

verdict=0
ratio() { echo "$1 / $2" | bc -l; }
check() {
  local name=$1 r=$2 limit=$3
  if [ "$(echo "$r <= $limit" | bc -l)" = 1 ]; then printf "  %s: %.2fx (limit %s)\n" "$name" "$r" "$limit"
  else printf "  %s: %.2fx, over the limit %s\n" "$name" "$r" "$limit"; verdict=1; fi
}

# "wall-seconds peak-KiB user-seconds system-seconds peak-temp-KiB" of the fastest of $RUNS runs
# of the command; the temporary folder is sampled every 0.2 s while it runs.
measure() {
  local best="" line peak_tmp
  for _ in $(seq "$RUNS"); do
    rm -rf "${TMPDIR:?}"/pav* "$TMPDIR"/*.tif "$TMPDIR"/*.v 2>/dev/null || true
    /usr/bin/time -f "%e %M %U %S" -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/err.txt" &
    local pid=$! top=0 now
    while kill -0 "$pid" 2>/dev/null; do
      # Files that vanish while du counts make it complain; the count it gives still holds.
      now=$( (du -sk "$TMPDIR" 2>/dev/null || true) | cut -f1 | head -1)
      [ "${now:-0}" -gt "$top" ] && top=$now
      sleep 0.2
    done
    wait "$pid" || true
    line=$(tail -1 "$WORK/time.txt")
    if [ -z "$best" ] || [ "$(echo "${line%% *} < ${best%% *}" | bc -l)" = 1 ]; then best=$line peak_tmp=$top; fi
  done
  echo "$best $peak_tmp"
}
wall() { echo "$1" | cut -d' ' -f1; }
rss() { echo "$1" | cut -d' ' -f2; }
cpu() { echo "$1" | awk '{print $3 + $4}'; }
tmpk() { echo "$1" | cut -d' ' -f5; }
# The engine's measure and the tool's, run by turns $RUNS times: sets e and r to the fastest run
# of each. $1 and $2 are the functions that run one of each.
faster() { [ -z "$2" ] || [ "$(echo "${1%% *} < ${2%% *}" | bc -l)" = 1 ]; }
by_turns() {
  local line
  e="" r=""
  for _ in $(seq "$RUNS"); do
    line=$(RUNS=1 "$1")
    if faster "$line" "$e"; then e=$line; fi
    line=$(RUNS=1 "$2")
    if faster "$line" "$r"; then r=$line; fi
  done
}

# One engine job on source $1 into extension $2 with the extra settings lines $3. The engine
# takes its settings file away, so each run gets a fresh copy; /usr/bin/time runs the engine
# itself (the copy's shell ends in it).
run_job() {
  rm -rf "$WORK/out"; mkdir -p "$WORK/out"
  printf '%s\n' "$1" > "$WORK/list.txt"
  printf '[Main]\nUse_file_list=%s\nDest_ext=%s\nCpu_priority=2\n[Places]\nCount=1\nType1=local\nFolder1=%s\nOption1=2\n%b' \
    "$WORK/list.txt" "$2" "$WORK/out" "$3" > "$WORK/job.cfg"
  measure sh -c 'cp "$1" "$2" && exec "$3" 1 "$2" "$4"' sh "$WORK/job.cfg" "$JOBS/qvplarge.cfg" "$ENGINE" "$WORK/job.log"
}
report() {
  local name=$1 e=$2 r=$3
  printf "  %s: pavengine8 %.1f s (%.1f s processor), %d MiB, temporary peak %d MiB; vips %.1f s (%.1f s), %d MiB\n" \
    "$name" "$(wall "$e")" "$(cpu "$e")" "$(( $(rss "$e") / 1024 ))" "$(( $(tmpk "$e") / 1024 ))" "$(wall "$r")" \
    "$(cpu "$r")" "$(( $(rss "$r") / 1024 ))"
  check "$name time" "$(ratio "$(wall "$e")" "$(wall "$r")")" "$TIME_LIMIT"
  check "$name memory" "$(ratio "$(rss "$e")" "$(rss "$r")")" "$RSS_LIMIT"
}
size_of() { echo "$(vipsheader -f width "$1")x$(vipsheader -f height "$1")"; }

part() { case $PARTS in *"$1"*) return 0 ;; *) return 1 ;; esac; }

if part l || part f; then
echo "making a ${SIZE}² Aperio pyramid..."
convert -size 1000x1000 plasma:fractal -seed 7 -depth 8 "$WORK/seed.png"
vips resize "$WORK/seed.png" "$WORK/big.v" "$(echo "$SIZE / 1000" | bc -l)"
vips tiffsave "$WORK/big.v" "$WORK/in/slide.svs" --tile --pyramid --compression jpeg --Q 85 \
  --tile-width 256 --tile-height 256
rm -f "$WORK/big.v"
tiffset -s 270 "Aperio Image Library v10.0.50 bench|AppMag = 20" "$WORK/in/slide.svs"

echo "1. slide level 1 to JPEG, the full slide to a deflated TIFF"
if part l; then
level1_job() { run_job "$WORK/in/slide.svs" jpg '[SVS]\nLevel=1\n'; }
level1_vips() { measure vips jpegsave "$WORK/in/slide.svs[level=1]" "$WORK/ref/l1.jpg"; }
by_turns level1_job level1_vips
[ -f "$WORK/out/slide.jpg" ] || { echo "the level-1 job wrote nothing" >&2; cat "$WORK/job.log" >&2; exit 1; }
got=$(size_of "$WORK/out/slide.jpg")
[ "$got" = "$(size_of "$WORK/ref/l1.jpg")" ] || { echo "level 1 is $got, vips gives $(size_of "$WORK/ref/l1.jpg")" >&2; exit 1; }
report "level 1 to JPEG ($got)" "$e" "$r"
rm -f "$WORK/ref/l1.jpg"
fi
if part f; then
full_job() { run_job "$WORK/in/slide.svs" tif '[SVS]\nLevel=-1\n'; }
full_vips() { measure vips tiffsave "$WORK/in/slide.svs" "$WORK/ref/full.tif" --compression deflate; }
by_turns full_job full_vips
[ -f "$WORK/out/slide.tif" ] || { echo "the full-slide job wrote nothing" >&2; cat "$WORK/job.log" >&2; exit 1; }
got=$(size_of "$WORK/out/slide.tif")
[ "$got" = "$(size_of "$WORK/ref/full.tif")" ] || { echo "the full slide is $got" >&2; exit 1; }
report "full slide to deflated TIFF ($got)" "$e" "$r"
rm -rf "$WORK/ref/full.tif" "$WORK/out"
fi
rm -f "$WORK/in/slide.svs"
fi

if part v; then

echo "2. 60 x 60 VSI tiles to one JPEG"
# The tile file: a 64-byte "SIS" header, a 36-byte entry a tile (x, y, offset, size), the JPEGs.
mkdir -p "$WORK/tiles" "$WORK/in/_scan_/stack1"
for i in 0 1 2 3; do
  convert -size 512x512 plasma:fractal -seed "$i" -quality 90 "$WORK/tiles/seed$i.jpg"
done
python3 - "$WORK" <<'EOF'
import struct, sys, os
work = sys.argv[1]
seeds = [open(os.path.join(work, "tiles", "seed%d.jpg" % i), "rb").read() for i in range(4)]
n, header = 60, 64
table, data, names = bytearray(), bytearray(), []
offset = header + n * n * 36
for y in range(n):
    for x in range(n):
        tile = seeds[(x + y) % 4]
        table += struct.pack("<9I", 0, x, y, 0, 0, offset, 0, len(tile), 0)
        data += tile
        offset += len(tile)
        names.append("seed%d.jpg" % ((x + y) % 4))
head = b"SIS" + bytes(29) + struct.pack("<III", header, 0, n * n)
head += bytes(header - len(head))
open(os.path.join(work, "in", "_scan_", "stack1", "frame_t.ets"), "wb").write(head + table + data)
open(os.path.join(work, "tiles.txt"), "w").write(" ".join(names))
EOF
echo vsi > "$WORK/in/scan.vsi"
# vips holds every tile file open at once: 3600 of them pass the usual limit of 1024. The names
# are given relative to the tile folder: one argument may hold at most 128 KiB.
ulimit -n 8192 2>/dev/null || ulimit -n "$(ulimit -Hn)"
vsi_job() { run_job "$WORK/in/scan.vsi" jpg ''; }
vsi_vips() {
  measure sh -c 'cd "$1" && exec vips arrayjoin "$2" "$3" --across 60' sh "$WORK/tiles" "$(cat "$WORK/tiles.txt")" \
    "$WORK/ref/vsi.jpg"
}
by_turns vsi_job vsi_vips
[ -f "$WORK/out/scan.jpg" ] || { echo "the VSI job wrote nothing" >&2; cat "$WORK/job.log" >&2; exit 1; }
got=$(size_of "$WORK/out/scan.jpg")
[ -f "$WORK/ref/vsi.jpg" ] || { echo "vips arrayjoin wrote nothing:" >&2; cat "$WORK/err.txt" >&2; exit 1; }
[ "$got" = "$(size_of "$WORK/ref/vsi.jpg")" ] || { echo "the VSI picture is $got" >&2; exit 1; }
report "VSI to JPEG ($got)" "$e" "$r"
rm -rf "$WORK/ref/vsi.jpg" "$WORK/out" "$WORK/in/_scan_" "$WORK/tiles"
fi

if part g; then

echo "3. video to GIF at rate 10: 100, 2900 and 3000 frames"
declare -A gif_t
for frames in 100 2900 3000; do
  ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc=size=320x240:rate=25" -t $((frames / 10)) \
    -pix_fmt yuv420p "$WORK/in/v$frames.mp4"
  e=$(run_job "$WORK/in/v$frames.mp4" gif '[Video]\nRate=10\n')
  n=$(gifsicle --info "$WORK/out/v$frames.gif" 2>/dev/null | grep -Eo '^\* [^ ]+ [0-9]+ images' | grep -Eo '[0-9]+ images' | cut -d' ' -f1)
  [ "$n" = "$frames" ] || { echo "the $frames-frame job wrote ${n:-no} frames" >&2; exit 1; }
  gif_t[$frames]=$(wall "$e")
  rm -f "$WORK/in/v$frames.mp4"
done
first=$(echo "${gif_t[100]} / 100" | bc -l)
last=$(echo "(${gif_t[3000]} - ${gif_t[2900]}) / 100" | bc -l)
printf "  3000 frames %.1f s; per frame: first hundred %.1f ms, last hundred %.1f ms\n" "${gif_t[3000]}" \
  "$(echo "$first * 1000" | bc -l)" "$(echo "$last * 1000" | bc -l)"
check "last hundred / first hundred" "$(ratio "$last" "$first")" "$GIF_LIMIT"
fi
exit $verdict
