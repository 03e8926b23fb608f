/*
 * Converts and patches raster files: it writes portable maps, edits header bytes in place, unpacks
 * pictures held inside other containers and hands some formats to outside decoders. The functions
 * are largely independent and share a few habits. Work that may fail halfway goes to a temporary
 * file first, and the finished bytes then replace the destination through an AtomicFile. Failure
 * is reported in different ways, by exception, by return code or just by the state of the output
 * file, so check the function at hand before relying on its result.
 */
#include "engine/services/raster_tools.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "engine/services/tool_runner.h"
#include "imagecore/codecs/common/codec_bytes.h"
#include "imagecore/codecs/tiff/tiff.h"
#include "engine/services/text_utils.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"
#include "imagecore/proc/image_proc.h"
#include "platform/atomic_file.h"
#include "platform/text.h"

namespace pav {

namespace {

// The header of a portable map and its samples, one block written at once.
int save_portable_map(TPxBitmap& image, const std::string& file, int mode, bool grey) {
  // Mode 0 is the text form and 1 the binary one. Any other mode writes nothing and still returns
  // 0, so a zero does not prove that a file exists.
  if (mode != 0 && mode != 1) return 0;
  try {
    const int w = image.GetWidth(), h = image.GetHeight();
    // Rows are read as TRGB below, which holds for the 24-bit format alone.
    if (w <= 0 || h <= 0 || image.GetPixelFormat() != px24RGB) return 1;
    const char* magic = grey ? (mode == 0 ? "P2" : "P5") : (mode == 0 ? "P3" : "P6");
    std::string out = std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    // A text sample takes at most four characters, three digits and a separator, so a colour pixel
    // needs up to 12 bytes as text and 3 as binary. The product is formed in size_t to keep large
    // images from overflowing int.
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
        // The last sample of a row ends the line, so the text form has one line per image row.
        const char sep = x + 1 == w ? '\n' : ' ';
        if (!grey) {
          if (mode == 0) {
            text(p.r, ' '), text(p.g, ' '), text(p.b, sep);
          } else {
            out += static_cast<char>(p.r), out += static_cast<char>(p.g), out += static_cast<char>(p.b);
          }
        } else {
          // Both grey forms weigh the channels alike, so text and binary maps hold the same picture.
          const int v = static_cast<int>(std::nearbyint(0.299 * p.r + 0.587 * p.g + 0.114 * p.b));
          // The weights add up to 1, so v stays within 0 to 255 and fits one byte or three digits;
          // pure red gives 76.
          if (mode == 0) text(v, sep);
          else out += static_cast<char>(v);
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

// TImageIO reports trouble through Aborting() and not by a return value, so it is asked after the
// load and again after the save; either failure becomes an exception, and 0 is the sole return
// value.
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

// The count is capped, so 256 means 256 or more.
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
  // The marker takes bytes 0 to 3, the segment length 4 and 5, the identifier 6 to 10 and the
  // version 11 and 12, which puts the units at 13. The size test comes first because it makes both
  // substr calls and d[13] valid.
  if (d.size() < 14 || std::string_view(d).substr(0, 4) != kSoiApp0 || std::string_view(d).substr(6, 5) != kJfif) return;
  // A file whose units are already 0 is not rewritten.
  if (d[13] == 0) return;
  d[13] = 0;
  platform::write_file_atomic(file, d);
}

// Overwrites the three digits in names such as "Resolution 0001", giving "Resolution xxx1". The
// bytes are replaced one for one, so the file keeps its length and its internal offsets stay
// valid.
void fpx_mask_resolution(const std::string& file) {
  std::string d = platform::read_file_bytes(file);
  // The name is searched as 16-bit little-endian text, each letter followed by a zero byte: 14
  // characters make 28 bytes.
  static const std::string kName = [] {
    std::string s;
    for (char c : std::string_view("Resolution 000")) s += c, s += '\0';
    return s;
  }();
  bool changed = false;
  for (std::size_t at = d.find(kName); at != std::string::npos && at + 30 <= d.size(); at = d.find(kName, at + 1)) {
    // Bytes 28 and 29 are the character after the matched 14; a high byte other than 0 there means
    // this is not the plain name looked for.
    if (d[at + 29] != 0) continue;
    // Characters 11 to 13 are the three zeros, whose low bytes lie at offsets 22, 24 and 26.
    for (int k = 11; k < 14; ++k) d[at + 2 * k] = 'x';
    changed = true;
  }
  if (changed) platform::write_file_atomic(file, d);
}

// Besides filling columns and rows from the tile table, it writes the tiles as single JPEG files.
// The folder is joined to the names as it stands, so it must end with a separator. Lost tiles do
// not change the result, which is that of sis_tile_table.
int sis_image_size(const std::string& file, const std::string& folder, int& columns, int& rows) {
  std::vector<TSisTile> tiles;
  const int r = sis_tile_table(file, tiles, columns, rows);
  std::ifstream in(file, std::ios::binary);
  std::string data;
  for (const TSisTile& t : tiles) {
    data.resize(std::size_t(t.size));
    in.seekg(std::streamoff(t.offset));
    if (!in.read(data.data(), std::streamsize(t.size))) {
      // A failed read leaves the stream in an error state in which every later seek and read would
      // fail too, losing the good tiles that follow.
      in.clear();
      continue;  // a tile that cannot be read is simply missing from the picture
    }
    try {
      platform::write_file_atomic(folder + zero_pad(t.x, 4) + "_" + zero_pad(t.y, 4) + ".jpg", data);
    } catch (const std::exception&) {
      // A tile that cannot be written is simply missing from the picture.
    }
  }
  return r;
}

void cbm_unpack(const std::string& file, const std::string& output) {
  const std::string d = platform::read_file_bytes(file);
  // The 17 bytes are 13 of header and the 4-byte length read from offset 13; the packed data start
  // right after them.
  if (d.size() < 17) throw std::runtime_error(file + ": the file is too short for its header");
  // Read as signed, so a value with the top bit set turns negative and, like 0, leads to an empty
  // output file.
  const std::int32_t length = static_cast<std::int32_t>(PxGetLE32(reinterpret_cast<const std::uint8_t*>(d.data()) + 13));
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
    // Ends when enough bytes have come out, when the stream ends or on an error. Truncated input
    // makes inflate return Z_BUF_ERROR once it can make no progress, so the loop cannot spin.
    while (left > 0 && rc == Z_OK) {
      z.next_out = buf;
      z.avail_out = sizeof buf;
      rc = inflate(&z, Z_NO_FLUSH);
      // Output beyond the declared length is cut off: for 100000 bytes a full first block gives
      // 65536 and the second at most 34464.
      const std::uint64_t got = std::min<std::uint64_t>(sizeof buf - z.avail_out, left);
      if (got > 0 && out.write(buf, static_cast<std::size_t>(got))) break;
      left -= got;
      if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    // The zlib state has to be released before the throw below, as z has no destructor to do it.
    inflateEnd(&z);
    if (left > 0) throw std::runtime_error(file + ": the packed data end before the declared length");
  }
  if (const std::error_code ec = out.commit()) throw std::runtime_error(output + ": " + ec.message());
}

int extract_embedded_tiff(const std::string& source, const std::string& output, int page) {
  try {
    const std::string d = platform::read_file_bytes(source);
    static constexpr std::string_view kHeader("II*\0", 4);
    // Finds the first little-endian TIFF header, at whatever offset, and takes everything from
    // there to the end of the file as the TIFF. The view has an explicit length because the header
    // ends in a null byte.
    const std::size_t at = d.find(kHeader);
    if (at == std::string::npos || at + kHeader.size() >= d.size()) return exists_file(output) ? 0 : 1;
    const ScopedFile cut(make_temp_name() + ".tif");
    platform::write_file_atomic(cut.path(), std::string_view(d).substr(at));
    TPxBitmap image;
    TImageIO io(&image);
    io.LoadFromFile(cut);
    if (!io.Aborting()) {
      // The page chooses the place in the output, not the picture read from the source: 3 inserts
      // at index 2, while 1 or less saves the output as a new file.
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

void add_to_tif(const std::string& page_tif, const std::string& target_tif) { TIFFAppendPagesFile(page_tif, target_tif); }

namespace {

// A path for tools that know no end of options: a leading "-" is never read as an option.
std::string file_arg(const std::string& path) { return !path.empty() && path[0] == '-' ? "./" + path : path; }

// Copies the tool's temporary output over the destination, its folder created first.
void take_output(const std::string& temp, const std::string& destination) {
  // When the tool left nothing, the destination keeps whatever it held.
  if (!exists_file(temp)) return;
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(destination).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  platform::AtomicFile out(destination);
  // copy_from gives a true value on error, so commit runs after a complete copy only. A failure
  // here is not reported to the caller.
  if (out.ok() && !out.copy_from(temp)) out.commit();
}

}  // namespace

// JPEG XR is decoded in process; the other formats run a tool into a temporary file that
// take_output then moves into place. An unknown extension returns 0 with nothing done.
int decode_with_tool(const std::string& source, const std::string& destination) {
  const std::string e = own_extension(source);
  if (e == ".jxr") {
    try {
      std::error_code ec;
      // Removed before decoding, so that an earlier picture cannot pass for the result of a failed
      // run.
      std::filesystem::remove(destination, ec);
      const std::filesystem::path parent = std::filesystem::path(destination).parent_path();
      if (!parent.empty()) std::filesystem::create_directories(parent, ec);
      TPxBitmap image;
      TImageIO io(&image);
      io.LoadFromFileHDP(source);
      if (io.Aborting()) return 1;
      io.Params().TIFF_Compression = ioTIFF_UNCOMPRESSED;
      io.SaveToFileTIFF(destination);
      return io.Aborting() ? 1 : 0;
    } catch (const std::exception&) {
      return 0;
    }
  }
  ToolCommand c;
  std::string out;
  if (e == ".jxl") {
    out = make_temp_name() + ".png";
    c = ToolCommand("utl\\jxl\\djxl.exe", {"--", source, out});
  } else if (e == ".webp") {
    out = make_temp_name() + ".png";
    c = ToolCommand("dwebp.exe", {"-o", out, "--", source});
  } else if (e == ".avif") {
    out = make_temp_name() + ".png";
    c = ToolCommand("avifdec.exe", {"--png-compress", "0", "-d", "8", "--", source, out});
  } else if (e == ".heic" || e == ".heif") {
    // An explicit coder for the input; sRGB output, else ImageMagick leaves YCbCr samples.
    out = make_temp_name() + ".tif";
    c = ToolCommand("convert.exe", {"heic:" + source, "-colorspace", "sRGB", "-depth", "8", "tif:" + out});
  } else {
    return 0;
  }
  const ScopedFile temp(out);
  // The code handed back is the tool's own; the output is taken over whenever the file exists,
  // even if rc is not 0.
  const int rc = run_and_wait(c);
  take_output(temp, destination);
  return rc;
}

// The tool's exit code is dropped, so a failure shows only in the output file.
void save_webp_tool(const std::string& source, const std::string& output, int quality) {
  run_and_wait(ToolCommand("cwebp.exe", {"-quiet", "-q", std::to_string(quality), "-o", output, "--", source}));
}

// Reads the depth from the tool's text report: "* Bit Depth : 10" gives true and 8 gives false.
// The first such line decides, and a report that is missing or cannot be parsed counts as not
// deep.
bool avif_is_deep(const std::string& file) {
  const ScopedFile text(make_temp_name() + ".txt");
  exec_cmd(ToolCommand("avifdec.exe", {"-i", "--", file}).to(text.path()));
  try {
    const platform::TextFile t = platform::read_text_file(text.path(), platform::TextEncoding::Utf8);
    for (std::size_t i = 1; i < t.lines.size(); ++i) {
      const std::string line(trim_blanks(t.lines[i]));
      if (line.find("* Bit Depth") == std::string::npos) continue;
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) return false;
      const std::string n(trim_blanks(std::string_view(line).substr(colon + 1)));
      // Checking for digits first keeps stoi from accepting a number with text behind it; one too
      // large for int throws and ends as false.
      return !n.empty() && n.find_first_not_of("0123456789") == std::string::npos && std::stoi(n) >= 9;
    }
  } catch (const std::exception&) {
  }
  return false;
}

// Integer division makes steps of 20: quality 0 to 19 gives 1, 50 gives 3 and 100 gives 6.
int jpeg_smooth_level(int quality) { return quality * 5 / 100 + 1; }

bool jpeg_smooth(const std::string&, const std::string&, int) { return false; }

bool png_quantize(const std::string& png, int quality) {
  const ScopedFile out(make_temp_name() + ".png");
  run_and_wait(ToolCommand("pngquant.exe", {"--quality=" + std::to_string(quality), "--output", out.path(), "--", png}));
  // Without an output file from the tool, png stays untouched and the answer is false.
  if (!exists_file(out)) return false;
  platform::AtomicFile target(png);
  return target.ok() && !target.copy_from(out.path()) && !target.commit();
}

// The arguments carry bare file names, so the tool has to run with the folder as its working
// directory. A folder that cannot be opened yields an empty list, not an exception.
std::vector<std::string> webp_frame_args(const std::string& folder, int delay) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && own_extension(it->path().filename().string()) == ".webp")
      names.push_back(it->path().filename().string());
  // Directory order is unspecified, and this order becomes the frame order. It compares
  // characters, so "10.webp" comes before "2.webp" unless the numbers are padded.
  std::sort(names.begin(), names.end());
  std::vector<std::string> args;
  // A delay of 100 gives "+100+0+0+1": the duration in milliseconds, no offset, and disposal to
  // the background.
  for (const std::string& n : names) args.insert(args.end(), {"-frame", file_arg(n), "+" + std::to_string(delay) + "+0+0+1"});
  return args;
}

// Works in two passes: the first collects the hex text and pixel size of each metafile picture
// line by line, the second renders them into one multipage TIFF. A picture is recognised when
// \picwgoal and \wmetafile stand on the same line.
int rtf_wmf_to_tif(const std::string& rtf, const std::string& output, int scale) {
  constexpr int kMaxPictureSide = 1 << 24;
  struct Picture {
    std::string hex;
    int w = 0, h = 0;
    bool drawable = true;
  };
  std::vector<Picture> pictures;
  try {
    const platform::TextFile t = platform::read_text_file(rtf, platform::TextEncoding::Ansi);
    Picture* open = nullptr;
    auto twips = [](std::string_view text) {
      const std::string v(trim_blanks(text));
      // At most eight digits are accepted, which always fit an int; anything else, including an
      // empty or signed value, counts as 100 twips.
      return !v.empty() && v.size() < 9 && v.find_first_not_of("0123456789") == std::string::npos ? std::stoi(v) : 100;
    };
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
      const std::string& line = t.lines[i];
      const std::size_t goal = line.find("\\picwgoal");
      if (goal != std::string::npos && line.find("\\wmetafile") != std::string::npos) {
        const std::string rest = line.substr(goal + 9);
        const std::size_t hg = rest.find("\\pichgoal");
        Picture p;
        // Both keywords are nine characters long, hence the + 9. With \picwgoal1440\pichgoal2880
        // and scale 100 the picture becomes 96 by 192 pixels.
        const int tw = twips(rest.substr(0, hg)), th = hg == std::string::npos ? 100 : twips(rest.substr(hg + 9));
        // Pixels at 96 dpi and the scale; a size no picture can have leaves the picture out
        // (it is read past, not drawn) instead of overflowing.
        const double w = std::nearbyint(tw / 1440.0 * 96.0 * scale / 100.0);
        const double h = std::nearbyint(th / 1440.0 * 96.0 * scale / 100.0);
        p.drawable = std::abs(w) <= kMaxPictureSide && std::abs(h) <= kMaxPictureSide;
        if (p.drawable) p.w = static_cast<int>(w), p.h = static_cast<int>(h);
        // The line after the header is taken as hex without a look at its content; the ones after
        // it are added until the closing line.
        if (i + 1 < t.lines.size()) p.hex = t.lines[++i];
        pictures.push_back(std::move(p));
        // push_back may move the vector's elements, so the pointer is set anew after each one and
        // never kept across it.
        open = &pictures.back();
      } else if (open && line == "}\\par") {
        open = nullptr;  // outside a picture, the same line is just text
      } else if (open) {
        open->hex += line;
      }
    }
  } catch (const std::exception&) {
    return 1;
  }
  // Every picture rendered, then the pages written together: the output appears complete or not.
  const ScopedFile pages(make_temp_name() + ".tif");
  // Serves as both the page count and the next page index. It grows after a successful save only,
  // so a skipped picture leaves no gap: if the second of three fails, the third becomes page index
  // 1.
  int written = 0;
  for (const Picture& p : pictures) {
    if (!p.drawable) continue;
    try {
      std::string bytes;
      bytes.reserve(p.hex.size() / 2);
      // Valid for hex digits only, which the isxdigit tests ensure; setting bit 0x20 folds "A" to
      // "a", so both give 10.
      auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
      // An odd digit at the end is dropped. A pair with a bad character still yields one byte,
      // 128, so the bytes behind it keep their positions.
      for (std::size_t k = 0; k + 1 < p.hex.size(); k += 2) {
        const char a = p.hex[k], b = p.hex[k + 1];
        bytes += std::isxdigit(static_cast<unsigned char>(a)) && std::isxdigit(static_cast<unsigned char>(b))
                     ? static_cast<char>(nibble(a) << 4 | nibble(b))
                     : static_cast<char>(128);
      }
      const ScopedFile wmf(make_temp_name() + ".wmf");
      platform::write_file_atomic(wmf.path(), bytes);
      TPxBitmap image;
      TImageIO io(&image);
      io.ImportMetafile(wmf.path(), p.w > 0 ? p.w : -1, p.h > 0 ? p.h : -1, false);
      if (io.Aborting() || image.IsEmpty()) continue;
      io.Params().TIFF_Compression = ioTIFF_LZW;
      if (written == 0) {
        io.SaveToFileTIFF(pages);
      } else {
        io.Params().SetImageIndex(written);
        io.InsertToFileTIFF(pages);
      }
      if (!io.Aborting()) ++written;
    } catch (const std::exception&) {
      // A picture that cannot be drawn is left out.
    }
  }
  // With no page rendered, an existing output is left as it was.
  if (written > 0) {
    platform::AtomicFile out(output);
    if (out.ok() && !out.copy_from(pages.path())) out.commit();
  }
  // The same value is returned when reading the RTF fails, so success has to be judged by the
  // output file.
  return 1;
}

int save_swf(TPxBitmap&, const std::string&) { return 1; }

}  // namespace pav
