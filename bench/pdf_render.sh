#!/usr/bin/env bash
# PDF pages drawn by pavengine8 beside the interpreter a user would run by hand, at 150 dpi:
#  1. a 40-page PDF to one multi-page TIFF, beside one `gs -sDEVICE=tiff24nc -sCompression=lzw`
#     run (limit 1.25x) and `pdftocairo -tiff` (reported);
#  2. a 50-page PDF to one PNG a page, beside `gs -sDEVICE=png16m` once, gs once per page, and
#     `pdftocairo -png` (reported);
#  3. 16 five-page PDFs in one job (a worker per core), beside as many gs runs at once as there
#     are cores (limit 1.25x).
# Each measure is the fastest of $RUNS runs (default 3). Pages written are counted (tiffinfo,
# the PNG files) so a faster run that wrote less never counts.
# Usage: bench/pdf_render.sh [build-dir] [limit]   (defaults: build, 1.25)
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_help "$@"
BUILD=${1:-build}
LIMIT=${2:-1.25}
RUNS=${RUNS:-3}
ENGINE=$(bench_program "$BUILD" bin/pavengine8)
bench_tools gs pdftocairo tiffinfo bc nproc
bench_workdir pdfbench
CORES=$(nproc)

# A PDF of N Letter pages: text, a grey ramp and a few filled shapes on each.
make_pdf() {
  local n=$1 out=$2 ps="$WORK/src$1.ps"
  {
    echo "%!PS"
    echo "/Helvetica findfont 36 scalefont setfont"
    for i in $(seq "$n"); do
      echo "0 1 50 { dup 50 div setgray 12 mul 60 add 600 10 120 rectfill } for"
      echo "0.8 0.2 0.1 setrgbcolor 306 396 120 0 360 arc fill"
      echo "0 setgray 72 700 moveto (Page $i of $n) show 72 200 moveto (The quick brown fox) show showpage"
    done
  } > "$ps"
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$out" "$ps"
}

# "wall cpu" of the fastest of $RUNS runs of the command: its wall seconds and the CPU seconds
# (user + system) of every process it started, which a loaded machine changes far less.
best_of() {
  local best="" cpu="" t0 t1 t c
  for _ in $(seq "$RUNS"); do
    t0=$(date +%s.%N)
    c=$( ("$@" >/dev/null 2>&1; times) | tail -1 |
      awk '{ s = 0; for (i = 1; i <= 2; i++) { split($i, a, "m"); sub("s", "", a[2]); s += a[1] * 60 + a[2] } print s }')
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t cpu=$c; fi
  done
  echo "$best $cpu"
}

# An engine job over the list file $1 into folder $2 as $3 with multipage option $4.
engine_job() {
  local list=$1 out=$2 ext=$3 option=$4
  rm -rf "$out"
  mkdir -p "$out"
  printf '[Main]\nUse_file_list=%s\nDest_ext=%s\nCpu_priority=2\n[Places]\nCount=1\nType1=local\nFolder1=%s\nOption1=2\n[TIF]\nCompression=7\n[PDF_EPS_PS]\nRes=150\nColor_res=2\n[Multipage]\nOption=%s\n' \
    "$list" "$ext" "$out" "$option" > "$JOBDIR/qvpbench.cfg"
  "$ENGINE" 1 "$JOBDIR/qvpbench.cfg" "$WORK/job.log"
}

gs_once() { gs -q -dSAFER -dBATCH -dNOPAUSE -r150 "$@"; }
gs_each_page() {
  local pdf=$1 n=$2 dir=$3
  for i in $(seq "$n"); do
    gs_once -sDEVICE=png16m -dFirstPage="$i" -dLastPage="$i" -sOutputFile="$dir/p$i.png" "$pdf"
  done
}
gs_parallel() {
  printf '%s\n' "$@" | xargs -P "$CORES" -I{} gs -q -dSAFER -dBATCH -dNOPAUSE -r150 -sDEVICE=tiff24nc \
    -sCompression=lzw -sOutputFile={}.tif {}
}
ratio() { echo "$1 / $2" | bc -l; }
verdict=0
check() {
  local name=$1 r=$2
  if [ "$(echo "$r <= $LIMIT" | bc -l)" = 1 ]; then printf "  %s: %.2fx (limit %s)\n" "$name" "$r" "$LIMIT"
  else printf "  %s: %.2fx, over the limit %s\n" "$name" "$r" "$LIMIT"; verdict=1; fi
}

echo "making the PDFs..."
make_pdf 40 "$WORK/in/forty.pdf"
make_pdf 50 "$WORK/in/fifty.pdf"
make_pdf 5 "$WORK/five.pdf"
mkdir -p "$WORK/in/batch"
for i in $(seq -w 16); do cp "$WORK/five.pdf" "$WORK/in/batch/b$i.pdf"; done

