#!/usr/bin/env bash
# The extension-list count on a small tree: a list literal, a chain of comparisons, a file
# pattern filter, an initialiser and a table's first column are counted; temporary names, coder
# prefixes, help text, a ?: dispatch, extensions meeting by chance, the catalogue itself and
# tests are not. An enforced count above its goal fails the run; so do an integer outcome code and
# an output format's option key declared outside the option table.
set -euo pipefail
count="$(dirname "$0")/../count_facts.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/formats "$tree"/engine/core "$tree"/engine/core/tests "$tree"/imagecore/codecs/tif
printf '%s\n' '{"jpg", F::Picture}' '{"png", F::Picture}' '{"pdf", F::Document}' > "$tree/formats/format_catalog.cpp"
printf '%s\n' 'D.Extensions = "tif;tiff";' > "$tree/imagecore/codecs/tif/tif_codec.cpp"
echo 'const char* k = ";jpg;png;tif;unknownext;";' > "$tree/formats/rows.cpp"
cat > "$tree/engine/core/uses.cpp" <<'SRC'
bool a(S e) { return in(";jpg;png;tiff;gbr;", e); }
bool b(S e) { return e == ".pdf" || e == ".png" || e == ".jpg"; }
const char* f = "JPEG (*.jpg);;PNG (*.png);;TIFF (*.tif)";
S t = stem + "_bw.png", u = stem + "_t.pdf", v = stem + ".jpg";
S c = (k ? "tif:" : k2 ? "png:" : "jpg:") + out;
const char* help = "Example: jpg, png, tif";
Step st{"hpgl to svg", {"rsvg-convert", "-f", "pdf", "$in"}, ".svg"};
bool one(S e) { return e == ".pdf" || e == ".png"; }
K kind(S d) { return d == ".tif" ? K::Tif : d == ".png" ? K::Png : d == ".jpg" ? K::Jpg : K::Other; }
void r(S e) { if (in(";png;jpg;", e)) redirect("tif"); }
const char* menu[] = {"jpg", "png", "pdf"};
const Row rows[] = {{"jpg", "JPEG"}, {"png", "PNG"}, {"tif", "TIFF"}};
SRC
echo 'bool x(S e) { return in(";jpg;png;pdf;", e); }' > "$tree/engine/core/tests/uses_test.cpp"
echo 'bool y(S e) { return in(";jpg;png;pdf;", e); }' > "$tree/engine/core/more_test.cpp"
if out=$(bash "$count" -v "$tree" 2>&1); then echo "extension lists above their goal passed"; exit 1; fi
grep -qx 'extension_lists: 5 (goal 0)' <<<"$out" || { echo "$out"; exit 1; }
for n in 1 2 3 11 12; do grep -q "engine/core/uses.cpp:$n\$" <<<"$out"; done
! grep -qE 'uses.cpp:([4-9]|10)$|formats/|tests/|_test.cpp' <<<"$out"

# Without the lists the tree passes; an integer outcome code fails it again.
rm "$tree/engine/core/uses.cpp"
bash "$count" "$tree" >/dev/null 2>&1
echo 'void z(W& w) { w.error_code = 33; }' > "$tree/engine/core/codes.cpp"
if bash "$count" "$tree" >/dev/null 2>&1; then echo "an integer outcome code passed"; exit 1; fi
# A step's answer read as a number fails it as well; its TResult read as one passes.
echo 'void z(W& w) { if (read1.Read().ok()) w.go(); }' > "$tree/engine/core/codes.cpp"
bash "$count" "$tree" >/dev/null 2>&1
echo 'void z(W& w) { if (read1.Read() != 0) w.fail(); }' > "$tree/engine/core/codes.cpp"
out=$(bash "$count" "$tree" 2>&1) && { echo "a step's answer read as a number passed"; exit 1; }
grep -qx 'step_result_codes: 1 (goal 0)' <<<"$out" || { echo "$out"; exit 1; }
rm "$tree/engine/core/codes.cpp"

# An output format's key declared outside the option table fails; a reading key of a section the
# table holds, which the loading dialog edits, does not.
mkdir -p "$tree/settings" "$tree/gui/logic"
echo 'R r{k("SVG", "Raster", &T::svg_raster, kFalse, N3)};' > "$tree/settings/option_table.cpp"
echo 'B b{b_check("cbSvgBack", &T::svg_remove_back)};' > "$tree/gui/logic/loading_pages.cpp"
echo '  k("SVG", "Remove_background", &T::svg_remove_back, kFalse),' > "$tree/settings/settings_keys.cpp"
bash "$count" "$tree" >/dev/null 2>&1
echo '  k("PDF_write", "Paper", &T::pdf_paper, N(12), N3),' >> "$tree/settings/settings_keys.cpp"
if bash "$count" "$tree" >/dev/null 2>&1; then echo "an output option outside the table passed"; exit 1; fi
grep -qx 'output_option_declarations: 1 (goal 0)' <<<"$(bash "$count" "$tree" 2>&1 || true)"
echo "extension lists counted as expected"
