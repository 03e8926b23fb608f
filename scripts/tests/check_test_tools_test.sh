#!/usr/bin/env bash
# The test-tool check on a small tree: a tool a test looks up (zip, on the PATH through the zip
# package) fails the check while deps.sh lacks its package and is named; with the package
# listed, or pulled in by a listed one, it passes. Names passed to a helper that runs a tool are
# not lookups.
set -euo pipefail
check="$(dirname "$0")/../check_test_tools.py"
command -v zip >/dev/null && command -v dpkg-query >/dev/null || { echo "needs zip and dpkg"; exit 1; }
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/engine/tests" "$tree/scripts"
cat > "$tree/engine/tests/pack_test.cpp" <<'CPP'
TEST(Pack, Zips) {
  if (!HaveTool("zip")) PAV_SKIP_WITHOUT_TOOL() << "needs zip";
  RunTool("not-a-program-anywhere", "x");
  for (const char* t : {"gzip"}) if (!on_path(t)) PAV_SKIP_WITHOUT_TOOL();
}
CPP
deps() { printf 'PACKAGES=(\n  # the base\n  %s\n)\n' "$*" > "$tree/scripts/deps.sh"; }
deps python3
if out=$(python3 "$check" "$tree" 2>&1); then
  echo "a tool without its package passed the check"; exit 1
fi
grep -q "test tool zip .*from zip, which scripts/deps.sh does not install" <<<"$out"
! grep -q "not-a-program-anywhere\|gzip" <<<"$out"
deps python3 zip
python3 "$check" "$tree"
echo "a tool without its install line found as expected"
