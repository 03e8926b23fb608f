#!/usr/bin/env bash
# Every symbol of ours a module takes from the program that loads it must be exported by that
# program; one that is not makes the module fail to load only when a job first needs it.
#   scripts/check_module_symbols.sh PROGRAM MODULE...
set -euo pipefail
program=$1; shift
have=$(mktemp); trap 'rm -f "$have"' EXIT
nm -D --defined-only "$program" | awk '{print $NF}' | sort -u > "$have"
status=0
for m in "$@"; do
  # Our symbols are the mangled names in namespace pav.
  missing=$(nm -D --undefined-only "$m" | awk '{print $NF}' | grep -E '^_Z.*3pav' | sort -u | comm -23 - "$have" || true)
  if [ -n "$missing" ]; then
    echo "$(basename "$m") needs symbols $(basename "$program") does not export:"
    echo "$missing" | c++filt | sed 's/^/  /'
    status=1
  fi
  # The entry the loader looks for.
  entry="$(basename "$m" .so)_table"
  nm -D --defined-only "$m" | awk '{print $NF}' | grep -qx "$entry" || { echo "$(basename "$m") has no entry $entry"; status=1; }
done
exit $status
