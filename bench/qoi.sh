#!/usr/bin/env bash
# QOI decode and encode of a 6000 x 4000 photo-like image: our codec (bench/qoi_bench, whole
# buffer in memory) beside the reference coder's qoibench on the same image, one core each.
# Prints milliseconds per image and the ratios. Target: decode <= 1.3 x the reference.
# Usage: bench/qoi.sh [build-dir]   (default: build)
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_help "$@"
BUILD=${1:-build}
BENCH=$(bench_program "$BUILD" bench/qoi_bench)
bench_tools qoibench qoiconv convert
bench_workdir qoi
mkdir -p "$WORK/png"

echo "making a 6000x4000 photo-like image..."
# Smooth plasma with sensor-like noise: long runs are rare, as in a photo.
convert -size 6000x4000 plasma:fractal -seed 5 -blur 0x2 -attenuate 0.3 +noise Gaussian \
  -depth 8 -type TrueColor "$WORK/png/photo.png"
qoiconv "$WORK/png/photo.png" "$WORK/photo.qoi"

# qoibench: "qoi: decode ms, encode ms, ..." on its totals line.
ref=$(qoibench 5 "$WORK/png" --nopng --noverify --onlytotals | awk '$1 == "qoi:" { print $2, $3; exit }')
read -r rdec renc <<<"$ref"
ours=$(PAV_QOI_FILE="$WORK/photo.qoi" "$BENCH" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>/dev/null | awk -F, '$1 ~ /_median"?$/ { gsub(/"/, "", $1); print $1, $3 }')
odec=$(awk '$1 ~ /Decode/ { print $2 }' <<<"$ours")
oenc=$(awk '$1 ~ /Encode/ { print $2 }' <<<"$ours")
printf "%-8s %10s %10s %8s\n" step "ours ms" "qoibench" ratio
printf "%-8s %10.1f %10.1f %8.2f\n" decode "$odec" "$rdec" "$(echo "$odec / $rdec" | bc -l)"
printf "%-8s %10.1f %10.1f %8.2f\n" encode "$oenc" "$renc" "$(echo "$oenc / $renc" | bc -l)"
echo "target: decode <= 1.30 x qoibench"
