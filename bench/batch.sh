#!/usr/bin/env bash
# Whole-program batch benchmark: 24 JPEG photos of 3000x2000 to PNG and to JPEG with every core.
# pavengine8 (one job, its own worker pool) beside vips copy, gm convert and convert run file by
# file with the same parallelism. Prints wall times as ratios to vips, with the output sizes.
# Usage: bench/batch.sh [build-dir]   (default: build)
set -euo pipefail
BUILD=${1:-build}
ENGINE="$(cd "$BUILD" && pwd)/bin/pavengine8"
[ -x "$ENGINE" ] || { echo "no $ENGINE: build the pavengine8 target first" >&2; exit 1; }
for t in vips gm convert; do command -v "$t" >/dev/null || { echo "missing $t (scripts/deps.sh)" >&2; exit 1; }; done
JOBS=$(nproc)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/pav_batch.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" TMPDIR="$WORK/tmp"
mkdir -p "$HOME" "$TMPDIR" "$WORK/in"

echo "making 24 photos of 3000x2000..."
seq 1 24 | xargs -P "$JOBS" -I{} convert -size 3000x2000 plasma:fractal -seed {} -blur 0x1 -quality 90 "$WORK/in/p{}.jpg"

now() { date +%s.%N; }
size_of() { du -sb "$1" | cut -f1; }

run_engine() {  # $1 ext
  local out="$WORK/eng_$1" cfg="$TMPDIR/Pictavo8-$(id -u)/qvpbench.cfg"
  mkdir -p "$out" "$(dirname "$cfg")"; chmod 700 "$(dirname "$cfg")"
  ls "$WORK"/in/*.jpg > "$WORK/list.txt"
  # The job's settings as the GUI writes them: default settings, one save place.
  cat > "$cfg" <<INI
[Main]
Use_file_list=$WORK/list.txt
Dest_ext=$1
Cpu_priority=2
[Places]
Count=1
Type1=local
Folder1=$out
Option1=2
INI
  local t0 t1; t0=$(now)
  "$ENGINE" 1 "$cfg" "$WORK/eng_$1.log"
  t1=$(now); echo "$t1 - $t0" | bc
}

run_each() {  # $1 tool name, $2 ext
  local out="$WORK/$1_$2"; mkdir -p "$out"
  local t0 t1; t0=$(now)
  case $1 in
    vips) ls "$WORK"/in/*.jpg | xargs -P "$JOBS" -I{} sh -c 'vips copy "$1" "$2/$(basename "$1" .jpg).'"$2"'"' _ {} "$out" ;;
    gm) ls "$WORK"/in/*.jpg | xargs -P "$JOBS" -I{} sh -c 'gm convert "$1" "$2/$(basename "$1" .jpg).'"$2"'"' _ {} "$out" ;;
    convert) ls "$WORK"/in/*.jpg | xargs -P "$JOBS" -I{} sh -c 'convert "$1" "$2/$(basename "$1" .jpg).'"$2"'"' _ {} "$out" ;;
  esac
  t1=$(now); echo "$t1 - $t0" | bc
}

for ext in png jpg; do
  echo
  echo "== 24 JPEG 3000x2000 -> $ext, $JOBS parallel =="
  tv=$(run_each vips $ext)
  te=$(run_engine $ext)
  tg=$(run_each gm $ext)
  tc=$(run_each convert $ext)
  n=$(ls "$WORK/eng_$ext" | wc -l)
  [ "$n" -eq 24 ] || { echo "pavengine8 wrote $n of 24 files; log:" >&2; iconv -f UTF-16LE -t UTF-8 "$WORK/eng_$ext.log" | tail -20 >&2; }
  printf "%-12s %8s %8s %12s\n" tool "sec" "x vips" "output bytes"
  for row in "vips:$tv:$WORK/vips_$ext" "pavengine8:$te:$WORK/eng_$ext" "gm:$tg:$WORK/gm_$ext" "convert:$tc:$WORK/convert_$ext"; do
    IFS=: read -r name t dir <<<"$row"
    printf "%-12s %8.2f %8.2f %12s\n" "$name" "$t" "$(echo "$t / $tv" | bc -l)" "$(size_of "$dir")"
  done
done
