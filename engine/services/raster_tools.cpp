#include "engine/services/raster_tools.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"
#include "imagecore/proc/image_proc.h"
#include "platform/atomic_file.h"
#include "platform/text.h"

namespace pav {

namespace {

std::uint32_t le32(const std::string& d, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 3])) << 24;
}

// The header of a portable map and its samples, one block written at once.
int save_portable_map(TPxBitmap& image, const std::string& file, int mode, bool grey) {
  if (mode != 0 && mode != 1) return 0;
  try {
    const int w = image.GetWidth(), h = image.GetHeight();
    if (w <= 0 || h <= 0 || image.GetPixelFormat() != px24RGB) return 1;
    const char* magic = grey ? (mode == 0 ? "P2" : "P5") : (mode == 0 ? "P3" : "P6");
    std::string out = std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    const std::size_t per = (grey ? 1u : 3u) * (mode == 0 ? 4u : 1u);
    out.reserve(out.size() + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * per);
    char num[8];
    auto text = [&](int v, char sep) {
      const int n = std::snprintf(num, sizeof num, "%d%c", v, sep);
      out.append(num, static_cast<std::size_t>(n));
    };
    for (int y = 0; y < h; ++y) {
      const TRGB* row = reinterpret_cast<const TRGB*>(image.GetScanLine(y));
      for (int x = 0; x < w; ++x) {
        const TRGB p = row[x];
        const char sep = x + 1 == w ? '\n' : ' ';
        if (!grey) {
          if (mode == 0) {
            text(p.r, ' '), text(p.g, ' '), text(p.b, sep);
          } else {
            out += static_cast<char>(p.r), out += static_cast<char>(p.g), out += static_cast<char>(p.b);
          }
        } else if (mode == 0) {
          text(static_cast<int>(std::nearbyint(0.299 * p.r + 0.587 * p.g + 0.114 * p.b)), sep);
        } else {
          out += static_cast<char>((p.r + p.g + p.b) / 3);
        }
      }
    }
    platform::write_file_atomic(file, out);
    return 0;
  } catch (...) {
    return 1;
  }
}

}  // namespace

int save_ppm(TPxBitmap& image, const std::string& file, int mode) { return save_portable_map(image, file, mode, false); }
int save_pgm(TPxBitmap& image, const std::string& file, int mode) { return save_portable_map(image, file, mode, true); }

int save_as_plain_tif(const std::string& source, const std::string& target) {
  TPxBitmap image;
  TImageIO io(&image);
  io.LoadFromFile(source);
  if (io.Aborting()) throw std::runtime_error(io.ErrorText());
  io.Params().TIFF_Compression = ioTIFF_UNCOMPRESSED;
  io.SaveToFile(target);
  if (io.Aborting()) throw std::runtime_error(io.ErrorText());
  return 0;
}

int count_image_colors(const std::string& file) {
  TPxBitmap image;
  TImageIO io(&image);
  io.LoadFromFile(file);
  if (io.Aborting()) throw std::runtime_error(io.ErrorText());
  TImageProc proc;
  proc.SetAttachedPxBitmap(&image);
  return std::min(proc.CalcImageNumColors(), 256);
}

void clear_jfif_units(const std::string& file) {
  std::string d = platform::read_file_bytes(file);
  // Only a JFIF APP0 segment has its density units at byte 13; any other file is left alone.
  static constexpr std::string_view kSoiApp0("\xFF\xD8\xFF\xE0", 4), kJfif("JFIF\0", 5);
  if (d.size() < 14 || std::string_view(d).substr(0, 4) != kSoiApp0 || std::string_view(d).substr(6, 5) != kJfif) return;
  if (d[13] == 0) return;
  d[13] = 0;
  platform::write_file_atomic(file, d);
}

void fpx_mask_resolution(const std::string& file) {
  std::string d = platform::read_file_bytes(file);
  static const std::string kName = [] {
    std::string s;
    for (char c : std::string_view("Resolution 000")) s += c, s += '\0';
    return s;
  }();
  bool changed = false;
  for (std::size_t at = d.find(kName); at != std::string::npos && at + 30 <= d.size(); at = d.find(kName, at + 1)) {
    if (d[at + 29] != 0) continue;
    for (int k = 11; k < 14; ++k) d[at + 2 * k] = 'x';
    changed = true;
  }
  if (changed) platform::write_file_atomic(file, d);
}