echo "1. 40 pages to a multi-page TIFF"
echo "$WORK/in/forty.pdf" > "$WORK/forty.txt"
read -r t_engine c_engine <<<"$(best_of engine_job "$WORK/forty.txt" "$WORK/o1" tif 1)"
pages=$(tiffinfo "$WORK/o1/forty.tif" 2>/dev/null | grep -c 'Image Width' || true)
[ "$pages" = 40 ] || { echo "the job wrote $pages pages of 40" >&2; exit 1; }
read -r t_gs c_gs <<<"$(best_of gs_once -sDEVICE=tiff24nc -sCompression=lzw -sOutputFile="$WORK/gs40.tif" "$WORK/in/forty.pdf")"
read -r t_cairo c_cairo <<<"$(best_of pdftocairo -tiff -r 150 "$WORK/in/forty.pdf" "$WORK/cairo40")"
printf "  wall: pavengine8 %.2f s, gs tiff24nc %.2f s, pdftocairo -tiff %.2f s\n" "$t_engine" "$t_gs" "$t_cairo"
printf "  CPU:  pavengine8 %.2f s, gs tiff24nc %.2f s, pdftocairo -tiff %.2f s\n" "$c_engine" "$c_gs" "$c_cairo"
check "pavengine8 / gs" "$(ratio "$t_engine" "$t_gs")"
printf "  pavengine8 / gs in CPU time: %.2fx (reported)\n" "$(ratio "$c_engine" "$c_gs")"
printf "  pavengine8 / pdftocairo: %.2fx (reported)\n" "$(ratio "$t_engine" "$t_cairo")"

echo "2. 50 pages to one PNG a page"
echo "$WORK/in/fifty.pdf" > "$WORK/fifty.txt"
read -r t_engine c_engine <<<"$(best_of engine_job "$WORK/fifty.txt" "$WORK/o2" png 3)"
pages=$(find "$WORK/o2" -name '*.png' | wc -l)
[ "$pages" = 50 ] || { echo "the job wrote $pages pages of 50" >&2; exit 1; }
mkdir -p "$WORK/each"
read -r t_gs c_gs <<<"$(best_of gs_once -sDEVICE=png16m -sOutputFile="$WORK/gs50_%03d.png" "$WORK/in/fifty.pdf")"
read -r t_each c_each <<<"$(best_of gs_each_page "$WORK/in/fifty.pdf" 50 "$WORK/each")"
read -r t_cairo c_cairo <<<"$(best_of pdftocairo -png -r 150 "$WORK/in/fifty.pdf" "$WORK/cairo50")"
printf "  wall: pavengine8 %.2f s, gs png16m once %.2f s, gs per page %.2f s, pdftocairo -png %.2f s\n" \
  "$t_engine" "$t_gs" "$t_each" "$t_cairo"
printf "  CPU:  pavengine8 %.2f s, gs png16m once %.2f s, gs per page %.2f s, pdftocairo -png %.2f s\n" \
  "$c_engine" "$c_gs" "$c_each" "$c_cairo"
printf "  ratios to gs once: pavengine8 %.2fx, gs per page %.2fx, pdftocairo %.2fx (reported)\n" \
  "$(ratio "$t_engine" "$t_gs")" "$(ratio "$t_each" "$t_gs")" "$(ratio "$t_cairo" "$t_gs")"
printf "  the same in CPU time: pavengine8 %.2fx, gs per page %.2fx, pdftocairo %.2fx (reported)\n" \
  "$(ratio "$c_engine" "$c_gs")" "$(ratio "$c_each" "$c_gs")" "$(ratio "$c_cairo" "$c_gs")"

echo "3. 16 five-page PDFs, $CORES at a time"
ls "$WORK"/in/batch/*.pdf > "$WORK/batch.txt"
read -r t_engine c_engine <<<"$(best_of engine_job "$WORK/batch.txt" "$WORK/o3" tif 1)"
files=$(find "$WORK/o3" -name '*.tif' | wc -l)
[ "$files" = 16 ] || { echo "the job wrote $files files of 16" >&2; exit 1; }
mkdir -p "$WORK/par"
for i in $(seq -w 16); do cp "$WORK/five.pdf" "$WORK/par/b$i.pdf"; done
read -r t_gs c_gs <<<"$(best_of gs_parallel "$WORK"/par/*.pdf)"
printf "  wall: pavengine8 %.2f s, %s parallel gs %.2f s\n" "$t_engine" "$CORES" "$t_gs"
printf "  CPU:  pavengine8 %.2f s, %s parallel gs %.2f s\n" "$c_engine" "$CORES" "$c_gs"
check "pavengine8 / parallel gs" "$(ratio "$t_engine" "$t_gs")"
printf "  pavengine8 / parallel gs in CPU time: %.2fx (reported)\n" "$(ratio "$c_engine" "$c_gs")"
exit $verdict
