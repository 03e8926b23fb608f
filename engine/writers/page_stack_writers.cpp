/*
 * Turns the pages of a TIFF, or the one picture of another file, into a montage, an icon or an
 * animated PNG, or saves them page by page. Each path loads its pages through load_page, settles
 * their alpha, and applies the job's preparation for the output format where that path calls for
 * it. Failures come back in two ways: loading and saving errors are thrown, while some refusals
 * return false, so a caller has to handle both.
 */
#include "engine/writers/page_stack_writers.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/services/file_utils.h"
#include "engine/services/hub_formats.h"
#include "engine/services/raster_tools.h"
#include "engine/services/text_utils.h"
#include "engine/writers/writer_options.h"
#include "imagecore/codecs/png/apng_write.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/format_ids.h"
#include "imagecore/io/image_io.h"
#include "platform/atomic_file.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

// One loaded page with its parameters.
struct TStackPage {
  // Declared before io, which is built on this pointer. Both live on the heap, so their addresses
  // hold when a TStackPage moves, as it does when a vector of pages grows.
  std::unique_ptr<TPxBitmap> bitmap = std::make_unique<TPxBitmap>();
  std::unique_ptr<TImageIO> io = std::make_unique<TImageIO>(bitmap.get());
};

// Turns the image core's abort state into an exception, with its own error text if there is one.
// Call it after each load or save, before the result is used.
void check(TImageIO& io, const std::string& what) {
  if (io.Aborting()) throw std::runtime_error(io.ErrorText().empty() ? what + " failed" : io.ErrorText());
}

// The pages of a TIFF (at least one), or the one picture of another file.
int page_count(const std::string& source) {
  if (hub_format_of_file(source) != iofTIFF) return 1;
  // A count below 1 still gives one page, so a bad file fails in load_page with a message instead
  // of yielding an empty result.
  return std::max(1, TImageIO().TIFFImageCountOfFile(source));
}

// The index counts from 0 and must be set before the load; messages count from 1. A bitmap left
// empty is an error even when the load reported none.
TStackPage load_page(const std::string& source, int index) {
  TStackPage p;
  p.io->Params().SetImageIndex(index);
  p.io->LoadFromFileAuto(source);
  check(*p.io, "reading page " + std::to_string(index + 1));
  if (p.bitmap->IsEmpty()) throw std::runtime_error("page " + std::to_string(index + 1) + " is empty");
  return p;
}

void save_checked(TImageIO& io, const std::string& out) {
  io.SaveToFile(out);
  check(io, "writing " + own_extension(out).substr(1));
  if (!exists_file(out)) throw std::runtime_error("the " + own_extension(out).substr(1) + " file was not written");
}

// Alpha the job does not keep goes onto white.
void drop_alpha_unless_kept(const TMainSettings& s, TPxBitmap& bmp) {
  // Either setting is enough to keep the alpha channel.
  if (!s.copy_alpha && !s.png_transpar && bmp.GetHasAlphaChannel()) {
    bmp.SetPixelFormat(px24RGB);
    bmp.RemoveAlphaChannel(true, clWhite);
  }
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  platform::write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
// Writes the low 16 bits and drops the rest, so the caller must check the range first.
void put_le16(std::vector<std::uint8_t>& o, std::uint32_t v) {
  o.push_back(static_cast<std::uint8_t>(v));
  o.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_le32(std::vector<std::uint8_t>& o, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) o.push_back(static_cast<std::uint8_t>(v >> s));
}

// One entry of an icon file: its 16-byte directory record (offset left out) and its data.
struct TIconEntry {
  // Only the first 12 bytes are kept because the last 4, the data offset, change when entries of
  // several icons are merged.
  std::uint8_t record[12];
  std::vector<std::uint8_t> data;
};

// The entries of an icon file made by the image core; every count and offset checked.
void icon_entries(const std::vector<std::uint8_t>& file, std::vector<TIconEntry>& into) {
  // The size test comes first so that the 6 header bytes exist before they are read: a zero word,
  // type 1 for an icon, then the image count.
  if (file.size() < 6 || le16(&file[0]) != 0 || le16(&file[2]) != 1) throw std::runtime_error("the icon writer made no icon");
  const std::size_t n = le16(&file[4]);
  if (n == 0 || 6 + 16 * n > file.size()) throw std::runtime_error("the icon writer made a broken directory");
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* r = &file[6 + 16 * i];
    const std::uint32_t size = le32(r + 8), offset = le32(r + 12);
    // Once the offset is known to lie within the file, subtracting it cannot wrap, whereas offset
    // + size could overflow 32 bits.
    if (size == 0 || offset > file.size() || size > file.size() - offset) throw std::runtime_error("the icon writer made a broken entry");
    TIconEntry e;
    std::memcpy(e.record, r, 12);
    e.data.assign(file.begin() + offset, file.begin() + offset + size);
    into.push_back(std::move(e));
  }
}

}  // namespace

