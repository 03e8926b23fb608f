#pragma once
// What the engine's own parsers share around their decoding: the source read whole into memory
// (the parsers work on a buffer) and the pages written to the intermediate file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/io/io_params.h"

namespace pav {

class TPavRead;
class TStream;
class TImageIO;
class TMappedFile;

// The whole file; false with a reason when it cannot be read or is larger than the image size
// gate's byte limit (no parser here needs more than one image's worth of input).
bool read_source_bytes(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& reason);

// Page `index` of r.o_file: the first page creates the file, later pages are appended to the TIFF.
// Params (null: the defaults) go with the page. False, with r.error_text, when the hub refused;
// a first page that failed leaves no o_file behind.
bool write_intermediate_page(TPavRead& r, TPxBitmap& page, const TPxIOParams* params, int index);

// The pages of r.o_file written one after another through one open file, the page count kept
// (never read back per page). The first page creates the file; with `existing` pages the file
// is taken as it stands and pages follow them.
class TPageSink {
 public:
  explicit TPageSink(TPavRead& r, int existing = 0);
  ~TPageSink();
  TPageSink(const TPageSink&) = delete;
  TPageSink& operator=(const TPageSink&) = delete;
  // False with r.error_text when the hub refused the page; earlier pages stay.
  bool add(TPxBitmap& page, const TPxIOParams* params);
  int count() const { return count_; }

 private:
  TPavRead& r_;
  int count_ = 0;
  std::unique_ptr<TStream> out_;
};

// One picture loaded by `load` (handed a hub object on a fresh bitmap) and written, after `tune`
// when given, as the next page of the sink. False with r.error_text (the hub's reason, else
// `what`) when it does not load or cannot be written; errors raised are caught the same way.
bool load_page(TPavRead& r, TPageSink& sink, const std::function<void(TImageIO&)>& load, const char* what,
               const std::function<void(TPxIOParams&)>& tune = {});

// A picture decoded from bytes in memory (a stream found inside a file), with the parameters the
// hub read; `error` says why when it did not load.
struct DecodedPicture {
  TPxBitmap bitmap;
  TPxIOParams params;
  std::string error;
  bool ok() const { return error.empty(); }
};

// Decodes `size` bytes of `format` into p. With `whole`, a picture whose data ended early (the hub
// still returns the rows it got) counts as not read. False with p.error.
bool decode_picture(const std::uint8_t* data, std::size_t size, int format, bool whole, DecodedPicture& p);

// The source's mapping as a reader takes it: false, with the reason in r.error_text, when the file
// could not be mapped.
bool open_mapped_source(TPavRead& r, const TMappedFile& f);

// The little-endian 32-bit word at p (the caller has checked that four bytes are there).
inline std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// A decimal integer with an optional sign, blanks around it allowed; false for any other text and
// for values beyond 64 bits (nothing from a file wraps into a small number).
bool parse_decimal(std::string_view text, std::int64_t& value);

// The reader convention: 0 when o_file exists, else 1 (with a reason in r.error_text).
int intermediate_result(TPavRead& r, const std::string& reason_if_missing);

}  // namespace pav
