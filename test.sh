#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
#   ./test.sh                Release build in build/
#   ./test.sh --asan         AddressSanitizer + UBSan build in build-asan/
#   ./test.sh --fuzz SECONDS every libFuzzer target of fuzz/ for SECONDS under ASan + UBSan
#                            (clang build in build-fuzz/); fails on any crash, leak or time-out
# The plain run ends with the same for PAV_FUZZ_SMOKE_SECONDS (default 5; 0 leaves it out).
#   ./test.sh --stage NAME   one stage of the plain run: deps, configure, build, ctest, fuzz-build,
#                            fuzz-run (each needs the ones before it; scripts/ci_cost.sh times them)
set -euo pipefail
cd "$(dirname "$0")"

stage=all
if [ "${1:-}" = "--stage" ]; then
  stage=${2:?usage: ./test.sh --stage deps|configure|build|ctest|fuzz-build|fuzz-run}
  case $stage in deps|configure|build|ctest|fuzz-build|fuzz-run) ;; *) echo "no stage $stage" >&2; exit 2 ;; esac
  shift 2
fi
# Whether the run takes in stage $1.
runs() { [ "$stage" = all ] || [ "$stage" = "$1" ]; }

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

if runs deps; then
  ./scripts/deps.sh
  # Every tool a test looks up comes from a package deps.sh installs, even where it is already here.
  python3 scripts/check_test_tools.py
  # Layers include downwards only: the arrows between folders, and any that points up.
  python3 scripts/check_includes.py --list
  # A caught failure goes on with its reason: no empty catch (...) in product code.
  python3 scripts/check_catches.py
  # Facts written in more than one place, each against its goal.
  scripts/count_facts.sh
fi

# The fuzz targets: built with clang under ASan + UBSan and the fuzzer's coverage, in batches as
# the normal build, into build-fuzz/: the image core and the few engine sources whose parsers the
# targets call. Then every target runs SECONDS on its seeds and on the committed regressions.
# Fails on any crash, leak or time-out.
fuzz_build() {
  local fbuild=build-fuzz
  [ -n "${PAV_FUZZ_CMAKE_ARGS+x}" ] || PAV_FUZZ_CMAKE_ARGS=()
  # The warning set is kept free for GCC; clang warns about more. -O1 with line tables is what
  # libFuzzer builds usually take: quick to build, a fair speed, stack traces with lines.
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$fbuild" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz \
    -DCMAKE_C_FLAGS_FUZZ="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_FUZZ="-O1 -gline-tables-only" \
    -DPAV_FUZZ=ON -DPAV_WERROR=OFF "${PAV_FUZZ_CMAKE_ARGS[@]}" >/dev/null || return 1
  cmake --build "$fbuild" -j"$(nproc)" --target fuzz_targets || return 1
  local seeds="$fbuild/fuzz/seeds"
  rm -rf "$seeds" && fuzz/make_seeds.sh "$fbuild" "$seeds"
}

fuzz_run() {
  local seconds=$1 fbuild=build-fuzz
  # A small quarantine: freed blocks come back sooner, so each input does not map and fault in
  # fresh pages (a third of a decode's time with the default 256 MB).
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:quarantine_size_mb=16 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 fuzz_run_all "$fbuild" "$fbuild/fuzz/seeds" "$seconds"
}

fuzz_run_all() {
  local fbuild=$1 seeds=$2 seconds=$3
  export ASAN_OPTIONS UBSAN_OPTIONS
  # PAV_FUZZ_JOBS targets at a time (default: the cores, at least 2): each is one process.
  local jobs=${PAV_FUZZ_JOBS:-$(( $(nproc) > 2 ? $(nproc) : 2 ))}
  run_target() {
    local prog=$1 name=${1##*/fuzz_}
    local corpus="$fbuild/fuzz/corpus/$name" artifacts="$fbuild/fuzz/crashes/$name/"
    mkdir -p "$corpus" "$artifacts" "$seeds/$name"
    # -rss_limit_mb and -malloc_limit_mb: an allocation the input cannot fill is a fault too.
    local regressions=()
    [ -d fuzz/regressions/"$name" ] && regressions=(fuzz/regressions/"$name")
    "$prog" "$corpus" "$seeds/$name" "${regressions[@]}" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -malloc_limit_mb=1024 -artifact_prefix="$artifacts" -print_final_stats=1 \
      >"$fbuild/fuzz/$name.log" 2>&1
  }
  local names=() prog name
  for prog in "$fbuild"/fuzz/fuzz_*; do
    name=${prog##*/fuzz_}
    case $name in replay|seed_writer) continue ;; esac
    names+=("$name")
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    echo "== fuzz $name for ${seconds}s"
    (rc=0; run_target "$prog" || rc=$?; echo $rc >"$fbuild/fuzz/$name.rc") &
  done
  wait
  local failed=() slow=() rate
  for name in "${names[@]}"; do
    if [ "$(cat "$fbuild/fuzz/$name.rc")" != 0 ]; then
      failed+=("$name")
      grep -E "ERROR|SUMMARY|Test unit written" "$fbuild/fuzz/$name.log" | head -5
    fi
    # Executions and their rate, as libFuzzer counts them.
    awk -v n="$name" '/stat::number_of_executed_units/ {e=$2} /stat::average_exec_per_sec/ {r=$2}
      END {printf "   %-14s %8d runs %6d/s\n", n, e, r}' "$fbuild/fuzz/$name.log"
    rate=$(awk '/stat::average_exec_per_sec/ {r=$2} END {print r + 0}' "$fbuild/fuzz/$name.log")
    [ "$rate" -ge 1000 ] || slow+=("$name:$rate/s")
  done
  # Speed is reported, never judged: it depends on the machine and on what else runs on it.
  echo "fuzz speed (load $(cut -d' ' -f1-3 /proc/loadavg), $jobs at a time): ${#slow[@]} of ${#names[@]} targets under 1000/s${slow:+: ${slow[*]}}"
  if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz targets with findings: ${failed[*]} (inputs in $fbuild/fuzz/crashes/; copy each into fuzz/regressions/<target>/)"
    return 1
  fi
  echo "every fuzz target ran ${seconds}s clean"
}

if [ "${1:-}" = "--fuzz" ]; then
  seconds=${2:?usage: ./test.sh --fuzz SECONDS}
  fuzz_build && fuzz_run "$seconds"
  exit $?
fi

if runs configure; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${extra[@]}" >/dev/null
fi
if runs build; then
  cmake --build "$build" -j"$(nproc)"
fi
rc=0
if runs ctest; then
  cd "$build"
  ctest --output-on-failure -j"$(nproc)" --timeout "$timeout" || rc=$?
  if [ -n "${reports:-}" ] && [ -n "$(ls -A "$reports")" ]; then
    echo "sanitizer reports (in $reports):"
    head -n 40 "$reports"/*
    exit 1
  fi
  cd ..
fi
# The plain run also builds every fuzz target and gives each a few seconds: what CI fuzzes is
# what it builds. With that build, every product source that the normal build compiles in a
# batch is parsed on its own with the normal build's command (no code made), so a missing
# include that a batch hides fails here.
if [ -z "${reports:-}" ] && [ "${PAV_FUZZ_SMOKE_SECONDS:-5}" != 0 ]; then
  if runs fuzz-build; then
    fuzz_build || exit 1
    python3 scripts/check_sources_alone.py "$build" || exit 1
  fi
  if runs fuzz-run; then fuzz_run "${PAV_FUZZ_SMOKE_SECONDS:-5}" || rc=1; fi
fi
exit $rc