bool stack_to_montage(const TMainSettings& s, const std::string& source, const std::string& out, std::string& why) {
  const int format = hub_format_of_file(out);
  if (!hub_writes_raster(format)) {
    why = "a montage cannot be saved as " + own_extension(out).substr(1);
    return false;
  }
  // The value 2 sets pages side by side; other values stack them downwards.
  const bool down = s.merge_to_one != 2;
  std::vector<TStackPage> pages;
  const int count = page_count(source);
  long long w = 0, h = 0;
  bool alpha = false;
  for (int i = 0; i < count; ++i) {
    pages.push_back(load_page(source, i));
    TPxBitmap& b = *pages.back().bitmap;
    drop_alpha_unless_kept(s, b);
    b.SetPixelFormat(px24RGB);
    alpha = alpha || b.GetHasAlphaChannel();
    // Pages of 100x50 and 80x70 make a canvas of 100x120 stacked, or 180x70 side by side.
    if (down) w = std::max<long long>(w, b.GetWidth()), h += b.GetHeight();
    else w += b.GetWidth(), h = std::max<long long>(h, b.GetHeight());
  }
  alpha = alpha && format_keeps_alpha(format);
  // The sums are kept in long long and checked here, before they are narrowed to int for Allocate.
  if (w > 1 << 20 || h > 1 << 20) throw std::runtime_error("the montage would be larger than 1048576 pixels a side");
  TPxBitmap canvas;
  if (!canvas.Allocate(static_cast<int>(w), static_cast<int>(h), px24RGB)) throw std::runtime_error("not enough memory for the montage");
  canvas.Fill(clWhite);
  if (alpha) {
    canvas.SetAlphaChannel(TPxBitmap::CreateAsAlphaChannel(canvas.GetWidth(), canvas.GetHeight(), pxMemory));
    // Starts fully transparent, so canvas areas that no page covers stay so; the loop below fills
    // in the pages' own areas.
    canvas.GetAlphaChannel()->Fill(0);
  }
  int at = 0;
  for (TStackPage& p : pages) {
    TPxBitmap& b = *p.bitmap;
    const int x = down ? 0 : at, y = down ? at : 0;
    if (b.GetHasAlphaChannel() && !alpha) b.RemoveAlphaChannel(true, clWhite);
    b.CopyRectTo(&canvas, 0, 0, x, y, b.GetWidth(), b.GetHeight());
    // Alpha rows are copied separately, one byte a pixel. A page without alpha is written as 255,
    // opaque, or the zero fill would hide it.
    if (alpha) {
      TPxBitmap* a = b.GetHasAlphaChannel() ? b.GetAlphaChannel() : nullptr;
      for (int r = 0; r < b.GetHeight(); ++r) {
        std::uint8_t* d = canvas.GetAlphaChannel()->GetScanLine(y + r) + x;
        if (a) std::memcpy(d, a->GetScanLine(r), static_cast<std::size_t>(b.GetWidth()));
        else std::memset(d, 255, static_cast<std::size_t>(b.GetWidth()));
      }
      canvas.GetAlphaChannel()->SyncFull();
    }
    at += down ? b.GetHeight() : b.GetWidth();
  }
  TImageIO io(&canvas);
  io.AssignParams(*pages.front().io);
  io.Params().SetImageIndex(0);
  set_encoding_options(format, s, io.Params());
  prepare_page_for(format, s, canvas, io.Params());
  // The canvas now holds the pixels and io the first page's parameters, so the pages' memory can
  // go before encoding.
  pages.clear();
  save_checked(io, out);
  return true;
}

