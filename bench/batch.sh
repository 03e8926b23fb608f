#!/usr/bin/env bash
# Whole-program batch benchmark: 24 JPEG photos of 3000x2000 to PNG and to JPEG with every core.
# pavengine8 (one job, its own worker pool) beside vips copy, gm convert and convert run file by
# file with the same parallelism. Prints wall times as ratios to vips, with the output sizes and
# the load. pavengine8 and vips run RUNS times by turns (default 3) and keep their fastest run;
# gm and convert run once. For PNG a last row, deflate-9, times libdeflate-gzip -9 alone over the
# decoded rows with the same parallelism: what the job's level costs before any decoding or writing.
# Usage: [RUNS=n] bench/batch.sh [build-dir]   (default: build)
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_help "$@"
BUILD=${1:-build}
ENGINE=$(bench_program "$BUILD" bin/pavengine8)
bench_tools vips gm convert pngcheck libdeflate-gzip /usr/bin/time
JOBS=$(nproc)
bench_workdir batch

echo "making 24 photos of 3000x2000..."
seq 1 24 | xargs -P "$JOBS" -I{} convert -size 3000x2000 plasma:fractal -seed {} -blur 0x1 -quality 90 "$WORK/in/p{}.jpg"

now() { date +%s.%N; }
size_of() { du -sb "$1" | cut -f1; }

