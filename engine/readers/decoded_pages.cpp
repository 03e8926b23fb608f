/*
 * Hands decoded pictures on as the pages of a source: into the reading object's page list, or page
 * after page into o_file when there is no list. A delivery empties its destination first, takes
 * the frames in order and ends with finish, which makes the reader's result. The reason for a
 * failure travels in r.error_text, so a decoder that stops early has to leave it there before
 * finish(false).
 */
#include "engine/readers/decoded_pages.h"

#include <filesystem>
#include <system_error>

#include "engine/readers/pav_read.h"
#include "engine/services/file_utils.h"
#include "imagecore/codecs/common/codec_rows.h"
#include "imagecore/io/image_io.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

namespace pav {

namespace fs = std::filesystem;

bool read_source_bytes(TPavRead& r, std::string& bytes) {
  std::error_code ec;
  const auto size = fs::file_size(r.s_file, ec);
  if (ec) {
    r.error_text = "the file cannot be read (" + ec.message() + ")";
    return false;
  }
  // No coded picture the gate lets through needs more bytes than its decoded pixels.
  if (size > std::uintmax_t(kPxMaxDecodePixels) * 4) {
    r.error_text = "the file is larger than any picture this reader takes";
    return false;
  }
  try {
    bytes = platform::read_file_bytes(r.s_file);
  } catch (const std::exception& e) {
    r.error_text = e.what();
    return false;
  }
  return true;
}

namespace {

// Reads size and alpha from f.Image, so it has to run before the image is moved away or freed.
std::unique_ptr<TPxIOParams> params_of(const TPxDecodedFrame& f) {
  TPxBitmap& b = *f.Image;
  auto p = std::make_unique<TPxIOParams>();
  if (f.DpiX > 0 && f.DpiY > 0) p->SetDpiX(f.DpiX), p->SetDpiY(f.DpiY);
  p->Width = b.GetWidth();
  p->Height = b.GetHeight();
  p->BitsPerSample = 8;
  p->SamplesPerPixel = b.GetHasAlphaChannel() ? 4 : 3;
  p->TIFF_Compression = ioTIFF_UNCOMPRESSED;
  // The pixels stay in the file's profile, which travels on with them.
  if (!f.Icc.empty()) p->InputICCProfile->LoadFromBuffer(f.Icc.data(), static_cast<std::int64_t>(f.Icc.size()));
  return p;
}

}  // namespace

TDecodedDelivery::TDecodedDelivery(TPavRead& r) : r_(r) {
  if (r_.pages) r_.pages->clear();
  else remove_quiet(r_.o_file);
}

bool TDecodedDelivery::add(TPxDecodedFrame& f) {
  const int i = count_++;
  if (r_.pages) {
    TPavPage page;
    page.params = params_of(f);
    page.bitmap = std::move(f.Image);
    if (r_.pages->add(std::move(page))) return true;
    r_.error_text = r_.pages->error();
    r_.pages->clear();
    return false;
  }
  TImageIO io(f.Image.get());
  io.Params().Assign(*params_of(f));
  // The first page starts o_file and later ones are inserted at their index, so i = 2 is the third
  // page and a failure there reads "writing page 3".
  if (i == 0) {
    io.SaveToFile(r_.o_file);
  } else {
    io.Params().SetImageIndex(i);
    io.InsertToFileTIFF(r_.o_file);
  }
  // The pixels go as soon as the page is written, so the frames still waiting are the only ones
  // holding memory.
  f.Image.reset();
  if (!io.Aborting()) return true;
  r_.error_text = "writing page " + std::to_string(i + 1) + ": " + io.ErrorText();
  remove_quiet(r_.o_file);
  return false;
}

TResult TDecodedDelivery::finish(bool ok) {
  // With `ok` but nothing delivered this falls through to the failure, with whatever reason
  // r.error_text holds.
  if (ok && (r_.pages ? !r_.pages->empty() : exists_file(r_.o_file))) return {};
  if (!ok) {
    if (r_.pages) r_.pages->clear();
    else remove_quiet(r_.o_file);
  }
  return TResult::fail(r_.error_text);
}

std::int64_t TDecodedDelivery::budget() const {
  return r_.pages && r_.pages->budget() > 0 ? r_.pages->budget() : default_page_budget(platform::logical_cores());
}

TResult deliver_decoded(TPavRead& r, TPxDecodedFrames& frames) {
  TDecodedDelivery d(r);
  // The first frame that fails ends the delivery, and finish drops the pages before it.
  for (TPxDecodedFrame& f : frames)
    if (!d.add(f)) return d.finish(false);
  return d.finish(true);
}

}  // namespace pav
