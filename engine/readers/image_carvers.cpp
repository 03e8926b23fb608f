#include "engine/readers/image_carvers.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/readers/pav_read.h"
#include "engine/readers/reader_output.h"
#include "engine/services/failure_reason.h"
#include "engine/services/mapped_file.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/format_ids.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"

namespace pav {

namespace {

constexpr std::string_view kJfif("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
constexpr std::string_view kJfifE1("\xFF\xD8\xFF\xE1\x00\x10JFIF", 10);
constexpr std::string_view kPng("\x89PNG\r\n", 6);
constexpr std::string_view kGif("GIF8", 4);
constexpr std::string_view kTiffLe("II*\0", 4);
constexpr std::string_view kBmp("BM", 2);

constexpr std::size_t npos = std::string_view::npos;

// A picture found in the file: its bytes [begin, end) and the format its signature names.
struct Piece {
  std::size_t begin = 0, end = 0;
  int format = iofUnknown;
};

// One past the end marker of the JPEG starting at `at` (FF D8), walking its marker segments by
// their lengths and its entropy-coded data to the next marker; npos when the stream is cut or
// damaged. Bytes inside the segments (an EXIF block with "II*\0", a thumbnail's own FF D8 ... FF
// D9) are never taken for anything else. `byte(i)` reads position i of the file.
template <class Byte>
std::size_t jpeg_end(Byte&& byte, std::size_t size, std::size_t at) {
  std::size_t p = at + 2;
  while (p + 1 < size) {
    if (byte(p) != 0xFF) return npos;
    const std::uint8_t m = byte(p + 1);
    if (m == 0xFF) {  // fill byte
      ++p;
      continue;
    }
    if (m == 0xD9) return p + 2;
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      p += 2;
      continue;
    }
    if (p + 3 >= size) return npos;
    const std::size_t len = std::size_t(byte(p + 2)) << 8 | byte(p + 3);
    if (len < 2) return npos;
    p += 2 + len;
    if (m != 0xDA) continue;
    // Entropy-coded data: FF 00 is a data byte, FF D0..D7 a restart; any other marker ends it.
    while (p + 1 < size) {
      if (byte(p) == 0xFF) {
        const std::uint8_t n = byte(p + 1);
        if (n != 0x00 && !(n >= 0xD0 && n <= 0xD7) && n != 0xFF) break;
      }
      ++p;
    }
  }
  return npos;
}

// A TIFF header whose first IFD, with its entries, lies inside the piece. Checked in memory
// before the hub is asked, so a file of many short false signatures is passed over quickly.
bool tiff_header_fits(const std::uint8_t* d, std::size_t size) {
  if (size < 8) return false;
  const bool le = d[0] == 'I' && d[1] == 'I';
  if (!le && !(d[0] == 'M' && d[1] == 'M')) return false;
  auto u16 = [&](std::size_t i) { return le ? std::uint32_t(d[i] | d[i + 1] << 8) : std::uint32_t(d[i] << 8 | d[i + 1]); };
  const std::uint64_t ifd = le ? le32(d + 4) : std::uint64_t(u16(4)) << 16 | u16(6);
  if (u16(2) != 42 || ifd < 8 || ifd + 2 > size) return false;
  const std::uint32_t entries = u16(std::size_t(ifd));
  return entries > 0 && ifd + 2 + 12ull * entries <= size;
}

// A real BMP file header at `at`: a sane DIB header size, width, planes and depth.
bool bmp_header_at(const TMappedFile& f, std::size_t at) {
  if (at + 30 > f.size()) return false;
  const std::uint8_t* h = f.data() + at;
  const std::uint32_t dib = le32(h + 14), offset = le32(h + 10);
  static constexpr std::array<std::uint32_t, 7> kDib{12, 40, 52, 56, 64, 108, 124};
  if (std::find(kDib.begin(), kDib.end(), dib) == kDib.end() || offset < 14 + dib) return false;
  const std::uint16_t planes = dib == 12 ? std::uint16_t(h[22] | h[23] << 8) : std::uint16_t(h[26] | h[27] << 8);
  const std::uint16_t bits = dib == 12 ? std::uint16_t(h[24] | h[25] << 8) : std::uint16_t(h[28] | h[29] << 8);
  static constexpr std::array<std::uint16_t, 6> kBits{1, 4, 8, 16, 24, 32};
  return planes == 1 && std::find(kBits.begin(), kBits.end(), bits) != kBits.end();
}

// The thumbnail-cache signatures at position p (4 ≤ p, p + 9 < size): the picture's format, or
// iofUnknown. "BM" needs two zero bytes before it and a real header.
int cache_signature(const TMappedFile& f, std::size_t p) {
  if (p < 4 || p + 9 >= f.size()) return iofUnknown;
  const std::string_view v = f.view().substr(p);
  if (v.starts_with(kJfif) || v.starts_with(kJfifE1)) return iofJPEG;
  if (v.starts_with(kPng)) return iofPNG;
  if (v.starts_with(kGif)) return iofGIF;
  if (v.starts_with(kTiffLe) && tiff_header_fits(f.data() + p, f.size() - p)) return iofTIFF;
  if (v.starts_with(kBmp) && f.data()[p - 1] == 0 && f.data()[p - 2] == 0 && bmp_header_at(f, p)) return iofBMP;
  return iofUnknown;
}

// The pieces of the carving scheme: each signature opens a picture and closes the open one. An
// open JPEG whose structure can be walked is protected to its end marker: signatures inside its
// segments and data do not cut it. Candidates are the places where one of `leads` (the first
// bytes of every signature) starts, found by memmem; `signature` judges each.
template <class Signature>
std::vector<Piece> carve(const TMappedFile& f, std::initializer_list<std::string_view> leads, Signature&& signature) {
  std::vector<Piece> pieces;
  const std::uint8_t* d = f.data();
  const std::size_t size = f.size();
  auto byte = [d](std::size_t i) { return d[i]; };
  const std::vector<std::string_view> lead(leads);
  std::vector<std::size_t> next(lead.size());
  auto seek_all = [&](std::size_t from) {
    for (std::size_t i = 0; i < lead.size(); ++i)
      if (next[i] < from) next[i] = f.find(lead[i], from);
  };
  for (std::size_t i = 0; i < lead.size(); ++i) next[i] = f.find(lead[i]);
  for (;;) {
    const std::size_t p = *std::min_element(next.begin(), next.end());
    if (p == npos) break;
    seek_all(p + 1);
    const int format = signature(f, p);
    if (format == iofUnknown) continue;
    if (!pieces.empty()) pieces.back().end = p;
    pieces.push_back({p, size, format});
    if (format == iofJPEG) {
      const std::size_t end = jpeg_end(byte, size, p);
      if (end != npos) seek_all(end);
    }
  }
  return pieces;
}

// Every piece decoded and written as the next page, skipping those that do not load; LZW pages.
TResult write_pieces(TPavRead& r, const TMappedFile& f, const std::vector<Piece>& pieces, bool whole,
                     const char* none_reason) {
  TPageSink sink(r);
  std::string last_error;
  for (const Piece& piece : pieces) {
    DecodedPicture pic;
    if (!decode_picture(f.data() + piece.begin, piece.end - piece.begin, piece.format, whole, pic)) {
      last_error = pic.error;
      continue;
    }
    if (!sink.in_list()) pic.params.TIFF_Compression = ioTIFF_LZW;
    sink.add(pic.bitmap, &pic.params);
  }
  if (sink.count() == 0) r.error_text = pieces.empty() ? none_reason : last_error;
  return intermediate_result(r, none_reason);
}

TResult thumb_db_read(TPavRead& r, int last_resort) {
  const TMappedFile f(r.s_file);
  if (!open_mapped_source(r, f)) return TResult::fail(r.error_text);
  const auto pieces = carve(f, {kJfif.substr(0, 3), kPng, kGif, kTiffLe, kBmp}, cache_signature);
  const char* none = last_resort ? "no reader could read this file" : "no picture was found in the file";
  TResult result = write_pieces(r, f, pieces, last_resort != 0, none);
  // As the last resort a binary with stray signatures is still "no reader could read this file".
  if (!result.ok() && last_resort) return TResult::fail(none);
  return result;
}

TResult bif_read(TPavRead& r, int) {
  const TMappedFile f(r.s_file);
  if (!open_mapped_source(r, f)) return TResult::fail(r.error_text);
  const auto pieces = carve(f, {kJfif}, [](const TMappedFile& m, std::size_t p) {
    return p + 9 < m.size() && m.view().substr(p).starts_with(kJfif) ? iofJPEG : iofUnknown;
  });
  return write_pieces(r, f, pieces, false, "no JPEG frame was found in the album");
}

// ---- Webshots ----

constexpr std::string_view kWwbb1("WWBB1111", 8);
constexpr std::string_view kWwbb0("WWBB0000", 8);
constexpr std::size_t kScrambled = 100;

// A Webshots picture: its bytes, and the first 100 restored when they were scrambled.
struct WebshotsPiece {
  std::size_t begin = 0, end = 0;
  bool scrambled = false;
  std::array<std::uint8_t, kScrambled> head{};
};

// The pictures in file order. A scrambled start keeps its first 100 bytes as NOT clear XOR B XOR
// key, B the 100 bytes after them; the key follows from the JPEG start FF D8 FF (key = A[0] XOR
// B[0], checked on the next two bytes), so either marker kind restores whatever its key.
std::vector<WebshotsPiece> webshots_pieces(const TMappedFile& f) {
  std::vector<WebshotsPiece> out;
  const std::uint8_t* d = f.data();
  const std::size_t size = f.size();
  std::size_t p = 0;
  while (p + 8 < size) {
    // The next marker or plain JPEG start.
    p = std::min(f.find("WWBB", p), f.find(kJfif, p));
    if (p == npos || p + 8 >= size) break;
    const std::string_view v = f.view().substr(p);
    WebshotsPiece w;
    if (v.starts_with(kWwbb1) || v.starts_with(kWwbb0)) {
      w.begin = p + 8;
      w.scrambled = true;
    } else if (p + 9 < size && v.starts_with(kJfif)) {
      w.begin = p;
    } else {
      ++p;
      continue;
    }
    // Both 100-byte blocks must lie in the file.
    if (w.begin + 2 * kScrambled > size) break;
    const std::uint8_t* a = d + w.begin;
    const std::uint8_t* b = a + kScrambled;
    if (w.scrambled) {
      const std::uint8_t key = a[0] ^ b[0];
      for (std::size_t k = 0; k < kScrambled; ++k) w.head[k] = std::uint8_t(~a[k] ^ b[k] ^ key);
      if (w.head[1] != 0xD8 || w.head[2] != 0xFF) {
        p += 8;
        continue;
      }
    } else {
      std::memcpy(w.head.data(), a, kScrambled);
    }
    auto byte = [&](std::size_t i) { return i - w.begin < kScrambled ? w.head[i - w.begin] : d[i]; };
    std::size_t end = jpeg_end(byte, size, w.begin);
    if (end == npos) {
      // A stream the walk cannot follow: nesting of start and end markers after the headers.
      int depth = 1;
      for (std::size_t q = w.begin + 2 * kScrambled + 1; q + 1 < size && end == npos; ++q) {
        if (byte(q) != 0xFF) continue;
        if (byte(q + 1) == 0xD8) ++depth, ++q;
        else if (byte(q + 1) == 0xD9 && --depth == 0) end = q + 2;
      }
    }
    if (end == npos) break;
    w.end = end;
    out.push_back(w);
    p = end;
  }
  return out;
}

bool decode_webshots(const TMappedFile& f, const WebshotsPiece& w, DecodedPicture& pic) {
  if (!w.scrambled) return decode_picture(f.data() + w.begin, w.end - w.begin, iofJPEG, false, pic);
  std::vector<std::uint8_t> bytes(f.data() + w.begin, f.data() + w.end);
  std::memcpy(bytes.data(), w.head.data(), kScrambled);
  return decode_picture(bytes.data(), bytes.size(), iofJPEG, false, pic);
}

// The pictures in reverse file order, as the pages have always been kept (the .xif strips rely on
// it): the last picture is the first page.
template <class Each>
int each_webshots_picture(TPavRead& r, const TMappedFile& f, Each&& each) {
  const auto pieces = webshots_pieces(f);
  std::string last_error = "no picture was found in the file";
  int read = 0;
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    DecodedPicture pic;
    if (!decode_webshots(f, *it, pic)) {
      last_error = pic.error;
      continue;
    }
    each(pic);
    ++read;
  }
  if (read == 0) r.error_text = last_error;
  return read;
}

TResult webshots(TPavRead& r, int) {
  const TMappedFile f(r.s_file);
  if (!open_mapped_source(r, f)) return TResult::fail(r.error_text);
  TPageSink sink(r);
  each_webshots_picture(r, f, [&](DecodedPicture& pic) { sink.add(pic.bitmap, &pic.params); });
  return intermediate_result(r, "no picture was found in the file");
}

// Pictures of equal width stacked into one strip, each later one on top; a new width starts the
// next page.
TResult xif_read(TPavRead& r, int) {
  const TMappedFile f(r.s_file);
  if (!open_mapped_source(r, f)) return TResult::fail(r.error_text);
  TPageSink sink(r);
  TPxBitmap strip;
  TPxIOParams strip_params;
  auto flush = [&] {
    if (strip.IsEmpty()) return;
    sink.add(strip, &strip_params);
  };
  each_webshots_picture(r, f, [&](DecodedPicture& pic) {
    if (!strip.IsEmpty() && pic.bitmap.GetWidth() == strip.GetWidth()) {
      pic.bitmap.SetPixelFormat(px24RGB);
      strip.SetPixelFormat(px24RGB);
      TPxBitmap joined(strip.GetWidth(), strip.GetHeight() + pic.bitmap.GetHeight(), px24RGB);
      const std::size_t row = std::size_t(strip.GetWidth()) * 3;
      for (int y = 0; y < pic.bitmap.GetHeight(); ++y)
        std::memcpy(joined.GetScanLine(y), pic.bitmap.GetScanLine(y), row);
      for (int y = 0; y < strip.GetHeight(); ++y)
        std::memcpy(joined.GetScanLine(pic.bitmap.GetHeight() + y), strip.GetScanLine(y), row);
      strip.Assign(&joined);
      return;
    }
    flush();
    strip.Assign(&pic.bitmap);
    strip_params.Assign(pic.params);
  });
  flush();
  return intermediate_result(r, "no picture was found in the file");
}

// ---- .001 fax containers ----

// Kind 1: a TIFF follows (00 "II*" 00 or 00 "MM" 00 2A); kind 2: a CMP picture (00 FF FE 00 1F,
// or "LEA," five bytes on). Kind 2 wins when both match.
int sms_kind(const std::uint8_t* w) {
  if ((w[0] == 0x00 && w[1] == 0xFF && w[2] == 0xFE && w[3] == 0x00 && w[4] == 0x1F) ||
      (w[5] == 'L' && w[6] == 'E' && w[7] == 'A' && w[8] == ','))
    return 2;
  if (w[0] == 0x00 && ((w[1] == 'I' && w[2] == 'I' && w[3] == '*' && w[4] == 0x00) ||
                       (w[1] == 'M' && w[2] == 'M' && w[3] == 0x00 && w[4] == '*')))
    return 1;
  return 0;
}

// Every page of the TIFF in [data, data + size) appended to the sink; false when it is no TIFF.
bool append_tiff_piece(TPageSink& sink, const std::uint8_t* data, std::size_t size, std::string& error) {
  if (!tiff_header_fits(data, size)) {
    error = "a TIFF piece is cut short";
    return false;
  }
  try {
    int count = 0;
    for (int page = 0; page == 0 || page < count; ++page) {
      TPxBitmap bitmap;
      TImageIO io(&bitmap);
      TPxMemStream s(data, std::int64_t(size));
      io.Params().SetImageIndex(page);
      const int n = io.LoadFromStreamTIFF(s);
      if (page == 0) count = n;
      if (io.Aborting() || bitmap.IsEmpty()) {
        error = io.ErrorText().empty() ? "a TIFF piece could not be read" : io.ErrorText();
        return page > 0;
      }
      sink.add(bitmap, &io.Params());
    }
    return true;
  } catch (...) {
    error = current_failure_reason();
    return false;
  }
}

TResult new_001_read(TPavRead& r, int) {
  const TMappedFile f(r.s_file);
  if (!open_mapped_source(r, f)) return TResult::fail(r.error_text);
  const std::uint8_t* d = f.data();
  const std::size_t size = f.size();
  TPageSink sink(r);
  std::string error = "no TIFF picture was found in the file";
  int cmp_skipped = 0;
  std::size_t start = npos;
  int kind = 0;
  auto handle = [&](std::size_t end) {  // the item [start, end)
    if (kind == 2) {
      ++cmp_skipped;
      return;
    }
    append_tiff_piece(sink, d + start, end - start, error);
  };
  if (size >= 10) {
    const std::size_t last = size - 10;
    // The next "LEA," candidate at or after g (its signature five bytes before), npos for none.
    auto find_lea = [&](std::size_t g) {
      const std::size_t hit = f.view().substr(g + 5, last - g + 4).find("LEA,");
      return hit == npos ? npos : g + hit;
    };
    std::size_t g = 0, lea = find_lea(0);
    while (g <= last) {
      // The next candidate: a zero byte, or "LEA," five bytes on.
      const void* z = std::memchr(d + g, 0x00, last - g + 1);
      std::size_t next = z ? std::size_t(static_cast<const std::uint8_t*>(z) - d) : npos;
      if (lea != npos && lea < g) lea = find_lea(g);
      if (lea != npos) next = std::min(next, lea);
      if (next == npos || next > last) break;
      const int k = sms_kind(d + next);
      if (k != 0) {
        // The item runs from one byte after its signature up to and including this position.
        if (start != npos) handle(next + 1);
        start = next + 1;
        kind = k;
      }
      g = next + 1;
    }
  }
  if (start != npos) handle(size);
  if (cmp_skipped > 0) r.notes.push_back(std::to_string(cmp_skipped) + " CMP picture(s) skipped: no CMP decoder is installed");
  if (sink.count() == 0) r.error_text = cmp_skipped > 0 ? "the file holds only CMP pictures, and no CMP decoder is installed" : error;
  return intermediate_result(r, error);
}

}  // namespace

TResult mag_lead_read(TPavRead& r, const std::string& source, const std::string&, int) {
  const TMappedFile f(source);
  if (!open_mapped_source(r, f)) return TResult::fail(r.error_text);
  const std::size_t at = f.find(std::string_view("Lead\0", 5));
  return TResult::fail(at != npos && at + 8 < f.size() ? "CMP pictures need a CMP decoder, which Debian 12 does not package"
                                                       : "no CMP picture was found in the file");
}

void add_image_carvers(TReaderSet& set) {
  set.emplace("thumb_db_read", thumb_db_read);
  set.emplace("bif_read", bif_read);
  set.emplace("webshots", webshots);
  set.emplace("xif_read", xif_read);
  set.emplace("new_001_read", new_001_read);
}

}  // namespace pav