# The job's settings as the GUI writes them: default settings, one save place. $1 the file,
# $2 the extension, $3 the output folder, $4 more ini lines.
write_cfg() {
  mkdir -p "$3"
  ls "$WORK"/in/*.jpg > "$WORK/list.txt"
  cat > "$1" <<INI
[Main]
Use_file_list=$WORK/list.txt
Dest_ext=$2
Cpu_priority=2
[Places]
Count=1
Type1=local
Folder1=$3
Option1=2
${4:-}
INI
}

# "wall-seconds CPU-seconds" of a command: its user + system time with all it waited for. Under
# load the CPU figure is the steadier one: 8 vips processes run 8 threads each beside the engine's
# one pool, and the scheduler shares the cores by thread.
timed() {
  local t0 w u sy; t0=$(now)
  /usr/bin/time -f "%U %S" -o "$WORK/cpu.txt" "$@"
  w=$(echo "$(now) - $t0" | bc)
  read -r u sy < <(tail -1 "$WORK/cpu.txt")
  echo "$w $(echo "$u + $sy" | bc)"
}

run_engine() {  # $1 ext
  local out="$WORK/eng_$1" cfg="$JOBDIR/qvpbench.cfg"
  rm -rf "$out"
  write_cfg "$cfg" "$1" "$out"
  timed "$ENGINE" 1 "$cfg" "$WORK/eng_$1.log"
}

run_each() {  # $1 tool name, $2 ext
  local out="$WORK/$1_$2" cmd; mkdir -p "$out"
  case $1 in
    vips) cmd='vips copy "$1" "$2/$(basename "$1" .jpg).'"$2"'"' ;;
    gm) cmd='gm convert "$1" "$2/$(basename "$1" .jpg).'"$2"'"' ;;
    convert) cmd='convert "$1" "$2/$(basename "$1" .jpg).'"$2"'"' ;;
  esac
  timed sh -c 'ls "$0"/*.jpg | xargs -P "$1" -I{} sh -c "$2" _ {} "$3"' "$WORK/in" "$JOBS" "$cmd" "$out"
}

# Earlier figures (bench/README.md has the current ones). 8 photos, 8 parallel, on a shared busy machine (load 25-35), so
# read the ratios, not the seconds:
#   JPEG -> PNG before (exiftool started per file for the default metadata copy, though the
#     sources carry no tags): vips 14.7/10.9/10.0 s, pavengine8 40.6/31.5/34.5 s = 2.77x-3.44x
#   JPEG -> PNG after (the copy runs only when the source may carry metadata):
#     vips 8.5/11.1/10.1 s, pavengine8 6.7/7.8/8.6 s = 0.70x-0.85x
#   JPEG -> JPEG (no outside tool on this road, unchanged): 0.24x-0.64x
# The whole script afterwards (24 photos): PNG vips 23.3 s, pavengine8 14.2 s (0.61x);
#   JPEG vips 12.2 s, pavengine8 2.8 s (0.23x).
for ext in png jpg; do
  echo
  echo "== 24 JPEG 3000x2000 -> $ext, $JOBS parallel =="
  tv="" te=""
  for ((i = 0; i < ${RUNS:-3}; ++i)); do
    read -r t c <<<"$(run_each vips $ext)"
    if [ -z "$tv" ] || [ "$(echo "$t < $tv" | bc)" = 1 ]; then tv=$t cv=$c; fi
    read -r t c <<<"$(run_engine $ext)"
    if [ -z "$te" ] || [ "$(echo "$t < $te" | bc)" = 1 ]; then te=$t ce=$c; fi
  done
  read -r tg cg <<<"$(run_each gm $ext)"
  read -r tc cc <<<"$(run_each convert $ext)"
  rows=()
  if [ "$ext" = png ]; then
    # The coder alone, as a floor for any PNG writer at the job's level: libdeflate at level 9 over
    # each photo's decoded rows (made first, not timed), the same parallelism, nothing written.
    mkdir -p "$WORK/rgb"
    ls "$WORK"/in/*.jpg | xargs -P "$JOBS" -I{} sh -c 'convert "$1" "rgb:$2/$(basename "$1" .jpg).rgb"' _ {} "$WORK/rgb"
    tf=""
    for ((i = 0; i < ${RUNS:-3}; ++i)); do
      read -r t c <<<"$(timed sh -c 'ls "$0"/*.rgb | xargs -P "$1" -I{} libdeflate-gzip -9 -c {} >/dev/null' "$WORK/rgb" "$JOBS")"
      if [ -z "$tf" ] || [ "$(echo "$t < $tf" | bc)" = 1 ]; then tf=$t cf=$c; fi
    done
    rows+=("deflate-9:$tf:$cf:-")
    rm -rf "$WORK/rgb"
  fi
  n=$(ls "$WORK/eng_$ext" | wc -l)
  [ "$n" -eq 24 ] || { echo "pavengine8 wrote $n of 24 files; log:" >&2; iconv -f UTF-16LE -t UTF-8 "$WORK/eng_$ext.log" | tail -20 >&2; }
  if [ "$ext" = png ]; then
    # Not timed: every output passes pngcheck and decodes to the source JPEG's pixels.
    bad=$(ls "$WORK"/in/*.jpg | xargs -P "$JOBS" -I{} bash -c 'o="$2/$(basename "$1" .jpg).png"
      pngcheck -q "$o" >/dev/null && convert "$1" rgb:- | cmp -s - <(convert "$o" rgb:-) || echo "$o"' _ {} "$WORK/eng_$ext")
    [ -z "$bad" ] && echo "all 24 PNGs pass pngcheck and decode to the source's pixels" || echo "PNG check failed: $bad" >&2
  fi
  printf "%-12s %8s %8s %8s %8s %12s   load %s\n" tool "sec" "x vips" "CPU s" "x vips" "output bytes" "$(cut -d' ' -f1-3 /proc/loadavg)"
  for row in "vips:$tv:$cv:$WORK/vips_$ext" "pavengine8:$te:$ce:$WORK/eng_$ext" "gm:$tg:$cg:$WORK/gm_$ext" "convert:$tc:$cc:$WORK/convert_$ext" "${rows[@]}"; do
    IFS=: read -r name t c dir <<<"$row"
    printf "%-12s %8.2f %8.2f %8.2f %8.2f %12s\n" "$name" "$t" "$(echo "$t / $tv" | bc -l)" "$c" "$(echo "$c / $cv" | bc -l)" "$([ "$dir" = - ] && echo - || size_of "$dir")"
  done
done

# Edit actions: automatic colours, unsharp mask and a white text watermark (a fifteenth of the
# height, opacity 70) to JPEG quality 85; ImageMagick and GraphicsMagick with the same steps
# (114-point text is a fifteenth of 2000 pixels in DejaVu Sans), 8 files at a time.
# GraphicsMagick 1.3 has neither -contrast-stretch nor -annotate: its nearest steps are
# -normalize and a centred -draw text with fill-opacity.
# Measured (6 cores, load ~25 from other work): pavengine8 13.7 s, convert 92.5 s = 0.15x.
echo
echo "== 24 JPEG 3000x2000 -> auto_colors + unsharp_mask(40) + text_watermark2 -> jpg q85, 8 parallel =="
act="$WORK/edit.act"
printf '%s\r\n' "auto_colors" "unsharp_mask(40)" \
  "text_watermark2(Pictavo;50;90;70;DejaVu Sans;-2;255;255;255;0;0;0;0;0;0;0;0)" |
  iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } > "$act"
out="$WORK/eng_edit"; cfg="$JOBDIR/qvpedit.cfg"
write_cfg "$cfg" jpg "$out" "$(printf '[JPG]\nQuality=85')"
cp "$act" "$JOBDIR/qvpedit.act"
t0=$(now)
"$ENGINE" 1 "$cfg" "$JOBDIR/qvpedit.act" "$WORK/eng_edit.log"
te=$(echo "$(now) - $t0" | bc)
steps=(-contrast-stretch 0.5%x0.5% -unsharp 0x4+2+0.05 -font DejaVu-Sans -pointsize 114 -fill 'rgba(255,255,255,0.7)'
  -gravity center -annotate +0+0 Pictavo -quality 85)
mkdir -p "$WORK/convert_edit" "$WORK/gm_edit"
t0=$(now)
ls "$WORK"/in/*.jpg | xargs -P 8 -I{} sh -c 'convert "$1" '"$(printf '%q ' "${steps[@]}")"' "$2/$(basename "$1")"' _ {} "$WORK/convert_edit"
tc=$(echo "$(now) - $t0" | bc)
t0=$(now)
gm_steps=(-normalize -unsharp 0x4+2+0.05 -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 114
  -fill white -draw "gravity center fill-opacity 0.7 text 0,0 'Pictavo'" -quality 85)
ls "$WORK"/in/*.jpg | xargs -P 8 -I{} sh -c 'gm convert "$1" '"$(printf '%q ' "${gm_steps[@]}")"' "$2/$(basename "$1")"' _ {} "$WORK/gm_edit" || true
tg=$(echo "$(now) - $t0" | bc)
n=$(ls "$out" | wc -l)
[ "$n" -eq 24 ] || { echo "pavengine8 wrote $n of 24 files; log:" >&2; iconv -f UTF-16LE -t UTF-8 "$WORK/eng_edit.log" | tail -20 >&2; }
rows=("pavengine8:$te" "convert:$tc")
[ "$(ls "$WORK/gm_edit" | wc -l)" -eq 24 ] && rows+=("gm:$tg") || echo "gm wrote no output for these steps; left out"
printf "%-12s %8s %10s\n" tool "sec" "x convert"
for row in "${rows[@]}"; do
  IFS=: read -r name t <<<"$row"
  printf "%-12s %8.2f %10.2f\n" "$name" "$t" "$(echo "$t / $tc" | bc -l)"
done
