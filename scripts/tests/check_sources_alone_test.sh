#!/usr/bin/env bash
# The batch check on a small build: a batch whose second source leans on the first's include
# fails and names it; the same source with its own include passes; a batch whose object is not
# built, a test program's source and a source that another target compiles on its own are not
# looked at.
set -euo pipefail
check="$(dirname "$0")/../check_sources_alone.py"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src" "$tree/tests" "$tree/build/t.dir/Unity" "$tree/build/u.dir/Unity" "$tree/build/v.dir/Unity" "$tree/build/w.dir/Unity"
printf '#include <vector>\nint a() { return int(std::vector<int>(3).size()); }\n' > "$tree/src/a.cpp"
printf 'int b() { return int(std::vector<char>(2).size()); }\n' > "$tree/src/b.cpp"
cp "$tree/src/b.cpp" "$tree/tests/b.cpp"
cp "$tree/src/b.cpp" "$tree/src/c.cpp"
for d in t u v w; do
  second=src/b
  [ $d != v ] || second=tests/b
  [ $d != w ] || second=src/c
  printf '/* generated */\n#include "%s/src/a.cpp"\n\n#include "%s/%s.cpp"\n' "$tree" "$tree" $second > "$tree/build/$d.dir/Unity/unity_0_cxx.cxx"
done
entry() {  # batch folder
  printf '{"directory": "%s/build", "file": "%s/build/%s.dir/Unity/unity_0_cxx.cxx", "output": "%s.dir/unity_0.o",
    "command": "c++ -std=c++20 -MD -MT %s.dir/unity_0.o -MF %s.dir/unity_0.o.d -o %s.dir/unity_0.o -c %s/build/%s.dir/Unity/unity_0_cxx.cxx"}' \
    "$tree" "$tree" "$1" "$1" "$1" "$1" "$1" "$tree" "$1"
}
alone=$(printf '{"directory": "%s/build", "file": "%s/src/c.cpp", "command": "c++ -std=c++20 -o c.o -c %s/src/c.cpp"}' \
  "$tree" "$tree" "$tree")
printf '[%s, %s, %s, %s, %s]\n' "$(entry t)" "$(entry u)" "$(entry v)" "$(entry w)" "$alone" > "$tree/build/compile_commands.json"
for d in t v w; do (cd "$tree/build" && c++ -std=c++20 -o $d.dir/unity_0.o -c $d.dir/Unity/unity_0_cxx.cxx); done
if out=$(python3 "$check" "$tree/build" 2>&1); then
  echo "a source without its include passed the check"; exit 1
fi
grep -q "$tree/src/b.cpp: does not compile on its own" <<<"$out"
grep -q "0 of 1 batched sources" <<<"$out"

printf '#include <vector>\nint b() { return int(std::vector<char>(2).size()); }\n' > "$tree/src/b.cpp"
python3 "$check" "$tree/build" | grep -q "1 of 1 batched sources compile on their own"
echo "a missing include found as expected"
