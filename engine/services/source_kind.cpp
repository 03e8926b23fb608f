/*
 * Derives a source's key and catalogue row from its extension, then answers questions about its
 * content on demand. A question goes to the per-object cache first and runs a probe only for an
 * entry still unset, so a value put there beforehand keeps the file from being looked at. The
 * const lookup fills that cache without a lock, so one object belongs to one thread at a time.
 */
#include "engine/services/source_kind.h"

#include <filesystem>

#include "engine/services/content_probes.h"
#include "engine/services/file_utils.h"
#include "engine/services/hub_formats.h"
#include "engine/services/text_utils.h"
#include "imagecore/io/detect.h"

namespace pav {

TSourceKind TSourceKind::of_file(const std::string& working, const std::string& entry,
                                 std::function<int()> content_type) {
  TSourceKind k = of_ext(extension_key(working));
  k.path_ = working;
  k.entry_ = entry;
  k.content_type_ = std::move(content_type);
  bool ps = false;
  try {
    ps = k.key_ == ";dat;" && is_postscript_file(working);
  } catch (const std::exception&) {
    // Unreadable: it stays a ".dat", and its reader says why.
  }
  if (ps) {
    // Key and row change together: of_ext had already chosen the row for "dat".
    k.key_ = ";ps;";
    k.row_ = formats::find_format("ps");
  }
  return k;
}

TSourceKind TSourceKind::of_ext(std::string_view ext) {
  TSourceKind k;
  // The semicolons come off before the dot, so ";.PDF;" also ends as ";pdf;". An empty rest gives
  // ";;" and a null row.
  if (ext.size() >= 2 && ext.front() == ';' && ext.back() == ';') ext = ext.substr(1, ext.size() - 2);
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  k.key_ = ";" + lower_ascii(ext) + ";";
  k.row_ = ext.empty() ? nullptr : formats::find_format(ext);
  return k;
}

bool TSourceKind::fact(TSourceFact f) const {
  std::optional<bool>& known = facts_[std::size_t(f)];
  if (!known) {
    try {
      // An empty path, as of_ext leaves it, answers false without a probe. A throw is remembered
      // as false too, so a failed read is not tried again.
      known = !path_.empty() && probe(f);
    } catch (const std::exception&) {
      known = false;
    }
  }
  return *known;
}

TSourceKind& TSourceKind::set(TSourceFact f, bool value) {
  facts_[std::size_t(f)] = value;
  return *this;
}

bool TSourceKind::probe(TSourceFact f) const {
  switch (f) {
    case TSourceFact::PlainRaster:
      return is_plain_raster(content_type_ ? content_type_() : DetectFormatOfFile(path_, false));
    case TSourceFact::Sms001: return is_sms_001_file(path_);
    case TSourceFact::ElecbyteSff: return is_elecbyte_sff(path_);
    case TSourceFact::Mime: return is_mime_file(path_);
    case TSourceFact::PdfImages: return pdf_has_images(path_);
    case TSourceFact::PdfText: return is_pdf_text(path_);
    case TSourceFact::EntryDwg: return !entry_.empty() && is_dwg_file(entry_);
    case TSourceFact::EntryAnimatedWebp: return !entry_.empty() && is_animated_webp(entry_);
    case TSourceFact::AnimatedPng: return is_apng_file(path_);
    case TSourceFact::Pdf16Or17: return is_pdf1_567(path_);
    case TSourceFact::VsiStack: {
      const std::filesystem::path p(path_);
      const std::string name = p.filename().string();
      // The last four characters are cut as the extension: "/a/slide.vsi" gives "/a/_slide_/".
      const std::string base = p.parent_path().string() + "/_" +
                               (name.size() > 4 ? name.substr(0, name.size() - 4) : std::string()) + "_/";
      return exists_file(base + "stack10001/frame_t.ets") || exists_file(base + "stack1/frame_t.ets");
    }
  }
  return false;
}

}  // namespace pav
