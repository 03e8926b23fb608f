#!/usr/bin/env bash
# Runs a test program under Xvfb ("xvfb") or on a D-Bus session bus of its own ("dbus").
# A missing runner skips the test (exit 77), or fails it under PAV_REQUIRE_TOOLS=1.
set -euo pipefail
kind="$1"
shift
case "$kind" in
  xvfb) runner=xvfb-run ;;
  dbus) runner=dbus-run-session ;;
  *) echo "unknown kind $kind" >&2; exit 2 ;;
esac
if ! command -v "$runner" >/dev/null; then
  if [ "${PAV_REQUIRE_TOOLS:-0}" = "1" ]; then echo "$runner is needed" >&2; exit 1; fi
  echo "skipping: $runner missing"
  exit 77
fi
if [ "$kind" = xvfb ]; then
  unset QT_QPA_PLATFORM
  exec xvfb-run -a -s "-screen 0 ${PAV_XVFB_SCREEN:-1280x800x24}" "$@"
fi
exec dbus-run-session -- "$@"
