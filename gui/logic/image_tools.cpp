/*
 * Runs external programs (gs, convert, pavimagecli, the format decoders) and turns what they write
 * into the target file. Most functions reserve a temporary name beside the target with Beside, let
 * the tool write there, and call place() only after exit code 0, so the presence of the target is
 * what tells a caller about success. The fax converter writes straight into its folder, and
 * run_image_cli lends its output file to a callback and then deletes it. The remaining functions
 * work in-process: they sort extensions, walk PNG chunks and blend alpha.
 */
#include "gui/logic/image_tools.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "formats/format_catalog.h"
#include "platform/temp_names.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/image_library.h"
#include "gui/logic/runners.h"
#include "platform/ini.h"
#include "settings/main_settings.h"

namespace pav::gui {

namespace {

namespace fs = std::filesystem;

// The result starts with a slash, so a file named "-x.pdf" cannot be read as an option by the tool
// that gets it. The normalising is textual: "a/../b" becomes "b" without looking at links. If no
// absolute path can be made, the name is returned as given.
fs::path absolute(const std::string& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? fs::path(p) : a.lexically_normal();
}

// A fresh name beside the target (made with O_EXCL, so no one else holds it), removed unless
// placed: the target appears only complete.
class Beside {
 public:
  // The name is reserved in the target's own folder so that the later rename stays on one file
  // system and swaps the file in as a single step. The old target is gone even if no name could be
  // reserved; callers must test ok() before they run a tool.
  Beside(const fs::path& target, const std::string& ext) : target_(target) {
    std::error_code ec;
    fs::remove(target_, ec);  // a failed run must not leave an older target behind
    fs::create_directories(target_.parent_path(), ec);
    for (int attempt = 0; attempt < 16; ++attempt) {
      const fs::path p = target_.parent_path() / (make_unique_name() + ext);
      const int fd = ::open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::close(fd);
        // Set only once this object has created the file, so the destructor never deletes a file
        // that somebody else made.
        path_ = p;
        return;
      }
      // Only a name clash is worth another try; a missing folder or a refused permission would
      // fail the same way again.
      if (errno != EEXIST) return;
    }
  }
  ~Beside() {
    std::error_code ec;
    if (!path_.empty()) fs::remove(path_, ec);
  }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;

  bool ok() const { return !path_.empty(); }
  const fs::path& path() const { return path_; }
  // Renames a non-empty result onto the target.
  bool place() {
    std::error_code ec;
    // The reserved file starts with zero bytes, so a size of 0 means the tool wrote nothing. When
    // the size cannot be read, file_size returns a huge value rather than 0, which is why ec is
    // tested as well, and after it.
    if (path_.empty() || fs::file_size(path_, ec) == 0 || ec) return false;
    fs::rename(path_, target_, ec);
    if (ec) return false;
    // An empty path tells the destructor that nothing is left to remove; ok() is false from here
    // on.
    path_.clear();
    return true;
  }

