#!/usr/bin/env bash
# Geometry and filter actions on one large image: a 5000x5000 tiled TIFF (plasma, 128x128 tiles,
# uncompressed), 100 px cropped from each edge, shrunk to 90 % bilinear, sharpened 3x3, saved as
# TIFF. pavengine8 with crop, resize and sharpen lines beside vips (extract_area, resize
# --kernel linear, conv with the same 3x3 kernel, through .v files: times summed, memory of the
# largest run), gm convert and convert. Wall time and peak resident memory, median of 3, as
# ratios to vips.
# Usage: bench/actions.sh [build-dir]   (default: build)
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_help "$@"
BUILD=${1:-build}
ENGINE=$(bench_program "$BUILD" bin/pavengine8)
bench_tools vips gm convert iconv bc /usr/bin/time
bench_workdir actions
SRC="$WORK/in/big.tif"

echo "making a 5000x5000 tiled TIFF..."
convert -size 5000x5000 plasma:fractal -seed 7 -blur 0x1 -depth 8 -type TrueColor \
  -define tiff:tile-geometry=128x128 -compress none "$SRC"
# Centre 16, neighbours -1, scale 8: the engine's sharpen kernel at amount 10.
printf '3 3 8 0\n-1 -1 -1\n-1 16 -1\n-1 -1 -1\n' > "$WORK/sharpen.mat"
KERNEL="-1,-1,-1,-1,16,-1,-1,-1,-1"

# "seconds peak-KiB" of one command.
measure() { /usr/bin/time -f "%e %M" -o "$WORK/time.txt" "$@" >/dev/null 2>&1 || true; tail -1 "$WORK/time.txt"; }

engine_run() {
  local out="$WORK/eng"
  rm -rf "$out"; mkdir -p "$out"
  echo "$SRC" > "$WORK/list.txt"
  printf '[Main]\nUse_file_list=%s\nDest_ext=tif\nCpu_priority=2\n[Places]\nCount=1\nType1=local\nFolder1=%s\nOption1=2\n[TIF]\nCompression=0\n' \
    "$WORK/list.txt" "$out" > "$JOBDIR/qvpbench.cfg"
  # crop 100 a side; resize to 90 % (per cent, stretch, fast linear); sharpen.
  { printf '\xff\xfe'; printf '%s\r\n' "crop(100;100;100;100)" "resize(90;90;2;0;0;1)" "sharpen(10)" | iconv -f UTF-8 -t UTF-16LE; } > "$WORK/job.act"
  measure "$ENGINE" 1 "$JOBDIR/qvpbench.cfg" "$WORK/job.act" "$WORK/eng.log"
}

vips_run() {
  local a b c
  a=$(measure vips extract_area "$SRC" "$WORK/a.v" 100 100 4800 4800)
  b=$(measure vips resize "$WORK/a.v" "$WORK/b.v" 0.9 --kernel linear)
  c=$(measure vips conv "$WORK/b.v" "$WORK/o.v.tif" "$WORK/sharpen.mat" --precision integer)
  rm -f "$WORK/a.v" "$WORK/b.v"
  echo "$a $b $c" | awk '{ m = $2; if ($4 > m) m = $4; if ($6 > m) m = $6; printf "%.2f %d\n", $1 + $3 + $5, m }'
}

magick_run() {  # $1 gm or convert
  if [ "$1" = gm ]; then
    measure gm convert "$SRC" -crop 4800x4800+100+100 -filter triangle -resize 90% -convolve "$KERNEL" -compress none "$WORK/o.g.tif"
  else
    measure convert "$SRC" -crop 4800x4800+100+100 +repage -filter triangle -resize 90% \
      -morphology Convolve "3x3: $(echo "$KERNEL" | awk -F, '{ for (i = 1; i <= NF; i++) printf "%s%g", (i > 1 ? "," : ""), $i / 8 }')" \
      -compress none "$WORK/o.c.tif"
  fi
}

median3() {  # runs "$@" three times, prints the median time and its memory
  local r=() i
  for i in 1 2 3; do r+=("$("$@")"); done
  printf '%s\n' "${r[@]}" | sort -n | sed -n 2p
}

read -r vt vm <<<"$(median3 vips_run)"
read -r et em <<<"$(median3 engine_run)"
read -r gt gmm <<<"$(median3 magick_run gm)"
read -r ct cm <<<"$(median3 magick_run convert)"
# A failed line would make the engine look fast: its output must be there, 4320 x 4320.
size=$(identify -format '%wx%h' "$WORK/eng/big.tif" 2>/dev/null || true)
[ "$size" = 4320x4320 ] || { echo "the engine wrote no 4320x4320 TIFF (got '$size'):" >&2; iconv -f UTF-16LE -t UTF-8 "$WORK/eng.log" | tr -d '\r' >&2; exit 1; }
printf "%-10s %7s %7s %9s\n" tool sec "x vips" "RSS x"
for row in "vips $vt $vm" "pavengine8 $et $em" "gm $gt $gmm" "convert $ct $cm"; do
  read -r n t m <<<"$row"
  printf "%-10s %7.2f %7.2f %9.2f\n" "$n" "$t" "$(echo "$t / $vt" | bc -l)" "$(echo "$m / $vm" | bc -l)"
done
echo "target: pavengine8 <= 0.80 x vips"
