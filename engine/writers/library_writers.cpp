#include "engine/writers/library_writers.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "engine/services/page_list.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/writers/page_files.h"
#include "engine/writers/page_metadata.h"
#include "formats/format_catalog.h"
#include "imagecore/codecs/avif/avif.h"
#include "imagecore/codecs/jxl/jxl.h"
#include "imagecore/codecs/webp/webp.h"
#include "imagecore/io/io_params.h"
#include "platform/atomic_file.h"
#include "platform/text.h"
#include "engine/services/file_utils.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

// Encodes a page whose record already follows the job's metadata rules.
using TPageEncoder = std::function<bool(TPxBitmap&, TPxIOParams&, std::vector<std::uint8_t>&, std::string*)>;

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  platform::write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A format of one picture a file: every page encoded to its own file.
TResult encode_pages(TPavConvert& c, const TPageEncoder& encode, bool flatten_alpha, bool copy_rules) {
  return write_page_files(c, [&](TPavPage& page, const std::string& file, std::string* why) {
    TPxBitmap& bmp = *page.bitmap;
    if (flatten_alpha && bmp.GetHasAlphaChannel()) {
      bmp.SetPixelFormat(px24RGB);
      bmp.RemoveAlphaChannel(true, clWhite);
    }
    apply_job_metadata(*page.params, *c.pSettings, copy_rules);
    std::vector<std::uint8_t> bytes;
    if (!encode(bmp, *page.params, bytes, why)) return false;
    write_bytes(file, bytes);
    return true;
  });
}

// A library's options with the page's metadata (Exif, Icc, Xmp members).
template <class Options>
Options with_metadata(const Options& o, TPxIOParams& p) {
  TPageMetadata m = page_metadata(p);
  Options with = o;
  with.Exif = std::move(m.exif);
  with.Icc = std::move(m.icc);
  with.Xmp = std::move(m.xmp);
  return with;
}

TPxWebPMetadata webp_metadata(TPxIOParams& p) {
  TPageMetadata m = page_metadata(p);
  return TPxWebPMetadata{std::move(m.exif), std::move(m.icc), std::move(m.xmp)};
}

TResult webp_write(TPavConvert& c) {
  const TMainSettings& s = *c.pSettings;
  const bool lossless = s.webp_lossless || extension_key(c.o_file) == ";webpll;";
  const int q = std::clamp(s.webp_quality, 0, 100);
  TPavPageList own(0);
  TPavPageList& list = c.pages_to_write(own);
  const int count = pages_wanted(s, list);
  // With options 2 and 4 o_file is the animation of the whole job (or group): every source
  // adds its pages as frames after those of the sources before it.
  const bool joined = s.multipage_option == 2 || s.multipage_option == 4;
  // Stills: one picture, or every page its own file.
  if (!joined && (count <= 1 || s.multipage_option == 3)) {
    const TPxWebPOptions still{q, 100, lossless};
    return encode_pages(c, [&](TPxBitmap& b, TPxIOParams& p, std::vector<std::uint8_t>& out, std::string* why) {
      return PxWebPEncode(b, still, out, why) && PxWebPSetMetadata(out, webp_metadata(p), why);
    }, false, false);
  }
  std::vector<TPxWebPFrame> frames;
  // The animation's metadata, from its first page: that of the first source of a joined file.
  TPxWebPMetadata first_metadata;
  const bool first_source = !(joined && exists_file(c.o_file));
  std::string why;
  if (!first_source) {
    const std::string before = platform::read_file_bytes(c.o_file);
    if (!PxWebPFramesOf(reinterpret_cast<const std::uint8_t*>(before.data()), before.size(), frames, &why))
      return TResult::fail("the animation of the sources before this one: " + why);
  }
  // Each frame shown webp_delay hundredths of a second.
  const int duration = std::max(0, s.webp_delay) * 10;
  for (TPxWebPFrame& f : frames) f.DurationMs = duration;
  const TPxWebPOptions frame_options{q, q, lossless || q == 100};
  for (int i = 0; i < count; ++i) {
    TPavPage page = list.take(i);
    TPxWebPFrame f;
    f.DurationMs = duration;
    if (!PxWebPEncode(*page.bitmap, frame_options, f.Bytes, &why)) return TResult::fail("frame " + std::to_string(i + 1) + ": " + why);
    if (i == 0) {
      apply_job_metadata(*page.params, s, false);
      first_metadata = webp_metadata(*page.params);
      if (c.on_first_page) c.on_first_page(c.o_file, *page.bitmap, *page.params);
    }
    frames.push_back(std::move(f));
  }
  // A joined file of one picture so far is that still.
  std::vector<std::uint8_t> bytes;
  if (frames.size() == 1) bytes = frames.front().Bytes;
  else if (!PxWebPAnimate(frames, bytes, &why)) return TResult::fail(why);
  if (first_source && !PxWebPSetMetadata(bytes, first_metadata, &why)) return TResult::fail(why);
  write_bytes(c.o_file, bytes);
  c.result_pages = count;
  return {};
}

TResult avif_write(TPavConvert& c) {
  const TMainSettings& s = *c.pSettings;
  TPxAVIFOptions o;
  o.Lossless = s.avif_quality >= 100;
  o.MinQuantizer = o.MinQuantizerAlpha = avif_min_quantizer(s.avif_quality);
  o.MaxQuantizer = o.MaxQuantizerAlpha = o.MinQuantizer + 2;
  // Without copy_alpha the picture is flattened onto white: no alpha plane at all.
  return encode_pages(c, [&](TPxBitmap& b, TPxIOParams& p, std::vector<std::uint8_t>& out, std::string* why) {
    return PxAVIFEncode(b, with_metadata(o, p), out, why);
  }, !s.copy_alpha, true);
}

TResult jxl_write(TPavConvert& c) {
  const TMainSettings& s = *c.pSettings;
  TPxJXLOptions o;
  o.Quality = std::min(s.jxl_quality, 100);
  o.Progressive = s.jxl_progressive;
  return encode_pages(c, [&](TPxBitmap& b, TPxIOParams& p, std::vector<std::uint8_t>& out, std::string* why) {
    return PxJXLEncode(b, with_metadata(o, p), out, why);
  }, false, true);
}

}  // namespace

int avif_min_quantizer(int quality) {
  const double v = std::nearbyint(double(quality) * 60.0 / 100.0);  // the default rounding: halves to even
  return std::clamp(60 - int(v), 0, 61);
}

void add_library_writers(TWriterSet& set) {
  set.emplace("webp_write", webp_write);
  set.emplace("avif_write", avif_write);
  set.emplace("jxl_write", jxl_write);
}

void add_unavailable_writers(TWriterSet& set) {
  // The writers that cannot work on this platform fail with the catalogue's reason.
  for (const formats::TWriterKey& k : formats::writer_keys()) {
    if (k.reason.empty()) continue;
    const std::string reason(k.reason);
    set.emplace(std::string(k.key), [reason](TPavConvert& c) { return TResult::fail(reason); });
  }
}

}  // namespace pav