int sis_image_size(const std::string& file, const std::string& folder, int& columns, int& rows) {
  columns = rows = 0;
  const std::string d = platform::read_file_bytes(file);
  if (d.size() < 4 || d.compare(0, 3, "SIS") != 0) return 1;
  if (d.size() < 44) return 0;
  const std::uint64_t table = le32(d, 32), count = le32(d, 40);
  // The table must lie inside the file: a hostile count never drives the walk past its end.
  if (table > d.size() || count > (d.size() - table) / 36) return 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t e = static_cast<std::size_t>(table + 36 * i);
    if (le32(d, e + 16) != 0) continue;
    const std::uint32_t x = le32(d, e + 4), y = le32(d, e + 8);
    const std::uint64_t offset = le32(d, e + 20), size = le32(d, e + 28);
    if (x > 0xFFFF || y > 0xFFFF || offset > d.size() || size > d.size() - offset) return 0;
    columns = std::max(columns, static_cast<int>(x));
    rows = std::max(rows, static_cast<int>(y));
    try {
      platform::write_file_atomic(folder + zero_pad(x, 4) + "_" + zero_pad(y, 4) + ".jpg",
                                  std::string_view(d).substr(static_cast<std::size_t>(offset), size));
    } catch (const std::exception&) {
      // A tile that cannot be written is simply missing from the picture.
    }
  }
  ++columns, ++rows;
  return 0;
}

void cbm_unpack(const std::string& file, const std::string& output) {
  const std::string d = platform::read_file_bytes(file);
  if (d.size() < 17) throw std::runtime_error(file + ": the file is too short for its header");
  const std::int32_t length = static_cast<std::int32_t>(le32(d, 13));
  // No bitmap is larger than the image size gate allows; a larger length is a damaged header.
  if (length > 0 && std::int64_t(length) > GlobalSettingsInstance().MaxImageBytes)
    throw std::runtime_error(file + ": the declared length is larger than any picture may be");
  platform::AtomicFile out(output);
  if (!out.ok()) throw std::runtime_error(output + ": " + out.error().message());
  if (length > 0) {
    // Inflated in blocks: the declared length is a promise of the file, never an allocation.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::runtime_error(file + ": zlib could not start");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(d.data() + 17));
    z.avail_in = static_cast<uInt>(d.size() - 17);
    std::uint64_t left = static_cast<std::uint64_t>(length);
    unsigned char buf[1 << 16];
    int rc = Z_OK;
    while (left > 0 && rc == Z_OK) {
      z.next_out = buf;
      z.avail_out = sizeof buf;
      rc = inflate(&z, Z_NO_FLUSH);
      const std::uint64_t got = std::min<std::uint64_t>(sizeof buf - z.avail_out, left);
      if (got > 0 && out.write(buf, static_cast<std::size_t>(got))) break;
      left -= got;
      if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    if (left > 0) throw std::runtime_error(file + ": the packed data end before the declared length");
  }
  if (const std::error_code ec = out.commit()) throw std::runtime_error(output + ": " + ec.message());
}

int extract_embedded_tiff(const std::string& source, const std::string& output, int page) {
  try {
    const std::string d = platform::read_file_bytes(source);
    static constexpr std::string_view kHeader("II*\0", 4);
    const std::size_t at = d.find(kHeader);
    if (at == std::string::npos || at + kHeader.size() >= d.size()) return exists_file(output) ? 0 : 1;
    const ScopedFile cut(make_temp_name() + ".tif");
    platform::write_file_atomic(cut.path(), std::string_view(d).substr(at));
    TPxBitmap image;
    TImageIO io(&image);
    io.LoadFromFile(cut);
    if (!io.Aborting()) {
      if (page <= 1) {
        io.SaveToFile(output);
      } else {
        io.Params().SetImageIndex(page - 1);
        io.InsertToFileTIFF(output);
      }
    }
  } catch (const std::exception&) {
    // Failures leave the output as it stands; its existence is the answer.
  }
  return exists_file(output) ? 0 : 1;
}

}  // namespace pav
