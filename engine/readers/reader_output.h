#pragma once
// What the engine's own parsers share around their decoding: the source read whole into memory
// (the parsers work on a buffer) and the pages written to the intermediate file.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pav {

class TPavRead;
class TPxBitmap;
class TPxIOParams;
class TStream;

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

// A decimal integer with an optional sign, blanks around it allowed; false for any other text and
// for values beyond 64 bits (nothing from a file wraps into a small number).
bool parse_decimal(std::string_view text, std::int64_t& value);

// The reader convention: 0 when o_file exists, else 1 (with a reason in r.error_text).
int intermediate_result(TPavRead& r, const std::string& reason_if_missing);

}  // namespace pav
