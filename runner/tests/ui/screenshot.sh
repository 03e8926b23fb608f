#!/usr/bin/env bash
# Shows the log window with mixed rows under Xvfb and captures the screen to a PNG.
set -euo pipefail
test_bin="$1"
out_dir="$2"
if ! command -v xvfb-run >/dev/null || ! command -v import >/dev/null; then
  if [ "${PAV_REQUIRE_TOOLS:-0}" = "1" ]; then echo "xvfb-run and import are needed" >&2; exit 1; fi
  echo "skipping: xvfb-run or import missing"; exit 0
fi
unset QT_QPA_PLATFORM
exec xvfb-run -a -s "-screen 0 1280x800x24" "$test_bin" --screenshot "$out_dir"
