/*
 * Settles a page's tags in its parameter record, then turns that record into the byte blocks an
 * encoder embeds. The first step edits the record in place and the second reads it, so the rules
 * must be applied before the blocks are made.
 */
#include "engine/writers/page_metadata.h"

#include "engine/services/text_utils.h"
#include "imagecore/io/exif.h"
#include "imagecore/io/io_params.h"
#include "settings/main_settings.h"

namespace pav {

void apply_job_metadata(TPxIOParams& p, const TMainSettings& s, bool copy_rules) {
  // Pages are written upright.
  p.SetEXIF_Orientation(1);
  if (!s.copy_exif) {
    p.ResetEXIF();
    p.XMP_Info.clear();
  } else if (copy_rules) {
    if (!p.EXIF_DateTimeOriginal.empty()) p.EXIF_DateTimeDigitized = p.EXIF_DateTimeOriginal;
    if (s.icc_option == 3 && lower_ascii(s.icc_file).find("srgb") != std::string::npos) p.SetEXIF_ColorSpace(-1);
  }
  // Set after the copy rules, so the job's own choice wins. In Exif, 1 is sRGB and 0xFFFF
  // uncalibrated.
  if (s.set_exif_color) p.SetEXIF_ColorSpace(s.exif_color != 0 ? 0xFFFF : 1);
  // An enabled field replaces the source's text even with an empty value. Without the flag,
  // page_metadata would leave the whole EXIF block out.
  auto text = [&](bool on, std::string& field, const std::string& value) {
    if (!on) return;
    field = value;
    p.EXIF_HasEXIFData = true;
  };
  text(s.set_exif_title, p.EXIF_XPTitle, s.exif_title);
  text(s.set_exif_subject, p.EXIF_XPSubject, s.exif_subject);
  text(s.set_exif_keywords, p.EXIF_XPKeywords, s.exif_keywords);
  text(s.set_exif_comment, p.EXIF_XPComment, s.exif_comment);
  text(s.set_exif_author, p.EXIF_XPAuthor, s.exif_author);
  text(s.set_exif_copyright, p.EXIF_Copyright, s.exif_copyright);
}

TPageMetadata page_metadata(TPxIOParams& p) {
  TPageMetadata m;
  if (p.EXIF_HasEXIFData) m.exif = EXIFSaveToBuffer(p, false);
  const TPxICC& icc = *p.InputICCProfile;
  if (icc.IsValid() && !icc.IsApplied() && icc.RawLength() > 0) m.icc.assign(icc.Raw(), icc.Raw() + icc.RawLength());
  m.xmp = p.XMP_Info;
  return m;
}

}  // namespace pav
