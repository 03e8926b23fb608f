#!/usr/bin/env bash
# Counts of facts written in more than one place, each against its goal; one function per
# count, a final line per count "name: N (goal G)". Exits 1 when an enforced count is above its
# goal (./test.sh runs it).
#   scripts/count_facts.sh [-v] [TREE]   every count of TREE (default: this checkout); -v also
#                                        lists the places counted
set -euo pipefail
verbose=
[ "${1:-}" = -v ] && { verbose=-v; shift; }
cd "${1:-$(dirname "$0")/..}"

# Product sources: C++ outside the tests, fuzz targets and benchmarks.
product_sources() {
  { git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print |
      sed 's|^\./||'; } | grep -vE '(^|/)tests/|^fuzz/|^bench/|^build|_test\.cpp$'
}

show() { if [ "$verbose" = -v ]; then sed 's/^/    /' >&2; else cat >/dev/null; fi; }

# Lines outside the catalogue (formats/) and the codec descriptors (imagecore/codecs/) that hold a
# list of three or more known extensions: one literal made only of extension-like words between
# ";" or "," (";dxf;dwg;plt;", "jpg, png"; not prose such as "hpgl to svg"), or of "*.ext" file
# patterns; one initialiser of such literals ({"jpg", "png", "pdf"}); the first column of a
# table's rows; comparisons of one value with them joined by || or &&. Not lists: a literal that
# only ends in one (a temporary name "_t.pdf", a coder prefix "tif:"), a ?: choice that maps each
# extension to its own handling, and extensions that meet on a line in unrelated places.
count_extension_lists() {
  product_sources | grep -vE '^(formats|imagecore/codecs)/' | python3 -c '
import os, re, sys
def known():
    exts = set()
    text = open("formats/format_catalog.cpp", encoding="utf-8").read()
    exts.update(re.findall(r"\{\"([a-z0-9]+)\", F::", text))
    for group in re.findall(r"\{F::\w+, \"\w*\",\s*((?:\"[^\"]*\"\s*)+)\}", text):
        for part in re.findall(r"\"([^\"]*)\"", group):
            exts.update(e for e in part.split(";") if e)
    for top, _, files in os.walk("imagecore/codecs"):
        for name in files:
            if name.endswith((".cpp", ".h")):
                body = open(os.path.join(top, name), encoding="utf-8", errors="replace").read()
                for m in re.findall(r"\.Extensions\s*=\s*\"([^\"]*)\"", body):
                    exts.update(e.lower() for e in re.split(r"[;,\s]+", m) if e)
    # Words that are extensions only by accident of English.
    return exts - {"x", "raw", "off", "ia", "rm", "dv", "cut", "pat", "pages", "cap", "obj", "json", "xml", "txt"}
KNOWN = known()
LITERAL = re.compile(r"\"((?:[^\"\\\n]|\\.)*)\"")
def named(literal):
    """The known extensions a literal made only of extension-like words names, or its "*.ext" patterns."""
    tokens = [t.strip() for t in re.split(r"[;,]", literal) if t.strip()]
    if tokens and all(re.fullmatch(r"(\*?\.)?[a-z0-9]+", t) for t in tokens):
        return {t.lstrip("*.") for t in tokens} & KNOWN, False
    return {t for t in re.findall(r"\*\.([a-z0-9]+)", literal) if t in KNOWN}, True
def lists_on(code):
    groups = []
    lits = [(m.start(), m.end(), m.group(1)) for m in LITERAL.finditer(code)]
    # One literal: a list key, a list text or a file filter.
    groups += [named(l)[0] for _, _, l in lits]
    # One initialiser whose every element is an extension or a list of them.
    for m in re.finditer(r"\{([^{}]*)\}", code):
        inner = [l for a, b, l in lits if m.start() < a and b <= m.end()]
        if LITERAL.sub("", m.group(1)).strip(", \t") == "" and inner and all(named(l)[0] and not named(l)[1] for l in inner):
            groups.append(set().union(*(named(l)[0] for l in inner)))
    # The first column of the rows of a table.
    groups.append({e for e in re.findall(r"\{\s*\"\.?([a-z0-9]+)\"\s*,", code) if e in KNOWN})
    # Comparisons of one value with extensions joined by || or && (not a ?: choice between them).
    chain, var, last = set(), None, 0
    for m in re.finditer(r"([A-Za-z_][\w.]*(?:\(\))?)\s*[!=]=\s*\"((?:[^\"\\\n]|\\.)*)\"", code):
        exts, pattern = named(m.group(2))
        between = code[last:m.start()]
        if not exts or pattern or m.group(1) != var or "?" in between or ":" in between.replace("::", ""):
            groups.append(chain)
            chain = set()
        chain |= exts if exts and not pattern else set()
        var, last = m.group(1), m.end()
    groups.append(chain)
    return max((len(g) for g in groups), default=0)
for rel in sys.stdin.read().split():
    for n, line in enumerate(open(rel, encoding="utf-8", errors="replace"), 1):
        code = line.split("//", 1)[0] if "\"" not in line.split("//", 1)[0] else line
        if lists_on(code) >= 3:
            print(f"{rel}:{n}")
' | tee >(show) | wc -l
}
# Files that declare or read the JPEG quality option by its settings key or field: the option
# row's file and nothing else (the direct routes ask options::jpeg_quality). Its dialog control
# is not counted: the thumbnail quality of the saving dialog has the same control name.
count_jpeg_quality_declarations() {
  local files
  files=$(product_sources | xargs grep -lE '"JPG", *"Quality"|[.:>]jpg_quality\b' || true)
  printf '%s\n' "$files" | sed '/^$/d' | tee >(show) | wc -l
}

