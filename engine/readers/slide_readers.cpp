#include "engine/readers/slide_readers.h"

#include "engine/readers/decoded_pages.h"
#include "engine/readers/pav_read.h"
#include "imagecore/codecs/slide/slide.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

TResult slide_level_read(TPavRead& r, int level) {
  TPxDecodedFrames frames(1);
  frames[0].Image = PxSlideRead(r.s_file, level, &r.error_text);
  if (!frames[0].Image) return TResult::fail(r.error_text);
  return deliver_decoded(r, frames);
}

}  // namespace

void add_slide_readers(TReaderSet& set) {
  set.emplace("svs_read", slide_level_read);
  // A scn_level of 0 turns the slide route off: .scn files go to the scanner reader and the rest.
  set.emplace("scn_read", [](TPavRead& r, int level) {
    if (r.pSettings->scn_level == 0) return TResult::fail({});
    return slide_level_read(r, level);
  });
}

}  // namespace pav
