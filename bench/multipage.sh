#!/usr/bin/env bash
# Multi-page output through pavengine8: the cost of a page must not grow with the pages before
# it. TIFF: jobs of one source of 1, 100, 200 and 300 pages; DCX (which keeps the pages of one
# source apart): jobs of 1, 100, 200 and 300 one-page sources grouped into one file; PDF: jobs
# of 1, 100, 200 and 300 one-page sources made into one PDF for the whole job. The last
# hundred pages cost t(300) - t(200), the first hundred t(100) - t(1) (the one-page job holds the
# start-up). Each job runs a few times and the fastest run counts. The pages written are counted
# by tiffinfo (TIFF), ImageMagick's identify (DCX) or qpdf (PDF). Fails when the ratio passes
# the limit.
# Usage: bench/multipage.sh [build-dir] [limit] [tif|dcx|pdf]   (defaults: build, 1.2, tif)
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_help "$@"
BUILD=${1:-build}
LIMIT=${2:-1.2}
EXT=${3:-tif}
case $EXT in tif|dcx|pdf) ;; *) echo "output format tif, dcx or pdf, not $EXT" >&2; exit 1 ;; esac
RUNS=${RUNS:-3}
ENGINE=$(bench_program "$BUILD" bin/pavengine8)
bench_tools convert identify tiffinfo qpdf bc
bench_workdir pages

echo "making 1-, 100-, 200- and 300-page TIFFs (160x120 RGB, LZW)..."
convert -size 160x120 plasma:fractal -seed 3 -depth 8 -compress lzw "$WORK/in/p1.tif"
for n in 100 200 300; do
  convert "$WORK/in/p1.tif" -duplicate $((n - 1)) -compress lzw "$WORK/in/p$n.tif"
done
mkdir -p "$WORK/in/one"
for i in $(seq 300); do cp "$WORK/in/p1.tif" "$WORK/in/one/s$(printf %03d "$i").tif"; done

# Wall seconds of the fastest of $RUNS jobs converting $1 pages; checks the page count.
job() {
  local n=$1 best="" out="$WORK/out$1"
  for _ in $(seq "$RUNS"); do
    rm -rf "$out"; mkdir -p "$out"
    if [ "$EXT" = tif ]; then
      printf '%s\n' "$WORK/in/p$n.tif" > "$WORK/list.txt"
    else
      ls "$WORK"/in/one/*.tif | head -n "$n" > "$WORK/list.txt"
    fi
    printf '[Main]\nUse_file_list=%s\nDest_ext=%s\nCpu_priority=2\n[Places]\nCount=1\nType1=local\nFolder1=%s\nOption1=2\n[TIF]\nCompression=7\n[Multipage]\nOption=%s\nGroup=%s\n' \
      "$WORK/list.txt" "$EXT" "$out" "$(case $EXT in tif) echo 1 ;; dcx) echo 4 ;; pdf) echo 2 ;; esac)" "$n" > "$JOBDIR/qvppages.cfg"
    local t0 t1 t
    t0=$(date +%s.%N)
    "$ENGINE" 1 "$JOBDIR/qvppages.cfg" "$WORK/job.log" >/dev/null 2>&1
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  local pages
  if [ "$EXT" = tif ]; then
    pages=$(tiffinfo "$out/p$n.tif" 2>/dev/null | grep -c 'Image Width' || true)
  elif [ "$EXT" = dcx ]; then
    pages=$(identify "dcx:$(ls "$out"/*.dcx | head -1)" 2>/dev/null | wc -l || true)
  else
    pages=$(qpdf --show-npages "$(ls "$out"/*.pdf | head -1)" 2>/dev/null || true)
  fi
  [ "$pages" = "$n" ] || { echo "the $n-page job wrote $pages pages" >&2; exit 1; }
  echo "$best"
}

t1=$(job 1); t100=$(job 100); t200=$(job 200); t300=$(job 300)
first=$(echo "($t100 - $t1) / 99" | bc -l)
last=$(echo "($t300 - $t200) / 100" | bc -l)
ratio=$(echo "$last / $first" | bc -l)
printf "jobs (s): 1 page %.3f, 100 pages %.3f, 200 pages %.3f, 300 pages %.3f\n" "$t1" "$t100" "$t200" "$t300"
printf "per page: first hundred %.2f ms, last hundred %.2f ms, ratio %.2f (limit %s)\n" \
  "$(echo "$first * 1000" | bc -l)" "$(echo "$last * 1000" | bc -l)" "$ratio" "$LIMIT"
[ "$(echo "$ratio <= $LIMIT" | bc -l)" = 1 ] || { echo "a page costs more the more pages come before it" >&2; exit 1; }