# Options of an output format declared outside its option row (settings/option_table.cpp): key
# rows elsewhere of a "..._write" section or one the option table holds, but for the reading
# options the loading dialog edits (the SVG and PLT sections hold both), and settings fields the
# format pages bind by hand.
count_output_option_declarations() {
  product_sources | grep -vx 'settings/option_table.cpp' | python3 -c '
import re, sys
row = re.compile(r"\bk\(\"(\w+)\", \"(\w+)\", &(?:T|TMainSettings)::(\w+)")
def text(rel):
    try:
        return open(rel, encoding="utf-8").read()
    except FileNotFoundError:
        return ""
table = text("settings/option_table.cpp")
sections = {m.group(1) for m in row.finditer(table)}
writing = lambda section: section in sections or section.endswith("_write")
reading = set(re.findall(r"&T::(\w+)", text("gui/logic/loading_pages.cpp")))
for rel in sys.stdin.read().split():
    for n, line in enumerate(open(rel, encoding="utf-8", errors="replace"), 1):
        m = row.search(line)
        if m and writing(m.group(1)) and m.group(3) not in reading:
            print(f"{rel}:{n}")
        elif rel == "gui/logic/format_pages.cpp" and re.search(r"&(?:T|TMainSettings)::\w+", line):
            print(f"{rel}:{n}")
' | tee >(show) | wc -l
}

# Outcomes of a file written as integers: `error_code = 1`, `error_code == 33`.
count_error_code_literals() {
  product_sources | xargs grep -nE '\berror_code\s*([=!<>]=?)\s*-?[0-9]' | tee >(show) | wc -l
}

# The reader's, action engine's, writer's and direct converter's answers read as numbers
# (`Read() != 0`, `Convert() == 98`) or turned into an outcome from one (`outcome_of_code`):
# each answers with a TResult, whose outcome and reason the caller takes as they are.
count_step_result_codes() {
  product_sources | xargs grep -nE '\b(Read|Convert|Direct)\(\)\s*([=!<>]=?)\s*-?[0-9]|\bEdit\([^;]*\)\s*[=!]=\s*-?[0-9]|\boutcome_of_code\b' |
    tee >(show) | wc -l
}

# Fields of the per-file context named tmp or ind and a digit.
count_numbered_context_fields() {
  grep -snoE '\b(tmp|ind)[0-9]+_?\b' engine/core/worker.h | tee >(show) | wc -l
}

# Routines of the direct converter that answer 0/1 and leave their reason in the converter: a
# line of the set that wraps one in coded() (its reason read back from the converter), or a
# reason field of the converter that routines write (error_text). Every routine of engine/direct
# returns a TResult carrying its reason; the services that answer a bare 0/1 status and know no
# reason (written_if_zero) read none back and are not counted.
count_int_direct_routines() {
  { awk '/^ *\{"[A-Za-z_0-9]+",/ { match($0, /"[A-Za-z_0-9]+"/); name = substr($0, RSTART + 1, RLENGTH - 2) }
         /coded\(/ && name != "" && !(name in seen) { seen[name] = 1; print FILENAME ":" FNR ": " name }' \
      engine/direct/direct_routines.cpp
    product_sources | grep '^engine/direct/' | xargs grep -nw 'error_text' || true; } | tee >(show) | wc -l
}

failed=0
# name, count, goal, enforced (1: above the goal fails the run)
report() {
  echo "$1: $2 (goal $3)"
  if [ "$4" = 1 ] && [ "$2" -gt "$3" ]; then failed=1; fi
}

report jpeg_quality_declarations "$(count_jpeg_quality_declarations)" 1 1
report output_option_declarations "$(count_output_option_declarations)" 0 1
report error_code_literals "$(count_error_code_literals)" 0 1
report step_result_codes "$(count_step_result_codes)" 0 1
report numbered_context_fields "$(count_numbered_context_fields)" 0 1
report extension_lists "$(count_extension_lists)" 0 1
report int_direct_routines "$(count_int_direct_routines)" 0 1
exit $failed
