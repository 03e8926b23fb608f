#pragma once
// What a source is, decided once when a worker has prepared it: the extension key the roads and
// routes go by, its catalogue row, and the content facts the roads need. A fact is looked at on
// the first question and kept, so no later step probes the file for it again; tests and the
// routing table's pair walk set the facts instead of writing files.
//
//   const TSourceKind k = TSourceKind::of_file(working, entry);
//   if (k.fact(TSourceFact::Sms001)) ...          // read once, then remembered
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "formats/format_catalog.h"

namespace pav {

enum class TSourceFact : std::uint8_t {
  PlainRaster,        // the content is a plain raster (TIFF, GIF, JPEG, PCX, BMP, ICO, PNG, TGA, PNM)
  Sms001,             // an SMS ".001" scanner file
  ElecbyteSff,        // an Elecbyte sprite file
  Mime,               // a MIME document (its first line holds "MIME-Version")
  PdfImages,          // a PDF that holds images
  PdfText,            // its first line starts "%PDF" (an AI that is PDF-based)
  EntryDwg,           // the job's entry (not the working file) is a DWG drawing
  EntryAnimatedWebp,  // the job's entry is an animated WebP
  VsiStack,           // the slide's frame file lies in the folder beside it
  AnimatedPng,        // a PNG that holds an animation (an acTL chunk)
  Pdf16Or17,          // its first line starts "%PDF-1.6" or "%PDF-1.7" (made PDF 1.4 for most direct outputs)
};
inline constexpr std::size_t kSourceFactCount = 11;

class TSourceKind {
 public:
  TSourceKind() = default;
  // `working` is the prepared file, `entry` the job's own name of it; `content_type`, when
  // given, is the image core's detection of `working` by content (the caller's header look),
  // asked only for PlainRaster. A ".dat" that holds PostScript is a ".ps".
  static TSourceKind of_file(const std::string& working, const std::string& entry,
                             std::function<int()> content_type = {});
  // A kind by its extension alone ("pdf", ".pdf" or ";pdf;"; empty: no extension), every fact
  // false until set.
  static TSourceKind of_ext(std::string_view ext);

  const std::string& key() const { return key_; }  // ";ps;"; ";;" for a name without extension
  const formats::TFormat* row() const { return row_; }  // null: the catalogue has none
  bool in_family(formats::TFamily f) const { return row_ && row_->family == f; }
  // The key is an item of a ";"-list (never for a name without extension).
  bool key_in(std::string_view list) const { return key_ != ";;" && list.find(key_) != std::string_view::npos; }
  const std::string& path() const { return path_; }

  // A read error counts as "no".
  bool fact(TSourceFact f) const;
  TSourceKind& set(TSourceFact f, bool value);

 private:
  bool probe(TSourceFact f) const;
  std::string key_ = ";;", path_, entry_;
  const formats::TFormat* row_ = nullptr;
  std::function<int()> content_type_;
  mutable std::array<std::optional<bool>, kSourceFactCount> facts_{};
};

}  // namespace pav
