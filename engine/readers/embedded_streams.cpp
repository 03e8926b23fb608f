#include "engine/readers/embedded_streams.h"

#include <cstring>
#include <vector>

#include "engine/readers/pav_read.h"
#include "engine/readers/reader_output.h"
#include "engine/services/file_utils.h"
#include "engine/services/mapped_file.h"
#include "engine/services/raster_tools.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/format_ids.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"
#include "platform/atomic_file.h"

namespace pav {

namespace {

constexpr int kExiftoolMs = 120000;

// The decoded picture as the one page of the source, with `compression` when it goes to o_file.
// `into` File: the camera's tags are copied onto o_file afterwards.
TResult save_page(TPavRead& r, DecodedPicture& d, int compression = -1, TPageSink::Into into = TPageSink::Into::List) {
  TPageSink sink(r, into);
  if (compression >= 0 && !sink.in_list()) d.params.TIFF_Compression = TPxIOTIFFCompression(compression);
  sink.add(d.bitmap, &d.params);
  return intermediate_result(r, "the embedded picture could not be saved");
}

// The first hit of `mark` from which a stream of `format` running to the end of the file
// decodes; false (with the last reason) when none does.
bool decode_first(const TMappedFile& f, std::string_view mark, int format, DecodedPicture& d, std::string& why) {
  for (std::size_t at = f.find(mark); at != std::string_view::npos; at = f.find(mark, at + 1)) {
    DecodedPicture attempt;
    decode_picture(f.data() + at, f.size() - at, format, false, attempt);
    if (attempt.ok()) {
      d.bitmap.Assign(&attempt.bitmap);
      d.params.Assign(attempt.params);
      return true;
    }
    why = attempt.error;
  }
  return false;
}

// Tags of the camera file back onto the intermediate file. exiftool's exit code decides; its
// leftover "_exiftool_tmp" is never taken for the result.
void copy_camera_tags(TPavRead& r, const std::string& tag_source) {
  if (!exists_file(r.o_file)) return;
  ExiftoolSource src(tag_source);
  ToolCommand cmd("exiftool.exe", {"-q", "-q", "-m", "-TagsFromFile", src.arg(), "-all:all",
                                   "-createdate<datetimeoriginal", "-overwrite_original", "--", r.o_file});
  const int rc = src.folder().empty() ? run_cmd_and_wait_timeout(cmd, kHidden, kExiftoolMs)
                                      : exec_cmd_in_dir(cmd, src.folder());
  if (rc != 0) r.notes.push_back("the camera's tags could not be copied to the picture");
  remove_quiet(r.o_file + "_exiftool_tmp");
}

TResult cbm_read(TPavRead& r, int) {
  // Errors go to Read, which gives the file its reason.
  const ScopedFile bmp(make_temp_name() + ".bmp");
  cbm_unpack(r.s_file, bmp);
  if (!exists_file(bmp)) return TResult::fail({});
  TPageSink sink(r);
  load_page(r, sink, [&](TImageIO& io) { io.LoadFromFile(bmp, iofBMP); }, "the packed bitmap could not be read");
  return intermediate_result(r, "the packed bitmap could not be saved");
}

TResult new_upi_read(TPavRead& r, int) {
  std::vector<std::uint8_t> bytes;
  std::string unread;
  if (!read_source_bytes(r.s_file, bytes, unread)) return TResult::fail(unread);
  if (bytes.size() < 2) {
    return TResult::fail("the file is too short for a bitmap");
  }
  bytes[0] = 'B', bytes[1] = 'M';
  DecodedPicture d;
  decode_picture(bytes.data(), bytes.size(), iofBMP, false, d);
  if (!d.ok()) {
    return TResult::fail(d.error);
  }
  return save_page(r, d, ioTIFF_LZW);
}

TResult cr3_read(TPavRead& r, int) {
  const TMappedFile f(r.s_file);
  if (!open_mapped_source(r, f)) return TResult::fail(r.error_text);
  // The preview JPEG sits 12 bytes past an "mdat" type (behind the box's large size); the first
  // that decodes to more than one pixel each way is the picture.
  std::string why = "the file holds no preview picture";
  for (std::size_t at = f.find("mdat"); at != std::string_view::npos; at = f.find("mdat", at + 1)) {
    if (at + 12 >= f.size()) break;
    DecodedPicture d;
    decode_picture(f.data() + at + 12, f.size() - at - 12, iofJPEG, false, d);
    if (!d.ok()) {
      why = d.error;
      continue;
    }
    if (d.bitmap.GetWidth() <= 1 || d.bitmap.GetHeight() <= 1) continue;
    if (save_page(r, d, ioTIFF_UNCOMPRESSED, TPageSink::Into::File).ok()) {
      copy_camera_tags(r, r.s_file);
      return intermediate_result(r, why);
    }
  }
  remove_quiet(r.o_file);
  return TResult::fail(why);
}

TResult pentax_read(TPavRead& r, int) {
  std::vector<std::uint8_t> bytes;
  std::string unread;
  if (!read_source_bytes(r.s_file, bytes, unread)) return TResult::fail(unread);
  if (bytes.size() <= 12) {
    return TResult::fail("the file is too short for a picture");
  }
  static constexpr std::uint8_t kHead[12] = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0xF8, 'E', 'x', 'i', 'f', 0, 0};
  std::memcpy(bytes.data(), kHead, sizeof kHead);
  DecodedPicture d;
  decode_picture(bytes.data(), bytes.size(), iofJPEG, false, d);
  if (!d.ok()) {
    return TResult::fail(d.error);
  }
  if (TResult saved = save_page(r, d, -1, TPageSink::Into::File); !saved.ok()) return saved;
  // The patched copy is the tag source: the damaged head hid its EXIF block.
  const ScopedFile patched(make_temp_name() + ".jpg");
  try {
    platform::write_file_atomic(patched.path(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    copy_camera_tags(r, patched);
  } catch (...) {
    r.notes.push_back("the camera's tags could not be copied to the picture");
  }
  return intermediate_result(r, "the picture could not be saved");
}

TResult new_dat_read(TPavRead& r, int) {
  const TMappedFile f(r.s_file);
  if (!open_mapped_source(r, f)) return TResult::fail(r.error_text);
  DecodedPicture d;
  std::string why = "the file holds no PNG picture";
  if (!decode_first(f, std::string_view("\x89PNG", 4), iofPNG, d, why)) {
    return TResult::fail(why);
  }
  return save_page(r, d, ioTIFF_LZW);
}

// A strip of equal frames side by side, behind "SN", two words, the strip's length and the count.
TResult car_read(TPavRead& r, int) {
  const TMappedFile f(r.s_file);
  if (!open_mapped_source(r, f)) return TResult::fail(r.error_text);
  if (f.size() < 12 || f.data()[0] != 'S' || f.data()[1] != 'N') {
    return TResult::fail("the file has no \"SN\" signature");
  }
  if (std::uint64_t(le32(f.data() + 6)) + 12 != f.size()) {
    return TResult::fail("the stream length does not match the file size");
  }
  const int frames = f.data()[10] | f.data()[11] << 8;
  DecodedPicture d;
  decode_picture(f.data() + 12, f.size() - 12, iofPNG, false, d);
  if (!d.ok()) {
    return TResult::fail(d.error);
  }
  const int fw = frames > 0 ? d.bitmap.GetWidth() / frames : 0;
  if (fw <= 1) {
    return TResult::fail("the strip is too narrow for its " + std::to_string(frames) + " frames");
  }
  const int h = d.bitmap.GetHeight();
  TPageSink sink(r);
  for (int k = 0; k < frames; ++k) {
    auto frame = std::make_unique<TPxBitmap>();
    if (!frame->Allocate(fw, h, d.bitmap.GetPixelFormat())) {
      r.error_text = "not enough memory for a frame";
      break;
    }
    d.bitmap.CopyRectTo(frame.get(), fw * k, 0, 0, 0, fw, h);
    if (!sink.add(std::move(frame), &d.params)) break;
  }
  return intermediate_result(r, "the frames could not be saved");
}

TResult new_ppp_read(TPavRead& r, int) {
  const TMappedFile f(r.s_file);
  if (!open_mapped_source(r, f)) return TResult::fail(r.error_text);
  if (!(f.size() >= 4 && std::memcmp(f.data(), "lsdf", 4) == 0) && extension_key(r.s_file) != ";pat;") {
    return TResult::fail("the file has no \"lsdf\" signature");
  }
  const std::size_t at = f.find("PNG");
  if (at == std::string_view::npos || at == 0) {
    return TResult::fail("the file holds no PNG picture");
  }
  DecodedPicture d;
  decode_picture(f.data() + at - 1, f.size() - at + 1, iofPNG, false, d);
  if (!d.ok()) {
    return TResult::fail(d.error);
  }
  return save_page(r, d);
}

}  // namespace

void add_embedded_stream_readers(TReaderSet& set) {
  set.emplace("cbm_read", cbm_read);
  set.emplace("new_upi_read", new_upi_read);
  set.emplace("cr3_read", cr3_read);
  set.emplace("pentax_read", pentax_read);
  set.emplace("new_dat_read", new_dat_read);
  set.emplace("car_read", car_read);
  set.emplace("new_ppp_read", new_ppp_read);
}

}  // namespace pav
