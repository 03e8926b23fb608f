#!/usr/bin/env bash
# What CI costs: each stage of ./test.sh under /usr/bin/time, with its user + system CPU and wall
# time, then the 20 tests that took most CPU (their own and that of the tools they ran).
#   scripts/ci_cost.sh [STAGE...]   stages of ./test.sh --stage (default: all six, in order)
#   taskset -c 0,1 scripts/ci_cost.sh   the same on two cores
#   scripts/ci_cost.sh --rank FILE  only the ranking, of a file that PAV_TEST_RUSAGE=FILE ctest wrote
# A stage that fails is reported and the next runs; the exit status is the first failure's.
set -uo pipefail
cd "$(dirname "$0")/.."

# The gtest programs write their own figures (tests/support/test_rusage.cpp); the other tests
# (scripts, Qt tests) have only CTest's wall time, from its last log.
rank_tests() {
  local rusage=$1 log=build/Testing/Temporary/LastTest.log
  [ -s "$rusage" ] || grep -qs "Test time" "$log" || return 0
  echo
  echo "The 20 tests that took most CPU (\"-\": a program without its own figure, ranked by wall time):"
  printf "| %-90s | %7s | %7s |\n|---|---:|---:|\n" test "CPU s" "wall s"
  awk -F'\t' -v lastlog="$log" '
    BEGIN {
      while ((getline line < lastlog) > 0) {
        if (match(line, /^[0-9]+\/[0-9]+ Test: /)) name = substr(line, RLENGTH + 1)
        else if (name != "" && line ~ /Test time = /) {
          t = line; sub(/.*= */, "", t); sub(/ sec.*/, "", t); wall[name] = t; name = "" }
      }
    }
    { cpu[$1] += $2 + $3 }
    END {
      for (n in wall) if (!(n in cpu)) printf "%s\t%s\t-\t%s\n", n, wall[n], wall[n]
      for (n in cpu) printf "%s\t%.1f\t%.1f\t%s\n", n, cpu[n], cpu[n], (n in wall) ? wall[n] : "-"
    }' "$rusage" | sort -t$'\t' -k2,2 -rn | head -n 20 |
    awk -F'\t' '{ printf "| %-90s | %7s | %7s |\n", $1, $3, $4 }'
}

if [ "${1:-}" = "--rank" ]; then
  rank_tests "${2:?usage: scripts/ci_cost.sh --rank FILE}"
  exit 0
fi

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(deps configure build ctest fuzz-build fuzz-run)
work=$(mktemp -d "${TMPDIR:-/tmp}/pav-ci-cost.XXXXXX")
rusage=$work/tests.tsv
: >"$rusage"
echo "ci cost: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the start; logs in $work"
rc=0
for s in "${stages[@]}"; do
  /usr/bin/time -f '%U %S %e' -o "$work/$s.time" env PAV_TEST_RUSAGE="$rusage" ./test.sh --stage "$s" \
    >"$work/$s.log" 2>&1
  status=$?
  if [ $status -ne 0 ]; then
    echo "stage $s failed ($status); the end of its log:"
    tail -n 15 "$work/$s.log"
    [ $rc -ne 0 ] || rc=$status
  fi
  # /usr/bin/time writes a "Command exited" line first when the command fails.
  tail -n 1 "$work/$s.time" | sed "s/^/$s $status /" >>"$work/stages"
done
echo "load $(cut -d' ' -f1-3 /proc/loadavg) at the end"
awk 'BEGIN { printf "| %-10s | %8s | %8s | %7s | %8s |\n|---|---:|---:|---:|---:|\n", "stage", "user s", "sys s", "CPU min", "wall min" }
     { u += $3; y += $4; w += $5
       printf "| %-10s | %8.0f | %8.0f | %7.1f | %8.1f |%s\n", $1, $3, $4, ($3 + $4) / 60, $5 / 60, $2 ? " failed" : "" }
     END { printf "| %-10s | %8.0f | %8.0f | %7.1f | %8.1f |\n", "total", u, y, (u + y) / 60, w / 60 }' "$work/stages"
rank_tests "$rusage"
exit $rc
