/*
 * Carries pictures from a source to the place where the reading object expects its pages. Readers
 * load the file's bytes or let the image hub decode them, then hand each bitmap to a TPageSink,
 * which puts it into the page list or appends it to the intermediate TIFF. Exceptions caught on
 * the way become text, mostly in r.error_text, while the functions returning the reader
 * convention's int judge success by the pages that exist.
 */
#include "engine/readers/reader_output.h"

#include <charconv>
#include <fstream>
#include <system_error>

#include "engine/readers/pav_read.h"
#include "engine/services/failure_reason.h"
#include "engine/services/file_utils.h"
#include "engine/services/mapped_file.h"
#include "engine/services/text_utils.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"

namespace pav {

bool read_source_bytes(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& reason) {
  bytes.clear();
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) {
    reason = "the file cannot be read";
    return false;
  }
  if (size > std::uintmax_t(GlobalSettingsInstance().MaxImageBytes)) {
    reason = "the file is larger than " + std::to_string(GlobalSettingsInstance().MaxImageBytes) + " bytes";
    return false;
  }
  std::ifstream f(path, std::ios::binary);
  try {
    bytes.resize(std::size_t(size));
  } catch (const std::bad_alloc&) {
    reason = "not enough memory to read the file";
    return false;
  }
  // An empty file passes, since reading zero bytes succeeds, so a decoder can be handed an empty
  // vector. A file that shrank after its size was taken fails here.
  if (!f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) {
    reason = "the file cannot be read";
    bytes.clear();
    return false;
  }
  return true;
}

// A reading object without a list leaves list_ null, the same as Into::File, so list_ alone picks
// the route later.
TPageSink::TPageSink(TPavRead& r, Into into) : r_(r), list_(into == Into::List ? r.pages : nullptr) {}
TPageSink::~TPageSink() = default;

namespace {

// The decoded samples stay as they are: a source's own depth in the parameters (a one-bit
// palette PNG decoded to colour, say) would make the TIFF writer reduce the page to it.
void keep_decoded_depth(TPxIOParams& p, TPxBitmap& page) {
  int bits = 0, samples = 0;
  switch (page.GetPixelFormat()) {
    case px24RGB: bits = 8, samples = 3; break;
    case px48RGB: bits = 16, samples = 3; break;
    case px8g: bits = 8, samples = 1; break;
    case px16g: bits = 16, samples = 1; break;
    case pxCMYK: bits = 8, samples = 4; break;
    default: return;  // bilevel and palette pages carry their own depth
  }
  p.BitsPerSample = bits;
  p.SamplesPerPixel = samples;
}

}  // namespace

bool TPageSink::add(TPxBitmap& page, const TPxIOParams* params) {
  if (!list_) return to_file(page, params);
  auto copy = std::make_unique<TPxBitmap>();
  copy->Assign(&page);
  return add(std::move(copy), params);
}

bool TPageSink::add(std::unique_ptr<TPxBitmap> page, const TPxIOParams* params) {
  if (!page || page->IsEmpty()) {
    r_.error_text = "the reader gave an empty picture";
    return false;
  }
  if (!list_) return to_file(*page, params);
  try {
    // The parameters as the page would have come back from the intermediate file: its size,
    // the samples it holds, colour with alpha as four.
    TPavPage p;
    p.params = std::make_unique<TPxIOParams>();
    if (params) p.params->Assign(*params);
    keep_decoded_depth(*p.params, *page);
    // Must follow keep_decoded_depth, which has just set three samples: a 24-bit page with alpha
    // goes from 3 to 4.
    if (page->GetPixelFormat() == px24RGB && page->GetHasAlphaChannel()) p.params->SamplesPerPixel = 4;
    p.params->Width = page->GetWidth();
    p.params->Height = page->GetHeight();
    p.bitmap = std::move(page);
    // Pages of an earlier attempt go only when a new one is ready, so a reader that yields nothing
    // leaves them in place.
    if (count_ == 0) list_->clear();
    if (!list_->add(std::move(p))) {
      r_.error_text = list_->error().empty() ? "the page could not be kept" : list_->error();
      return false;
    }
  } catch (const std::exception& e) {
    r_.error_text = std::string("the page could not be kept: ") + e.what();
    return false;
  }
  ++count_;
  return true;
}

