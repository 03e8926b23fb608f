#pragma once
// Content probes: small fixed looks inside a file that routing by extension needs (is this
// ".dat" PostScript, does this PDF hold images, is this PNG animated). Every probe opens the
// file read-only and keeps no state, so workers may probe at once. Texts are counted in-process:
// no shell and no outside search tool is involved.
//
// Probes documented as "throws" raise std::runtime_error when the file cannot be read; the
// caller's guard decides what that means for the file. The others answer false on a read error.
// (is_url lives with the file helpers.)
#include <cstdint>
#include <string>
#include <string_view>

namespace pav {

// PostScript, the one rule every step asks: the first line of the first 256 bytes holds "%!PS"
// in any case (at its start, or after a printer's control bytes such as Ctrl-D).
bool is_postscript_head(std::string_view first_bytes);
bool is_postscript_file(const std::string& path);
// The file starts with the bytes 01 00 73 6D 73 3A.
bool is_sms_001_file(const std::string& path);
// First line (up to the first line break) starts with "%pdf" in any case and is longer than 4.
bool is_pdf_text(const std::string& path);
// The file's first line starts "%PDF-1.6" or "%PDF-1.7" (any case).
bool is_pdf1_567(const std::string& path);
// First line contains "MIME-Version" (exact case).
bool is_mime_file(const std::string& path);
// No whole line equals "mtext" in any case (lines are not trimmed); true when unreadable.
bool dxf_has_no_mtext(const std::string& path);
// Starts FF FE. Throws for a missing file or one shorter than 2 bytes.
bool is_utf16_le_file(const std::string& path);
// Starts "AC". Throws when unreadable.
bool is_dwg_file(const std::string& path);
// ".doc" for D0 CF, ".docx" for "PK", else the own extension in lower case. Throws when the file
// has fewer than 2 bytes.
std::string word_ext_by_signature(const std::string& path);
// More than 10 bytes and starts "Elecby".
bool is_elecbyte_sff(const std::string& path);
// 00 35 14 then "Unigraphics Metafile". Throws for a file shorter than 24 bytes.
bool is_unigraphics_cgm(const std::string& path);
// More than 40 bytes and "ANIM" at 30 (the animation chunk of an extended WebP). Throws when
// unreadable.
bool is_animated_webp(const std::string& path);

// The whole file holds the text (case-sensitive); false when unreadable.
bool file_contains_text(const std::string& path, std::string_view text);
bool file_mentions_inkscape(const std::string& path);  // "inkscape"
bool is_docx_package(const std::string& path);         // "word/_rels/document.xml"
bool file_holds_pdf(const std::string& path);          // "%PDF-1."
bool is_inkscape1_svg(const std::string& path);        // inkscape:version="1
bool is_apng_file(const std::string& path);            // "acTL"

// An "/image" that is not the start of "/imageb", "/imagec" or "/imagei" (any case).
bool pdf_has_images(const std::string& path);
// Non-overlapping occurrences of the lower-case text in the file's lines, each line lower-cased.
// A read failure ends the count; the count so far is the result.
int count_substr_in_file(std::string_view lower_text, const std::string& path);

// Whether a metadata copy from this source could carry anything: false only for a JPEG whose
// segments before the scan are JFIF/JFXX (APP0), Adobe (APP14) and tables, or a PNG whose chunks
// are image, palette, transparency, density and background alone. Every other file, and any
// JPEG or PNG that cannot be walked to its end of headers, counts as carrying metadata.
bool may_carry_metadata(const std::string& path);

}  // namespace pav