bool stack_to_icon(const TMainSettings& s, const std::string& source, const std::string& out, std::string& why) {
  std::vector<TIconEntry> entries;
  const int count = page_count(source);
  for (int i = 0; i < count; ++i) {
    TStackPage p = load_page(source, i);
    TPxBitmap& b = *p.bitmap;
    drop_alpha_unless_kept(s, b);
    p.io->Params().SetImageIndex(0);
    prepare_page_for(iofICO, s, b, p.io->Params());
    // Each page is encoded as a complete icon in memory, then taken apart so that its entries can
    // join one common directory.
    TMemoryStream icon;
    p.io->SaveToStream(icon, iofICO);
    check(*p.io, "writing page " + std::to_string(i + 1) + " as an icon");
    icon_entries(icon.Data(), entries);
  }
  // The directory's count field has 16 bits.
  if (entries.size() > 0xFFFF) {
    why = "an icon holds at most 65535 images";
    return false;
  }
  std::vector<std::uint8_t> file;
  put_le16(file, 0);
  put_le16(file, 1);
  put_le16(file, static_cast<std::uint32_t>(entries.size()));
  // Data starts after the whole directory. Two entries of 100 and 200 bytes get offsets 38 and
  // 138, and the file ends at 338.
  std::size_t offset = 6 + 16 * entries.size();
  for (const TIconEntry& e : entries) {
    if (offset > 0xFFFFFFFFu - e.data.size()) throw std::runtime_error("the icon would be larger than 4 GiB");
    file.insert(file.end(), e.record, e.record + 12);
    put_le32(file, static_cast<std::uint32_t>(offset));
    offset += e.data.size();
  }
  // Must run in the same order as the directory loop, or the offsets written there would point at
  // the wrong images.
  for (const TIconEntry& e : entries) file.insert(file.end(), e.data.begin(), e.data.end());
  write_bytes(out, file);
  return exists_file(out);
}

bool stack_to_apng(const TMainSettings& s, const std::string& source, const std::string& out, std::string& why) {
  std::vector<TStackPage> pages;
  // Borrowed pointers to bitmaps owned by pages, which must outlive the encoding.
  std::vector<TPxBitmap*> frames;
  const int count = page_count(source);
  int w = 0, h = 0;
  for (int i = 0; i < count; ++i) {
    pages.push_back(load_page(source, i));
    TPxBitmap& b = *pages.back().bitmap;
    TPxIOParams& p = pages.back().io->Params();
    drop_alpha_unless_kept(s, b);
    b.SetPixelFormat(px24RGB);
    prepare_page_for(iofPNG, s, b, p);
    // Set again so that frames reach the encoder as 24-bit whatever format prepare_page_for left.
    b.SetPixelFormat(px24RGB);
    // The first frame, measured after its preparation, fixes the size for the rest.
    if (i == 0) {
      w = b.GetWidth();
      h = b.GetHeight();
    } else if (b.GetWidth() != w || b.GetHeight() != h) {
      // The fill colour is the first pixel of the frame's last row, packed with red in the low
      // byte: r 255, g 128, b 0 gives 33023.
      const TRGB c = b.GetPixels(0, b.GetHeight() - 1);
      b.Resize(w, h, static_cast<double>(c.r | (c.g << 8) | (c.b << 16)), 255, pxhCenter, pxvCenter);
      if (b.GetWidth() != w || b.GetHeight() != h) throw std::runtime_error("not enough memory for frame " + std::to_string(i + 1));
    }
    frames.push_back(&b);
  }
  TPxAPNGOptions o;
  // Delay in hundredths of a second: 25 shows a frame for a quarter second, and negative values
  // become 0.
  o.DelayNum = std::max(0, s.png_delay);
  o.DelayDen = 100;
  o.Compression = s.png_compression;
  std::vector<std::uint8_t> bytes;
  if (!PxAPNGEncode(frames, o, bytes, &why)) return false;
  write_bytes(out, bytes);
  return exists_file(out);
}

bool stack_to_pages(const TMainSettings& s, const std::string& source, const std::string& out, std::string& why) {
  const int format = hub_format_of_file(out);
  const int count = page_count(source);
  for (int i = 0; i < count; ++i) {
    TStackPage p = load_page(source, i);
    TPxBitmap& b = *p.bitmap;
    TPxIOParams& params = p.io->Params();
    drop_alpha_unless_kept(s, b);
    params.SetImageIndex(0);
    // Only PNG takes the job's encoding options here; other formats are saved with the parameters
    // the load left.
    if (format == iofPNG) {
      set_encoding_options(format, s, params);
      prepare_page_for(format, s, b, params);
      if (s.png_optimized) {
        params.ResetEXIF();
        params.XMP_Info.clear();
      }
    }
    save_checked(*p.io, out);
  }
  // pngquant keeps the file when it cannot reach the quality; the PNG is then as written.
  if (format == iofPNG && s.png_optimized && !png_quantize(out, 85)) why = "pngquant could not reduce the PNG";
  // A pngquant failure leaves its note in why while the result can still be true, so text in why
  // does not by itself mean failure.
  return exists_file(out);
}

}  // namespace pav
