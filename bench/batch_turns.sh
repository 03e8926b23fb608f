#!/usr/bin/env bash
# Two or more builds of pavengine8 by turns on one batch: COUNT JPEG photos of 3000x2000 (as
# batch.sh makes them) to PNG (or EXT) with the job's defaults, every core. Each run prints its wall
# seconds, CPU seconds (user + system, /usr/bin/time) and the load; then the mean and the fastest
# per build, and whether every PNG of each build's last run passes pngcheck and decodes
# (ImageMagick) to the source's pixels. On a shared machine the turns spread the load alike;
# PREFIX runs each engine under a command (PREFIX="chrt -r 1": real-time priority, the machine
# as if at rest for the engine).
# Usage: [COUNT=n] [RUNS=n] [EXT=jpg] [PREFIX=cmd] bench/batch_turns.sh ENGINE...   (defaults 9 photos, 5 runs, png)
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_help "$@"
[ $# -ge 1 ] || { echo "name the pavengine8 programs to compare" >&2; exit 1; }
bench_tools convert pngcheck /usr/bin/time bc
COUNT=${COUNT:-9} EXT=${EXT:-png}
bench_workdir turns
seq 1 "$COUNT" | xargs -P "$(nproc)" -I{} convert -size 3000x2000 plasma:fractal -seed {} -blur 0x1 -quality 90 "$WORK/in/p{}.jpg"
ls "$WORK"/in/*.jpg > "$WORK/list.txt"
now() { date +%s.%N; }
run() {  # $1 engine, $2 output folder
  rm -rf "$2" && mkdir -p "$2"
  printf '[Main]\nUse_file_list=%s\nDest_ext=%s\nCpu_priority=2\n[Places]\nCount=1\nType1=local\nFolder1=%s\nOption1=2\n' \
    "$WORK/list.txt" "$EXT" "$2" > "$JOBDIR/qvpbench.cfg"
  local t0 u s; t0=$(now)
  # shellcheck disable=SC2086  # PREFIX is a command and its words
  ${PREFIX:-} /usr/bin/time -f "%U %S" -o "$WORK/cpu.txt" "$1" 1 "$JOBDIR/qvpbench.cfg" "$WORK/log.txt"
  read -r u s < "$WORK/cpu.txt"
  echo "$(echo "$(now) - $t0" | bc) $(echo "$u + $s" | bc)"
}
declare -A wall cpu best
for ((r = 0; r < ${RUNS:-5}; ++r)); do
  for ((k = 1; k <= $#; ++k)); do
    read -r w c <<<"$(run "${!k}" "$WORK/out$k")"
    printf "%-50s %6.3f s %6.2f CPU-s   load %s\n" "${!k}" "$w" "$c" "$(cut -d' ' -f1 /proc/loadavg)"
    wall[$k]=$(echo "${wall[$k]:-0} + $w" | bc) cpu[$k]=$(echo "${cpu[$k]:-0} + $c" | bc)
    if [ -z "${best[$k]:-}" ] || [ "$(echo "$w < ${best[$k]}" | bc)" = 1 ]; then best[$k]=$w; fi
  done
done
for ((k = 1; k <= $#; ++k)); do
  verdict="$(ls "$WORK/out$k" | wc -l) files"
  if [ "$EXT" = png ]; then
    bad=$(xargs -P "$(nproc)" -I{} bash -c 'o="$2/$(basename "$1" .jpg).png"
      pngcheck -q "$o" >/dev/null && convert "$1" rgb:- | cmp -s - <(convert "$o" rgb:-) || echo "$o"' _ {} "$WORK/out$k" < "$WORK/list.txt")
    verdict=$([ -z "$bad" ] && echo "all $COUNT PNGs pass pngcheck and decode to the source's pixels" || echo "FAILED: $bad")
  fi
  printf "%-50s mean %6.3f s (fastest %6.3f) %6.2f CPU-s, %s\n" "${!k}" "$(echo "${wall[$k]} / ${RUNS:-5}" | bc -l)" \
    "${best[$k]}" "$(echo "${cpu[$k]} / ${RUNS:-5}" | bc -l)" "$verdict"
done
