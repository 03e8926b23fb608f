#!/usr/bin/env bash
# The include-arrow check on a small tree: a downward include passes, a planted upward one
# (container -> proc, engine/services -> engine/core) fails and is named.
set -euo pipefail
check="$(dirname "$0")/../check_includes.py"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/imagecore/{container,proc,io,codecs/png} "$tree"/engine/{services,core} "$tree"/gui/{logic,main} "$tree"/runner/ui
echo '#include "imagecore/container/bitmap.h"' > "$tree/imagecore/proc/resample.cpp"
echo '#include "imagecore/io/codec.h"' > "$tree/imagecore/codecs/png/png.cpp"
echo '#include "engine/services/file_utils.h"' > "$tree/engine/core/steps.cpp"
echo '#include "gui/logic/job_files.h"' > "$tree/gui/main/main_window.cpp"
echo '#include "gui/logic/job_files.h"' > "$tree/runner/ui/window.cpp"
python3 "$check" "$tree"

echo '#include "imagecore/proc/resample.h"' > "$tree/imagecore/container/bitmap.cpp"
echo '#include "engine/core/steps.h"' > "$tree/engine/services/source_type.cpp"
echo '#include "gui/main/main_window.h"' > "$tree/gui/logic/job_files.cpp"
if out=$(python3 "$check" "$tree" 2>&1); then
  echo "an upward include passed the check"; exit 1
fi
grep -q 'imagecore/container/bitmap.cpp: includes "imagecore/proc/resample.h"' <<<"$out"
grep -q 'engine/services/source_type.cpp: includes "engine/core/steps.h"' <<<"$out"
grep -q 'gui/logic/job_files.cpp: includes "gui/main/main_window.h"' <<<"$out"
echo "upward includes found as expected"
