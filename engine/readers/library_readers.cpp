/*
 * Decodes a source in memory through the in-process format libraries and hands the resulting
 * frames on as pages. decode_with gathers every frame of a HEIF, AVIF or JPEG XL source before
 * delivering them, while webp_read passes each frame on as the decoder produces it. When a decoder
 * fails, its reason ends up in r.error_text. The readers are reached by the names they are
 * registered under.
 */
#include "engine/readers/library_readers.h"

#include "engine/readers/decoded_pages.h"
#include "engine/readers/pav_read.h"
#include "engine/readers/tool_readers.h"
#include "engine/services/content_probes.h"
#include "engine/services/text_utils.h"
#include "imagecore/codecs/avif/avif.h"
#include "imagecore/codecs/heif/heif.h"
#include "imagecore/codecs/jxl/jxl.h"
#include "imagecore/codecs/webp/webp.h"

namespace pav {

namespace {

using TLibraryDecoder = bool (*)(const std::uint8_t*, std::size_t, TPxDecodedFrames&, std::string*);

int decode_with(TPavRead& r, TLibraryDecoder decode) {
  std::string bytes;
  if (!read_source_bytes(r, bytes)) return kReadFailed;
  TPxDecodedFrames frames;
  std::string why;
  if (!decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), frames, &why)) {
    r.error_text = why;
    return kReadFailed;
  }
  // Assigning a fresh string frees the encoded file before the pages are built, so the two are not
  // held together; clear() could keep the buffer.
  bytes = std::string();
  return deliver_decoded(r, frames);
}

// WebP frame by frame into the pages, within the reading's page budget.
int webp_read(TPavRead& r) {
  std::string bytes;
  if (!read_source_bytes(r, bytes)) return kReadFailed;
  TDecodedDelivery d(r);
  std::string why;
  const bool ok = PxWebPDecodeEach(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), d.budget(),
                                   [&](TPxDecodedFrame& f, std::string* reason) {
                                     // A refused frame sends its reason out through the decoder,
                                     // since why overwrites r.error_text after a failure and the
                                     // reason would otherwise be lost.
                                     if (d.add(f)) return true;
                                     *reason = r.error_text;
                                     return false;
                                   },
                                   &why);
  if (!ok) r.error_text = why;
  // Runs after a failed decode as well; ok tells it which case it is closing.
  return d.finish(ok);
}

// WebP stills and animations in-process; animated PNG (an acTL chunk) through apngdis; any other
// PNG is left to the image hub.
int apng_read(TPavRead& r, int) {
  if (key_in_list(extension_key(r.s_file), ";webp;webpll;")) return webp_read(r);
  if (r.kind.fact(TSourceFact::AnimatedPng)) return apng_frames_read(r);
  return kReadFailed;
}

}  // namespace

void add_library_readers(TReaderSet& set) {
  set.emplace("apng_read", apng_read);
  set.emplace("heic_read", [](TPavRead& r, int) { return decode_with(r, PxHEIFDecode); });
  set.emplace("avif_read", [](TPavRead& r, int) { return decode_with(r, PxAVIFDecode); });
  set.emplace("jxl_read", [](TPavRead& r, int) { return decode_with(r, PxJXLDecode); });
}

}  // namespace pav