 private:
  fs::path target_;
  fs::path path_;
};

// The interpreter takes "%" in an output name as a page-number format: "%%" is one "%".
std::string gs_output(const fs::path& p) {
  // For example "a%d.tif" becomes "a%%d.tif", which the interpreter writes as "a%d.tif" again.
  // Without this the page would land under another name and place() would find the reserved file
  // empty.
  std::string out;
  for (char c : p.string()) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// A preview run also ends when the page renderer is stopped for a new selection.
int run(const ToolCommand& cmd, bool in_preview) {
  return in_preview ? run_and_wait_renderer(cmd) : run_and_wait_pages(cmd);
}

bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// The extension without its dot and with its case folded: "Photo.JPG" gives "jpg". A name without
// an extension, or one like ".webp" that is only a leading dot and a word, gives an empty string.
std::string lower_extension(const std::string& file) {
  std::string e = fs::path(file).extension().string();
  if (!e.empty()) e.erase(0, 1);
  return platform::fold_case(e);
}

// ImageMagick is always told the input coder; an extension that cannot be one is refused.
std::string coder_of(const std::string& file) {
  // "scan.tar-1" is refused for its hyphen, and the empty result makes convert_whole_file stop
  // before it touches the target.
  const std::string e = lower_extension(file);
  if (e.empty() || !std::all_of(e.begin(), e.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
    return {};
  return e;
}

void convert_whole_file(const std::string& source, const std::string& target) {
  const std::string coder = coder_of(source);
  if (coder.empty()) return;
  Beside out(absolute(target), ".tif");
  if (!out.ok()) return;
  // No frame is picked from the source, so all its pages go into the one TIFF. The "tiff:" prefix
  // fixes the output format whatever the file is called.
  ToolCommand cmd("convert", {coder + ":" + absolute(source).string(), "-scene", "1", "tiff:" + out.path().string()});
  if (run_and_wait_pages(cmd) == 0) out.place();
}

// Decoders of the newer formats: the decoded PNG replaces the target.
bool decode_to_png(const ToolCommand& base, const std::string& target, bool in_preview,
                   const std::vector<std::string>& before, const std::string& source, bool dash_o) {
  // The decoders choose their output format by the name's ending, so the temporary file ends in
  // .png even if the target does not. The arguments run: options, source, then the output, which
  // dwebp wants after "-o" and the others take as a plain second name.
  Beside out(absolute(target), ".png");
  if (!out.ok()) return false;
  ToolCommand cmd = base;
  for (const std::string& a : before) cmd.arg(a);
  cmd.arg(absolute(source).string());
  if (dash_o) cmd.arg("-o");
  cmd.arg(out.path().string());
  return run(cmd, in_preview) == 0 && out.place();
}

// PNG stores its numbers with the highest byte first: 00 00 00 0D is 13.
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

int render_page_ghostscript(const std::string& source, const std::string& target, int page, int bit_depth,
                            int resolution, bool in_preview) {
  std::error_code ec;
  // Done ahead of the depth check, so a depth that has no device also leaves no old page behind.
  fs::remove(absolute(target), ec);  // only a page rendered now may stand there afterwards
  std::string device;
  switch (bit_depth) {
    case 0:
    case 24:
      device = "tiff24nc";
      break;
    case 1:
      device = "tiffg3";
      break;
    case 8:
      device = "tiffgray";
      break;
    case 32:
      device = "tiff32nc";
      break;
    default:
      return 1;
  }
  Beside out(absolute(target), ".tif");
  if (!out.ok()) return 1;
  // Together -dBATCH and -dNOPAUSE make the interpreter quit after the last page; otherwise it
  // would wait for input and the run would not end.
  ToolCommand cmd("gs", {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device});
  if (device != "tiffg3") cmd.arg("-sCompression=lzw");  // the fax device codes its own way
  cmd.arg("-dEPSCrop").arg("-dGraphicsAlphaBits=1").arg("-dTextAlphaBits=1");
  cmd.arg("-r" + std::to_string(resolution));
  // First and last page are the same, so exactly one page reaches the output file.
  cmd.arg("-dFirstPage=" + std::to_string(page)).arg("-dLastPage=" + std::to_string(page));
  cmd.arg("-sOutputFile=" + gs_output(out.path()));
  cmd.arg(absolute(source).string());
  const int r = run(cmd, in_preview);
  return r == 0 && out.place() ? 0 : 1;
}

// Works in two passes: the first writes the page, scaled to fit a fixed sheet of the wanted size,
// into a temporary one-page PDF, and the second renders that PDF at 300 dpi.
int render_vector_page(const std::string& source, const std::string& target, int page, int width, int height,
                       int /*thinning*/) {
  const fs::path pdf = platform::make_temp_name() + ".pdf";
  // Pixels at 300 dpi to points at 72 per inch: 2550 pixels give 612 points, which the second pass
  // turns back into 2550. Rounding to whole points can move a size by about two pixels: 1001 gives
  // 240 points, hence 1000 pixels.
  auto points = [](int pixels) { return std::to_string(std::lround(pixels * 72.0 / 300.0)); };
  ToolCommand fit("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-dSAFER", "-dCompatibilityLevel=1.5",
                         "-dDEVICEWIDTHPOINTS=" + points(width), "-dDEVICEHEIGHTPOINTS=" + points(height),
                         "-dFirstPage=" + std::to_string(page), "-dLastPage=" + std::to_string(page),
                         "-dFIXEDMEDIA", "-dPDFFitPage", "-sOutputFile=" + gs_output(pdf), "-f",
                         absolute(source).string()});
  int result = 1;
  if (run_and_wait_pages(fit) == 0 && file_exists(pdf)) {
    Beside out(absolute(target), ".tif");
    ToolCommand raster("gs", {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiff24nc", "-sCompression=lzw",
                              "-dGraphicsAlphaBits=2", "-dTextAlphaBits=2", "-r300",
                              "-sOutputFile=" + gs_output(out.path()), pdf.string()});
    // The command above is put together even when no name was reserved, so ok() has to come first
    // here to keep it from running with an empty output name.
    if (out.ok() && run_and_wait_pages(raster) == 0 && out.place()) result = 0;
  }
  std::error_code ec;
  fs::remove(pdf, ec);
  return result;
}

int thin_lines(const std::string&, const std::string&, int) { return 1; }

void convert_with_iv32(const std::string& source, const std::string& target) { convert_whole_file(source, target); }

void convert_with_magick(const std::string& source, const std::string& target, int page) {
  if (page == -1) convert_whole_file(source, target);
}

void convert_sff(const std::string& source, const std::string& target_folder, int page) {
  if (page != -1) return;
  const fs::path folder = absolute(target_folder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  // One single-page TIFF per fax page, named from the source, in the folder.
  const fs::path out = folder / (fs::path(source).stem().string() + ".tif");
  // The exit code is dropped; a caller can judge the result only by the files in the folder.
  run_and_wait_pages(ToolCommand("sfftobmp", {"-T", "-q", absolute(source).string(), "-o", out.string()}));
}

int jpeg_smooth(const std::string& source, const std::string& target, int quality) {
  const fs::path t = absolute(target);
  Beside out(t, t.extension().string().empty() ? ".jpg" : t.extension().string());
  if (!out.ok()) return 1;
  const std::string src = absolute(source).string();
  // The editor needs a folder for its temporary files; while the GUI has none set, the target's
  // folder serves.
  const std::string temp = gui_paths().gui_temp_folder.empty() ? with_trailing_slash(t.parent_path().string())
                                                               : gui_paths().gui_temp_folder;
  // The source stands both as source file and as input image, in the argument order run_image_cli
  // uses. Quality is held to 1..100, so 0 is sent as 1 and 250 as 100.
  ToolCommand cmd("pavimagecli", {src, src, out.path().string(), "1", "1", temp,
                                  "jpeg_repair(" + std::to_string(std::clamp(quality, 1, 100)) + ")"});
  return run_and_wait_pages(cmd) == 0 && out.place() ? 0 : 1;
}

bool is_animated_png(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char sig[8];
  if (!in.read(reinterpret_cast<char*>(sig), 8) || std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8) != 0) return false;
  // Walk the chunks: acTL counts only as a chunk of its own before the first image data.
  for (int chunks = 0; chunks < 1000000; ++chunks) {
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), 8)) return false;
    const std::uint32_t length = be32(head);
    // PNG limits a chunk length to 31 bits; a larger value means the file is damaged.
    if (length > 0x7FFFFFFFu) return false;
    if (std::memcmp(head + 4, "acTL", 4) == 0) return true;
    if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0) return false;
    // Skips the chunk's data and its four CRC bytes. After the first header the position is 16; a
    // 13-byte IHDR moves it by 17 to 33, where the next chunk starts. A seek beyond the end may
    // succeed, but then the next header read fails and ends the walk.
    if (!in.seekg(static_cast<std::streamoff>(length) + 4, std::ios::cur)) return false;
  }
  return false;
}