void add_nested_page(TPavRead& r, TPageSink& sink, TPavPageList& got, int i, const std::string& what) {
  const std::string saved = r.error_text;
  try {
    TPavPage page = got.take(i);
    sink.add(std::move(page.bitmap), page.params.get());
  } catch (const std::exception& e) {
    r.notes.push_back(what + " could not be read: " + e.what());
  }
  // A failed sink.add has put its reason into r.error_text; this drops it too, and sink.count()
  // shows whether the page arrived.
  r.error_text = saved;
}

bool TPageSink::to_file(TPxBitmap& page, const TPxIOParams* params) {
  TImageIO io(&page);
  if (params) io.AssignParams(*params);
  keep_decoded_depth(io.Params(), page);
  try {
    if (count_ == 0) {
      out_.reset();
      io.SaveToFile(r_.o_file);
      // has_pages takes the mere existence of o_file as success, so an aborted save must not leave
      // a partial file.
      if (io.Aborting()) remove_quiet(r_.o_file);
    } else {
      // Opened for the second page and kept until the sink goes, so a single-page file needs no
      // stream.
      if (!out_) out_ = std::make_unique<TPxWideFileStream>(r_.o_file, fmOpenReadWrite);
      // With two pages written count_ is 2, the zero-based index of the third.
      io.Params().SetImageIndex(count_);
      io.InsertToStreamTIFF(*out_);
    }
  } catch (...) {
    r_.error_text = "the intermediate file could not be written (" + current_failure_reason() + ")";
    return false;
  }
  if (io.Aborting()) {
    r_.error_text = io.ErrorText().empty() ? "the intermediate file could not be written" : io.ErrorText();
    return false;
  }
  ++count_;
  return true;
}

bool load_page(TPavRead& r, TPageSink& sink, const std::function<void(TImageIO&)>& load, const char* what,
               const std::function<void(TPxIOParams&)>& tune) {
  try {
    auto page = std::make_unique<TPxBitmap>();
    TPxIOParams params;
    {
      // The hub object points at the bitmap, so this block ends its life before the page is moved
      // away; params carries its settings out.
      TImageIO io(page.get());
      // Into the list the page is decoded as it would have come back from the intermediate
      // file: with the job's colour management on top of the default.
      TPxCMSScope cms(sink.in_list() ? (PxEnableCMS() || r.colour_managed) : PxEnableCMS());
      load(io);
      if (io.Aborting() || page->IsEmpty()) {
        r.error_text = io.ErrorText().empty() ? what : io.ErrorText();
        return false;
      }
      if (tune) tune(io.Params());
      params.Assign(io.Params());
    }
    return sink.add(std::move(page), &params);
  } catch (...) {
    r.error_text = current_failure_reason();
    return false;
  }
}

// Give it a fresh p: p.error is not cleared on success, so a text left from before would keep ok()
// false. Without `whole`, a picture that has rows and an error text is accepted and the text is
// dropped.
bool decode_picture(const std::uint8_t* data, std::size_t size, int format, bool whole, DecodedPicture& p) {
  try {
    TImageIO io(&p.bitmap);
    io.LoadFromBuffer(data, std::int64_t(size), format);
    if (io.Aborting() || p.bitmap.IsEmpty() || (whole && !io.ErrorText().empty())) {
      p.error = io.ErrorText().empty() ? "the embedded picture could not be read" : io.ErrorText();
      return false;
    }
    p.params.Assign(io.Params());
    return true;
  } catch (...) {
    p.error = current_failure_reason();
    return false;
  }
}

bool open_mapped_source(TPavRead& r, const TMappedFile& f) {
  if (!f.ok()) r.error_text = f.error();
  return f.ok();
}

bool has_pages(const TPavRead& r) { return (r.pages && !r.pages->empty()) || exists_file(r.o_file); }

int intermediate_result(TPavRead& r, const std::string& reason_if_missing) {
  // Pages outweigh errors: if page 1 was stored and page 2 failed, the result is still 0 and
  // r.error_text keeps the second page's reason.
  if (has_pages(r)) return 0;
  if (r.error_text.empty()) r.error_text = reason_if_missing;
  return 1;
}

int read_decoded_picture(TPavRead& r, const TBytesDecoder& decode, const TPxIOParams* params,
                         const std::string& reason_if_missing) {
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!read_source_bytes(r.s_file, bytes, why)) return r.error_text = why, 1;
  auto picture = decode(bytes, why);
  if (!picture) return r.error_text = why, 1;
  TPageSink sink(r);
  // The result can be ignored: add leaves its reason in r.error_text, and the next line looks for
  // pages.
  sink.add(std::move(picture), params);
  return intermediate_result(r, reason_if_missing);
}

}  // namespace pav
