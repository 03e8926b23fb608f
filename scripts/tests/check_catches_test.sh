#!/usr/bin/env bash
# The empty-catch check on a small tree: a block that says why passes, a planted empty one fails
# and is named; test folders are not looked at.
set -euo pipefail
check="$(dirname "$0")/../check_catches.py"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/engine/core "$tree"/engine/core/tests
printf 'void a() {\n  try { f(); } catch (...) {\n    // unknown content: the caller says why\n  }\n}\n' > "$tree/engine/core/said.cpp"
printf 'void t() { try { f(); } catch (...) {} }\n' > "$tree/engine/core/tests/fixture.cpp"
python3 "$check" "$tree/engine"

printf 'void b() {\n  try {\n    f();\n  } catch (...) {\n  }\n}\n' > "$tree/engine/core/dropped.cpp"
if out=$(python3 "$check" "$tree/engine" 2>&1); then
  echo "an empty catch passed the check"; exit 1
fi
grep -q 'engine/core/dropped.cpp:4:' <<<"$out"
! grep -q 'said.cpp\|fixture.cpp' <<<"$out"
echo "empty catch found as expected"