bool is_camera_raw_extension(std::string_view extension) {
  // Camera RAW files, and TIFF, which the RAW settings read too.
  const std::string e = platform::fold_case(extension);
  // The size test rejects ";;", which is what a file without an extension turns into.
  return e.size() > 2 && (e == ";tif;" || formats::in_family(e, formats::TFamily::CameraRaw));
}

bool needs_external_reader(std::string_view extension, const TMainSettings& settings) {
  const std::string e = platform::fold_case(extension);
  if (e.size() > 2 && formats::decoded_by_tool(e)) return true;
  // Formats that have a decoding tool need the reader whatever the settings say; camera files and
  // TIFF need it only while raw_jpeg is on.
  return settings.raw_jpeg && is_camera_raw_extension(e);
}

bool read_with_external_tool(const std::string& source, const std::string& target, bool in_preview) {
  const std::string ext = lower_extension(source);
  if (ext == "jxr") {
    Beside out(absolute(target), ".tif");
    // The library writes page 0 under the temporary name. No tool is started here, so in_preview
    // has no effect, and the same holds for camera files below.
    return out.ok() && image_library().save_page(absolute(source).string(), 0, out.path().string()) && out.place();
  }
  if (ext == "jxl") return decode_to_png(ToolCommand("djxl"), target, in_preview, {}, source, false);
  if (ext == "webp") return decode_to_png(ToolCommand("dwebp"), target, in_preview, {}, source, true);
  // Uncompressed PNG is larger but quicker to write, which suits a file made only to be read back;
  // the depth is brought to 8 bits.
  if (ext == "avif")
    return decode_to_png(ToolCommand("avifdec"), target, in_preview, {"--png-compress", "0", "-d", "8"}, source, false);
  // heif-convert keeps the colours ImageMagick 6 would leave in YCbCr.
  if (ext == "heic" || ext == "heif")
    return decode_to_png(ToolCommand("heif-convert"), target, in_preview, {}, source, false);
  // The extension tests expect a semicolon on each side, hence the wrapping.
  if (is_camera_raw_extension(";" + ext + ";")) return write_camera_preview(source, target);
  return false;
}

