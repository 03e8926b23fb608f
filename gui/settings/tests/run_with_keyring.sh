#!/usr/bin/env bash
# Runs a test on a private session bus: "keyring" with an unlocked GNOME keyring of its own,
# "none" with no Secret Service at all (a bus that activates nothing). A missing program skips
# the test (exit 77), or fails it under PAV_REQUIRE_TOOLS=1.
set -euo pipefail
mode="$1"
shift
for tool in dbus-run-session dbus-daemon gnome-keyring-daemon secret-tool; do
  if ! command -v "$tool" >/dev/null; then
    if [ "${PAV_REQUIRE_TOOLS:-0}" = "1" ]; then echo "$tool is needed" >&2; exit 1; fi
    echo "skipping: $tool missing"
    exit 77
  fi
done
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export PAV_SECRET_EXPECT="$mode"
if [ "$mode" = keyring ]; then
  # The keyring's daemon lives on the private bus and ends with it.
  dbus-run-session -- bash -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' _ "$@"
else
  conf="$home/bus.conf"
  cat >"$conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$home</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-run-session --config-file="$conf" -- "$@"
fi
