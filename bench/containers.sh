#!/usr/bin/env bash
# Containers through pavengine8, beside the tools a user would chain by hand.
# 1. A comic-book archive (cbz) of 500 JPEGs of 800x600 to one LZW TIFF: the engine job beside
#    `7zz x` + ImageMagick's `convert *.jpg -compress lzw`, wall and CPU time and peak memory. The
#    cost of a page must not grow with the pages before it: jobs of 100, 400 and 500 members, the
#    last hundred pages cost t(500) - t(400), the first hundred t(100), in CPU seconds (start-up
#    included, so the check leans in the engine's disfavour). Fails when the ratio passes the limit.
# 2. Carving: a thumbnail cache of 1 GiB (random bytes with a JPEG at each end) to TIFF, in MB/s,
#    beside one byte scan of the same file by grep.
# Usage: bench/containers.sh [build-dir] [limit]   (defaults: build, 1.2)
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_help "$@"
BUILD=${1:-build}
LIMIT=${2:-1.2}
RUNS=${RUNS:-2}
ENGINE=$(bench_program "$BUILD" bin/pavengine8)
bench_tools convert bsdtar 7zz tiffinfo bc grep /usr/bin/time
bench_workdir containers
mkdir -p "$WORK/m"

echo "making 500 JPEGs of 800x600 and cbz archives of 100, 400 and 500 of them..."
for i in $(seq 10); do
  convert -size 800x600 plasma:fractal -seed "$i" -depth 8 -quality 90 "$WORK/m/seed$i.jpg"
done
for i in $(seq 500); do cp "$WORK/m/seed$(( (i - 1) % 10 + 1 )).jpg" "$WORK/m/p$(printf %03d "$i").jpg"; done
rm "$WORK"/m/seed*.jpg
for n in 100 400 500; do
  for i in $(seq "$n"); do printf 'p%03d.jpg\n' "$i"; done > "$WORK/members.txt"
  (cd "$WORK/m" && bsdtar -c -f "$WORK/in/c$n.cbz" --format zip -T "$WORK/members.txt")
done

# "wall-seconds peak-KiB cpu-seconds" of one command (cpu: user + system, which a busy machine
# disturbs less than the wall time).
measure() {
  /usr/bin/time -f "%e %M %U %S" -o "$WORK/time.txt" "$@" >/dev/null 2>&1 || true
  tail -1 "$WORK/time.txt" | awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }'
}

# "wall peak cpu" of the fastest of $RUNS engine jobs on source $1; checks the page count $2.
job() {
  local src=$1 want=$2 best="" out="$WORK/out"
  for _ in $(seq "$RUNS"); do
    rm -rf "$out"; mkdir -p "$out"
    printf '%s\n' "$src" > "$WORK/list.txt"
    printf '[Main]\nUse_file_list=%s\nDest_ext=tif\nCpu_priority=2\n[Places]\nCount=1\nType1=local\nFolder1=%s\nOption1=2\n[TIF]\nCompression=7\n' \
      "$WORK/list.txt" "$out" > "$JOBDIR/qvpcontainers.cfg"
    local m
    m=$(measure "$ENGINE" 1 "$JOBDIR/qvpcontainers.cfg" "$WORK/job.log")
    if [ -z "$best" ] || [ "$(echo "${m##* } < ${best##* }" | bc -l)" = 1 ]; then best=$m; fi
  done
  local tif pages
  tif=$(ls "$out"/*.tif 2>/dev/null | head -1 || true)
  pages=$( [ -n "$tif" ] && tiffinfo "$tif" 2>/dev/null | grep -c 'Image Width' || echo 0)
  [ "$pages" = "$want" ] || { echo "the job on $(basename "$src") wrote $pages pages, not $want" >&2; cat "$WORK/job.log" >&2; exit 1; }
  echo "$best"
}

# The stock ImageMagick policy caps its pixel cache at 1 GiB of disk, less than 500 pages need:
# the peer runs under a policy of its own with the cache in the work folder.
mkdir -p "$WORK/policy"
printf '<policymap><policy domain="resource" name="disk" value="16GiB"/></policymap>\n' > "$WORK/policy/policy.xml"
peer_run() {
  rm -rf "$WORK/x"
  MAGICK_CONFIGURE_PATH="$WORK/policy" MAGICK_TEMPORARY_PATH="$WORK/tmp" \
    measure sh -c '7zz x -y -bd -o"$1" "$2" && convert "$1"/*.jpg -compress lzw "$3"' sh "$WORK/x" "$WORK/in/c500.cbz" "$WORK/peer.tif"
}

r100=$(job "$WORK/in/c100.cbz" 100); r400=$(job "$WORK/in/c400.cbz" 400); r500=$(job "$WORK/in/c500.cbz" 500)
peer=$(peer_run)
[ "$(tiffinfo "$WORK/peer.tif" 2>/dev/null | grep -c 'Image Width')" = 500 ] || { echo "the peer run wrote no 500-page TIFF" >&2; exit 1; }
wall() { echo "$1" | cut -d' ' -f1; }
peak() { echo "$1" | cut -d' ' -f2; }
cpu() { echo "$1" | cut -d' ' -f3; }
t100=$(cpu "$r100"); t400=$(cpu "$r400"); t500=$(cpu "$r500")
first=$(echo "$t100 / 100" | bc -l)
last=$(echo "($t500 - $t400) / 100" | bc -l)
ratio=$(echo "$last / $first" | bc -l)
printf "cbz of 500 JPEGs to TIFF: pavengine8 %.2f s wall, %.2f s cpu, %d MiB; 7zz x + convert %.2f s wall, %.2f s cpu, %d MiB (wall ratio %.2f)\n" \
  "$(wall "$r500")" "$t500" "$(( $(peak "$r500") / 1024 ))" "$(wall "$peer")" "$(cpu "$peer")" "$(( $(peak "$peer") / 1024 ))" \
  "$(echo "$(wall "$r500") / $(wall "$peer")" | bc -l)"
printf "per page (cpu): first hundred %.1f ms, last hundred %.1f ms, ratio %.2f (limit %s)\n" \
  "$(echo "$first * 1000" | bc -l)" "$(echo "$last * 1000" | bc -l)" "$ratio" "$LIMIT"
rm -rf "$WORK/m" "$WORK/x" "$WORK/peer.tif" "$WORK/out" "$WORK"/in/*.cbz

echo "making a 1 GiB thumbnail cache..."
convert -size 320x240 plasma:fractal -seed 5 -depth 8 -quality 90 "$WORK/t.jpg"
{ printf "%064d" 7; cat "$WORK/t.jpg"; head -c $((1024 * 1024 * 1024)) /dev/urandom; cat "$WORK/t.jpg"; } > "$WORK/in/blob.db"
bytes=$(stat -c %s "$WORK/in/blob.db")
carve=$(job "$WORK/in/blob.db" 2)
scan=$(measure grep -c -a -F "JFIF" "$WORK/in/blob.db")
printf "carving 1 GiB: pavengine8 %.2f s (%.0f MB/s), %d MiB resident (the mapping counts); grep -c -aF %.2f s (%.0f MB/s)\n" \
  "$(wall "$carve")" "$(echo "$bytes / $(wall "$carve") / 1000000" | bc -l)" "$(( $(peak "$carve") / 1024 ))" \
  "$(wall "$scan")" "$(echo "$bytes / $(wall "$scan") / 1000000" | bc -l)"

[ "$(echo "$ratio <= $LIMIT" | bc -l)" = 1 ] || { echo "a page costs more the more pages come before it" >&2; exit 1; }
