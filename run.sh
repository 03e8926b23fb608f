#!/usr/bin/env bash
# Installs what is needed, builds, and shows what was built.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
echo "Programs built in build/bin:"
ls -1 build/bin
