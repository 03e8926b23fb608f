#pragma once
// What the engine's own parsers share around their decoding: the source read whole into memory
// (the parsers work on a buffer) and the pages handed on, into the worker's page list or the
// intermediate file.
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
class TPavPageList;

// The whole file; false with a reason when it cannot be read or is larger than the image size
// gate's byte limit (no parser here needs more than one image's worth of input).
bool read_source_bytes(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& reason);

// Where a reader's pages go: into r.pages when the reading object has a list (kept in memory
// as far as its budget goes, beyond it in the list's own file), else as the pages of r.o_file,
// written one after another through one open file with the count kept (never read back per
// page). `File` keeps them in o_file also beside a list, for a reader whose outside tool works
// on that file afterwards (a tag copy). The first page of a sink replaces whatever an earlier
// attempt left.
class TPageSink {
 public:
  enum class Into { List, File };
  explicit TPageSink(TPavRead& r, Into into = Into::List);
  ~TPageSink();
  TPageSink(const TPageSink&) = delete;
  TPageSink& operator=(const TPageSink&) = delete;
  // False with r.error_text when the page could not be kept; earlier pages stay. Params (null:
  // the defaults) go with the page; into the list the bitmap is copied.
  bool add(TPxBitmap& page, const TPxIOParams* params);
  // The same, the bitmap handed over (no copy into the list).
  bool add(std::unique_ptr<TPxBitmap> page, const TPxIOParams* params);
  int count() const { return count_; }
  // True when the pages go to the page list (no intermediate file is written).
  bool in_list() const { return list_ != nullptr; }

 private:
  bool to_file(TPxBitmap& page, const TPxIOParams* params);
  TPavRead& r_;
  TPavPageList* list_ = nullptr;
  int count_ = 0;
  std::unique_ptr<TStream> out_;
};

// Page i of a nested reading's list moved into the sink. A page that does not decode leaves a
// note "<what> could not be read: <reason>" and r.error_text as it was, so the others go on.
void add_nested_page(TPavRead& r, TPageSink& sink, TPavPageList& got, int i, const std::string& what);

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

// True when the reader left pages: in the page list, or o_file exists.
bool has_pages(const TPavRead& r);

// The reader convention: 0 when the reader left pages (has_pages), else 1 (with a reason in
// r.error_text).
int intermediate_result(TPavRead& r, const std::string& reason_if_missing);

// A reader unit over an in-memory decoder of one picture: the source's bytes (read_source_bytes)
// through `decode`, which gives the picture or null with a reason, and the picture into the page
// sink with `params` (null: the defaults). The reader convention's result (intermediate_result).
using TBytesDecoder =
    std::function<std::unique_ptr<TPxBitmap>(const std::vector<std::uint8_t>& bytes, std::string& reason)>;
int read_decoded_picture(TPavRead& r, const TBytesDecoder& decode, const TPxIOParams* params,
                         const std::string& reason_if_missing);

}  // namespace pav
