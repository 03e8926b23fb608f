#!/bin/sh
# Processor time of the PLT duplicate removal and stroke optimiser on 10k and 100k strokes (best
# of five runs each), and their ratio. Usage: bench/plt_cleanups.sh [build folder]
# Measured at load 23-27 on 8 shared cores: duplicates 1.4x-2.1x (100k in 23-36 ms; it was
# 9.7x-16x, 55-89 ms, while each group's text was copied into a map and the kept lines into a
# second list), optimiser 9.6x-12.7x (27x-30x while its run of pen steps grew by copying).
set -e
build=${1:-build}
out=$(mktemp)
"$build/tests/engine_direct_tests" --gtest_filter='Plt.CleanUpsGrowLinearly' --gtest_output="json:$out" >/dev/null
value() { sed -n "s/.*\"$1\": \"\([0-9.]*\)\".*/\1/p" "$out" | head -n 1; }
for step in duplicates optimize; do
  small=$(value "${step}_10k")
  large=$(value "${step}_100k")
  echo "$step: 10k ${small} s, 100k ${large} s, ratio $(echo "$large / $small" | bc -l | cut -c1-5)"
done
rm -f "$out"
