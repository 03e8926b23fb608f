#!/usr/bin/env bash
# Counts of facts written in more than one place, each against its goal; one function per
# count, a final line per count "name: N (goal G)". Exits 1 when an enforced count is above its
# goal (./test.sh runs it).
#   scripts/count_facts.sh          every count
#   scripts/count_facts.sh -v       also the places counted
set -euo pipefail
cd "$(dirname "$0")/.."
verbose=${1:-}

# Product sources: C++ outside the tests, fuzz targets and benchmarks.
product_sources() {
  { git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print |
      sed 's|^\./||'; } | grep -vE '(^|/)tests/|^fuzz/|^bench/|^build'
}

show() { if [ "$verbose" = -v ]; then sed 's/^/    /' >&2; else cat >/dev/null; fi; }

# Files that declare or read the JPEG quality option by its settings key or field: the option
# row's file and nothing else (the direct routes ask options::jpeg_quality). Its dialog control
# is not counted: the thumbnail quality of the saving dialog has the same control name.
count_jpeg_quality_declarations() {
  local files
  files=$(product_sources | xargs grep -lE '"JPG", *"Quality"|[.:>]jpg_quality\b' || true)
  printf '%s\n' "$files" | sed '/^$/d' | tee >(show) | wc -l
}

# Outcomes of a file written as integers: `error_code = 1`, `error_code == 33`.
count_error_code_literals() {
  product_sources | xargs grep -nE '\berror_code\s*([=!<>]=?)\s*-?[0-9]' | tee >(show) | wc -l
}

# Fields of the per-file context named tmp or ind and a digit.
count_numbered_context_fields() {
  grep -noE '\b(tmp|ind)[0-9]+_?\b' engine/core/worker.h | tee >(show) | wc -l
}

failed=0
# name, count, goal, enforced (1: above the goal fails the run)
report() {
  echo "$1: $2 (goal $3)"
  if [ "$4" = 1 ] && [ "$2" -gt "$3" ]; then failed=1; fi
}

report jpeg_quality_declarations "$(count_jpeg_quality_declarations)" 1 1
report error_code_literals "$(count_error_code_literals)" 0 1
report numbered_context_fields "$(count_numbered_context_fields)" 0 1
exit $failed
