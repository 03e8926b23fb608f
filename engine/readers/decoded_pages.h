#pragma once
// How a reader that decodes in-process hands its pictures on: into the reading object's page
// list when it has one (kept in memory as far as the budget goes), else as the pages of o_file.
#include <cstdint>
#include <string>

#include "imagecore/codecs/common/rgba_pixels.h"
#include "platform/outcome.h"

namespace pav {

class TPavRead;

// The whole source file as bytes for a library decoder; false with r.error_text set when it
// cannot be read or is larger than any picture the decoders take.
bool read_source_bytes(TPavRead& r, std::string& bytes);

// Ok when every frame arrived; else Failed with the reason the frame's delivery left in
// r.error_text (o_file is then removed).
TResult deliver_decoded(TPavRead& r, TPxDecodedFrames& frames);

// The same, frame by frame as a decoder makes them, so that an animation never has to be held
// whole: each frame goes into the page list (which spills beyond its budget) or o_file at once.
class TDecodedDelivery {
 public:
  explicit TDecodedDelivery(TPavRead& r);
  // Takes the frame's image; false with r.error_text set when it could not be kept.
  bool add(TPxDecodedFrame& f);
  // The reader's result, Failed with r.error_text when nothing arrived: what was delivered is
  // dropped unless `ok`.
  TResult finish(bool ok);
  // The bytes of decoded pages this reading may hold in memory.
  std::int64_t budget() const;

 private:
  TPavRead& r_;
  int count_ = 0;
};

}  // namespace pav
