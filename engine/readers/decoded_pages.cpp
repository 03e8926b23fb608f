#include "engine/readers/decoded_pages.h"

#include <filesystem>
#include <system_error>

#include "engine/readers/pav_read.h"
#include "engine/services/file_utils.h"
#include "imagecore/codecs/common/codec_rows.h"
#include "imagecore/io/image_io.h"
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

int deliver_decoded(TPavRead& r, TPxDecodedFrames& frames) {
  auto params_of = [](const TPxDecodedFrame& f) {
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
  };
  if (r.pages) {
    r.pages->clear();
    for (TPxDecodedFrame& f : frames) {
      TPavPage page;
      page.params = params_of(f);
      page.bitmap = std::move(f.Image);
      if (!r.pages->add(std::move(page))) {
        r.error_text = r.pages->error();
        r.pages->clear();
        return 1;
      }
    }
    return r.pages->empty() ? 1 : 0;
  }
  remove_quiet(r.o_file);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    TImageIO io(frames[i].Image.get());
    io.Params().Assign(*params_of(frames[i]));
    if (i == 0) {
      io.SaveToFile(r.o_file);
    } else {
      io.Params().SetImageIndex(int(i));
      io.InsertToFileTIFF(r.o_file);
    }
    if (io.Aborting()) {
      r.error_text = "writing page " + std::to_string(i + 1) + ": " + io.ErrorText();
      remove_quiet(r.o_file);
      return 1;
    }
    frames[i].Image.reset();
  }
  return exists_file(r.o_file) ? 0 : 1;
}

}  // namespace pav
