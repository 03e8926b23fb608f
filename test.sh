#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
#   ./test.sh                Release build in build/
#   ./test.sh --asan         AddressSanitizer + UBSan build in build-asan/
#   ./test.sh --fuzz SECONDS every libFuzzer target of fuzz/ for SECONDS under ASan + UBSan
#                            (clang build in build-fuzz/); fails on any crash, leak or time-out
set -euo pipefail
cd "$(dirname "$0")"

build=build
extra=()
timeout=300
if [ "${1:-}" = "--asan" ]; then
  build=build-asan
  extra=(-DPAV_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  # The same checks, about three times slower.
  timeout=900
  # The sanitizer's memmem wrapper checks the whole rest of the haystack on every call: a carver
  # that jumps between millions of signature hits would take minutes there instead of a second.
  # Every process writes its report into one folder: the tests hand most of the engine's and the
  # tools' error output to /dev/null, where a report would pass unseen.
  reports=$PWD/$build/sanitizer-reports
  rm -rf "$reports" && mkdir -p "$reports"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_memmem=0:log_path=$reports/asan
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan
  # Leaks inside Debian libraries that our code does not cause, each named there.
  export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan_suppressions.txt:print_suppressions=0
fi

./scripts/deps.sh
# Layers include downwards only: the arrows between folders, and any that points up.
python3 scripts/check_includes.py --list
# A caught failure goes on with its reason: no empty catch (...) in product code.
python3 scripts/check_catches.py

if [ "${1:-}" = "--fuzz" ]; then
  seconds=${2:?usage: ./test.sh --fuzz SECONDS}
  build=build-fuzz
  # The warning set is kept free for GCC; clang warns about more.
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAV_FUZZ=ON -DPAV_WERROR=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target fuzz_targets
  seeds="$build/fuzz/seeds"
  rm -rf "$seeds" && fuzz/make_seeds.sh "$build" "$seeds"
  export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # PAV_FUZZ_JOBS targets at a time (default 3): each is one process.
  run_target() {
    local prog=$1 name=${1##*/fuzz_}
    local corpus="$build/fuzz/corpus/$name" artifacts="$build/fuzz/crashes/$name/"
    mkdir -p "$corpus" "$artifacts" "$seeds/$name"
    # -rss_limit_mb and -malloc_limit_mb: an allocation the input cannot fill is a fault too.
    local regressions=()
    [ -d fuzz/regressions/"$name" ] && regressions=(fuzz/regressions/"$name")
    "$prog" "$corpus" "$seeds/$name" "${regressions[@]}" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -malloc_limit_mb=1024 -artifact_prefix="$artifacts" -print_final_stats=1 \
      >"$build/fuzz/$name.log" 2>&1
  }
  names=()
  for prog in "$build"/fuzz/fuzz_*; do
    name=${prog##*/fuzz_}
    case $name in replay|seed_writer) continue ;; esac
    names+=("$name")
    while [ "$(jobs -rp | wc -l)" -ge "${PAV_FUZZ_JOBS:-3}" ]; do wait -n || true; done
    echo "== fuzz $name for ${seconds}s"
    (rc=0; run_target "$prog" || rc=$?; echo $rc >"$build/fuzz/$name.rc") &
  done
  wait
  failed=()
  for name in "${names[@]}"; do
    if [ "$(cat "$build/fuzz/$name.rc")" != 0 ]; then
      failed+=("$name")
      grep -E "ERROR|SUMMARY|Test unit written" "$build/fuzz/$name.log" | head -5
    fi
    grep -E "stat::number_of_executed_units" "$build/fuzz/$name.log" | sed "s/^/   $name /" || true
  done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz targets with findings: ${failed[*]} (inputs in $build/fuzz/crashes/; copy each into fuzz/regressions/<target>/)"
    exit 1
  fi
  echo "every fuzz target ran ${seconds}s clean"
  exit 0
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${extra[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
rc=0
ctest --output-on-failure -j"$(nproc)" --timeout "$timeout" || rc=$?
if [ -n "${reports:-}" ] && [ -n "$(ls -A "$reports")" ]; then
  echo "sanitizer reports (in $reports):"
  head -n 40 "$reports"/*
  exit 1
fi
exit $rc
