#!/usr/bin/env bash
# Folders of small photos and of thumbnails, as users meet them, in one run on every core:
#  1. 200 camera JPEGs of 640x480 carrying EXIF (Artist, Make, Model) to PNG with the job's
#     default settings (metadata copy on): pavengine8 beside `gm mogrify -format png`, which
#     keeps the EXIF too; both outputs are checked for the Artist tag.
#  2. 100 JPEGs of 3000x2000 to 1024 pixels on the long side, Lanczos (resize(1024;1024;1;4;0;0)),
#     JPEG quality 85: pavengine8 beside `vipsthumbnail -s 1024`.
# Prints wall times and the ratio engine / other tool (target: at most 0.5).
# Usage: bench/photos.sh [build-dir]   (default: build)
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_help "$@"
BUILD=${1:-build}
ENGINE=$(bench_program "$BUILD" bin/pavengine8)
bench_tools gm vipsthumbnail exiftool convert bc
JOBS=$(nproc)
bench_workdir photos

now() { date +%s.%N; }
# $1 the cfg file, $2 the list, $3 the extension, $4 the output folder, $5 more ini lines.
write_cfg() {
  mkdir -p "$4"
  cat > "$1" <<INI
[Main]
Use_file_list=$2
Dest_ext=$3
Cpu_priority=2
[Places]
Count=1
Type1=local
Folder1=$4
Option1=2
${5:-}
INI
}
ratio() { echo "scale=2; $1 / $2" | bc -l; }

echo "making 200 photos of 640x480 and 100 of 3000x2000..."
mkdir -p "$WORK/small" "$WORK/large"
seq 1 200 | xargs -P "$JOBS" -I{} sh -c 'convert -size 640x480 plasma:fractal -seed {} -quality 90 "$0/p{}.jpg" &&
  exiftool -q -overwrite_original -Artist="Ann Author" -Make=Acme -Model="Cam 1" "$0/p{}.jpg"' "$WORK/small"
seq 1 100 | xargs -P "$JOBS" -I{} convert -size 3000x2000 plasma:fractal -seed {} -blur 0x1 -quality 90 "$WORK/large/p{}.jpg"

echo
echo "== 200 JPEG 640x480 with EXIF -> PNG, default settings, $JOBS cores =="
ls "$WORK"/small/*.jpg > "$WORK/small.txt"
write_cfg "$JOBDIR/qvpsmall.cfg" "$WORK/small.txt" png "$WORK/eng_small"
t0=$(now); "$ENGINE" 1 "$JOBDIR/qvpsmall.cfg" "$WORK/eng_small.log"; te=$(echo "$(now) - $t0" | bc)
mkdir -p "$WORK/gm_small"; cp "$WORK"/small/*.jpg "$WORK/gm_small/"
t0=$(now)
ls "$WORK"/gm_small/*.jpg | xargs -P "$JOBS" -n 25 gm mogrify -format png
tg=$(echo "$(now) - $t0" | bc)
for d in eng_small gm_small; do
  n=$(exiftool -q -q -s3 -Artist "$WORK/$d"/*.png | grep -c "Ann Author" || true)
  echo "$d: $n of 200 PNG files carry the Artist tag"
done
printf "pavengine8 %6.2f s   gm mogrify %6.2f s   ratio %s\n" "$te" "$tg" "$(ratio "$te" "$tg")"

echo
echo "== 100 JPEG 3000x2000 -> resize(1024;1024;1;4;0;0) -> JPEG q85, $JOBS cores =="
ls "$WORK"/large/*.jpg > "$WORK/large.txt"
write_cfg "$JOBDIR/qvplarge.cfg" "$WORK/large.txt" jpg "$WORK/eng_large" "$(printf '[JPG]\nQuality=85')"
printf '%s\r\n' "resize(1024;1024;1;4;0;0)" | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } > "$JOBDIR/qvplarge.act"
t0=$(now); "$ENGINE" 1 "$JOBDIR/qvplarge.cfg" "$JOBDIR/qvplarge.act" "$WORK/eng_large.log"; te=$(echo "$(now) - $t0" | bc)
mkdir -p "$WORK/vips_large"
t0=$(now)
ls "$WORK"/large/*.jpg | xargs -P "$JOBS" -n 10 vipsthumbnail -s 1024 -o "$WORK/vips_large/%s.jpg[Q=85]"
tv=$(echo "$(now) - $t0" | bc)
echo "pavengine8 wrote $(ls "$WORK/eng_large" | wc -l) of 100, size $(identify -format '%wx%h' "$WORK/eng_large/p1.jpg")"
printf "pavengine8 %6.2f s   vipsthumbnail %6.2f s   ratio %s\n" "$te" "$tv" "$(ratio "$te" "$tv")"