void flatten_alpha(std::uint8_t* top_row, int width, int height, std::ptrdiff_t stride, std::int32_t colour) {
  const std::uint32_t c = colour == -1 ? 0xFFFFFFu : static_cast<std::uint32_t>(colour);
  // Lowest byte first, matching the order of p[0] to p[2]: the colour 0x0000FF is pure blue.
  const unsigned bg[3] = {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF};
  for (int y = 0; y < height; ++y) {
    // The stride is signed, so a picture stored bottom-up can be walked from its top row with a
    // negative one.
    std::uint8_t* p = top_row + stride * y;
    for (int x = 0; x < width; ++x, p += 4) {
      const unsigned a = p[3];
      if (a == 255) continue;
      // With alpha 128, a value of 200 over white gives (128 * 200 + 127 * 255) / 255 = 227,
      // rounded down. Alpha 0 gives exactly the background, and the sum never exceeds 255 * 255.
      for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>((a * p[i] + (255 - a) * bg[i]) / 255);
      p[3] = 255;
    }
  }
}

int run_image_cli(const std::function<void(const std::string& file)>& take, const std::vector<std::string>& actions,
                  int a, int b, const std::string& temp_folder, const std::string& input_image,
                  const std::string& source_file) {
  // The output name is joined to the folder as plain text, so the slash must be there.
  const std::string temp = with_trailing_slash(temp_folder);
  // A binary portable map: its rows can be shown where they lie, with nothing to decode.
  const fs::path output = temp + make_unique_name() + ".ppm";
  ToolCommand cmd("pavimagecli", {source_file, input_image, output.string(), std::to_string(a), std::to_string(b), temp});
  for (const std::string& line : actions) cmd.arg(line);
  const int r = run_and_wait_edit(cmd);
  // Any exit code but a stop lets an existing file through, so `take` may also see the output of a
  // failed run and the caller should check the result. The path is good only during the call, as
  // the file is deleted right after it.
  if (r != kRunStopped && file_exists(output)) take(output.string());
  std::error_code ec;
  fs::remove(output, ec);
  // A stopped editor may have gone before it removed its own temporary files.
  if (r == kRunStopped) platform::clean_orphaned_temp(temp_folder);
  return r;
}

int run_image_cli(std::vector<std::uint8_t>& out, const std::vector<std::string>& actions, int a, int b,
                  const std::string& temp_folder, const std::string& input_image, const std::string& source_file) {
  out.clear();
  return run_image_cli(
      [&](const std::string& file) {
        // One read of the whole result: a full-size BMP is tens of megabytes.
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        // The file was opened at its end, so the position is its size. A file that did not open or
        // is empty leaves `out` empty.
        const std::streamoff n = in ? std::streamoff(in.tellg()) : -1;
        if (n <= 0) return;
        out.resize(std::size_t(n));
        in.seekg(0);
        // A short read drops everything, so the caller never gets part of an image.
        if (!in.read(reinterpret_cast<char*>(out.data()), n)) out.clear();
      },
      actions, a, b, temp_folder, input_image, source_file);
}

}  // namespace pav::gui
