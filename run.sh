#!/usr/bin/env bash
# Installs what is needed, builds, and shows what was built.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
echo "Programs built in build/bin:"
ls -1 build/bin

# A sample job as the GUI writes it when no edit actions are chosen: a source list (.txt) and the
# settings (.cfg), both UTF-16 in the product's temporary folder, then the engine run on it.
if [ -x build/bin/pavengine8 ]; then
  work="$(mktemp -d)"
  export TMPDIR="$work"
  jobdir="$work/Pictavo8-$(id -u)"
  mkdir -m 700 -p "$jobdir" "$work/images" "$work/out"
  convert -size 64x48 gradient:red-blue "$work/images/sample1.png"
  convert -size 32x32 xc:orange -fill black -draw "circle 16,16 16,4" "$work/images/sample2.bmp"
  convert -size 80x60 plasma:fractal -seed 7 "$work/images/sample3.jpg" 2>/dev/null ||
    convert -size 80x60 gradient:green-yellow "$work/images/sample3.jpg"
  stamp="qvp$$_$(date +%H%M%S%3N)"
  printf '%s\r\n' "$work/images/sample1.png" "$work/images/sample2.bmp" "$work/images/sample3.jpg" |
    iconv -f UTF-8 -t UTF-16 >"$jobdir/$stamp.txt"
  printf '[Main]\r\nUse_file_list=%s\r\nDest_ext=png\r\nSource_ext=*\r\n\r\n[Places]\r\nCount=1\r\nType1=local\r\nFolder1=%s\r\nOption1=2\r\n\r\n[File_name]\r\nMask=<filename>_converted\r\nLower_case_ext=1\r\n' \
    "$jobdir/$stamp.txt" "$work/out" | iconv -f UTF-8 -t UTF-16 >"$jobdir/$stamp.cfg"
  echo
  echo "Sample job: $jobdir/$stamp.{txt,cfg}"
  set +e
  build/bin/pavengine8 1 "$jobdir/$stamp.cfg" "$work/job.log"
  echo "pavengine8 exit code: $?"
  set -e
  echo "---- log ($work/job.log, decoded from UTF-16) ----"
  iconv -f UTF-16LE -t UTF-8 "$work/job.log" | tr -d '\r'
  echo "---- files written to $work/out ----"
  ls -l "$work/out"
  echo "---- job files left in $jobdir ----"
  ls -1 "$jobdir"
fi
