#!/usr/bin/env bash
# One large image with every core: a 5000x5000 tiled RGB TIFF (plasma, as in batch.sh) to PNG
# (level 6 filter none, and the job's default level 9), JPEG q85 (4:4:4), TIFF LZW and uncompressed, and
# BMP. pavengine8 beside vips copy with the same options, gm convert and convert. Prints wall
# time and peak resident memory as ratios to vips, with the output sizes, and the load.
# pavengine8 and vips run RUNS times by turns (default 3) and keep their fastest run, as one run
# on a shared machine swings by half; gm and convert run once.
# ONLY=word runs only the rows whose label holds it (case-insensitive), e.g. ONLY=jpeg.
# Usage: [RUNS=n] [ONLY=word] bench/single_image.sh [build-dir]   (default: build)
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_help "$@"
BUILD=${1:-build}
ENGINE=$(bench_program "$BUILD" bin/pavengine8)
bench_tools vips gm convert /usr/bin/time
bench_workdir single
SRC="$WORK/in/big.tif"

echo "making a 5000x5000 tiled RGB TIFF..."
convert -size 5000x5000 plasma:fractal -seed 7 -blur 0x1 -depth 8 -type TrueColor \
  -define tiff:tile-geometry=256x256 -compress none "$SRC"

RUNS=${RUNS:-3}
# "seconds peak-KiB" of one command.
measure() { /usr/bin/time -f "%e %M" -o "$WORK/time.txt" "$@" >/dev/null 2>&1 || true; cat "$WORK/time.txt" | tail -1; }
# The faster of two "seconds peak-KiB" figures.
faster() { if [ -z "$1" ] || [ "$(echo "${2% *} < ${1% *}" | bc)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

# $1 ext, $2.. extra ini lines
engine() {
  local ext=$1; shift
  local out="$WORK/eng" cfg="$JOBDIR/qvpbench.cfg"
  rm -rf "$out"; mkdir -p "$out"
  echo "$SRC" > "$WORK/list.txt"
  {
    printf '[Main]\nUse_file_list=%s\nDest_ext=%s\nCpu_priority=2\n' "$WORK/list.txt" "$ext"
    printf '[Places]\nCount=1\nType1=local\nFolder1=%s\nOption1=2\n' "$out"
    for l in "$@"; do printf '%s\n' "$l"; done
  } > "$cfg"
  measure "$ENGINE" 1 "$cfg" "$WORK/eng.log"
}

row() {  # $1 label, $2 ext, $3 vips options, $4 gm/convert options (word list), $5.. engine ini lines
  local label=$1 ext=$2 vopt=$3 mopt=$4; shift 4
  if [ -n "${ONLY:-}" ] && [[ ${label,,} != *"${ONLY,,}"* ]]; then return; fi
  local v="" e="" g c i
  rm -f "$WORK"/o.*
  for ((i = 0; i < RUNS; ++i)); do
    v=$(faster "$v" "$(measure vips copy "$SRC" "$WORK/o.v.$ext$vopt")")
    e=$(faster "$e" "$(engine "$ext" "$@")")
  done
  # shellcheck disable=SC2086
  g=$(measure gm convert "$SRC" $mopt "$WORK/o.g.$ext")
  # shellcheck disable=SC2086
  c=$(measure convert "$SRC" $mopt "$WORK/o.c.$ext")
  local es; es=$(du -sb "$WORK/eng" | cut -f1)
  read -r vt vm <<<"$v"; read -r et em <<<"$e"; read -r gt gmm <<<"$g"; read -r ct cm <<<"$c"
  printf "%-22s %-10s %7s %7s %9s %12s   load %s\n" "$label" tool sec "x vips" "RSS x" bytes "$(cut -d' ' -f1-3 /proc/loadavg)"
  printf "%-22s %-10s %7.2f %7.2f %9.2f %12s\n" "" vips "$vt" 1 1 "$(stat -c %s "$WORK/o.v.$ext")"
  printf "%-22s %-10s %7.2f %7.2f %9.2f %12s\n" "" pavengine8 "$et" "$(echo "$et / $vt" | bc -l)" "$(echo "$em / $vm" | bc -l)" "$es"
  printf "%-22s %-10s %7.2f %7.2f %9.2f %12s\n" "" gm "$gt" "$(echo "$gt / $vt" | bc -l)" "$(echo "$gmm / $vm" | bc -l)" "$(stat -c %s "$WORK/o.g.$ext")"
  printf "%-22s %-10s %7.2f %7.2f %9.2f %12s\n" "" convert "$ct" "$(echo "$ct / $vt" | bc -l)" "$(echo "$cm / $vm" | bc -l)" "$(stat -c %s "$WORK/o.c.$ext")"
}

row "PNG level 6, no filter" png "[compression=6,filter=none]" "-quality 60" "[PNG]" "Compression=6"
row "PNG job default (9)"    png "[compression=9,filter=none]" "-quality 90"
# The engine writes JPEG without chroma subsampling: the peers are asked for the same.
row "JPEG q85, 4:4:4"        jpg "[Q=85,subsample-mode=off]" "-quality 85 -sampling-factor 1x1" "[JPG]" "Quality=85"
row "TIFF LZW"               tif "[compression=lzw]" "-compress lzw" "[TIF]" "Compression=7"
row "TIFF uncompressed"      tif "[compression=none]" "-compress none" "[TIF]" "Compression=0"
row "BMP"                    bmp "" ""
