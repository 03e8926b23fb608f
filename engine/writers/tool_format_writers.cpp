/*
 * Turns pages into files by running an external converter on each. Both writers hand
 * write_page_files a callback that saves the page as a temporary picture, builds a command, runs
 * it and judges the result by the output file. The save_more route first looks up the extension in
 * the legacy table, whose coder text then picks netpbm or ImageMagick. A failed conversion removes
 * its output and leaves the reason in `why`.
 */
#include "engine/writers/tool_format_writers.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "engine/writers/page_files.h"
#include "engine/writers/raster_converter.h"
#include "formats/tool_coders.h"
#include "imagecore/io/image_io.h"
#include "imagecore/proc/image_proc.h"
#include "platform/text.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

// An empty file counts as not written. The check of `ec` is needed because file_size returns the
// largest unsigned value on error, which would pass the `> 0` test.
bool written(const std::string& file) {
  std::error_code ec;
  return exists_file(file) && fs::file_size(file, ec) > 0 && !ec;
}

// The page as a temporary file of the extension (PNG keeps alpha, PPM is what netpbm reads).
void save_page(TPavPage& page, const std::string& file) {
  TImageIO io(page.bitmap.get());
  io.AssignParams(*page.params);
  io.Params().SetImageIndex(0);
  io.Params().PNG_Compression = 1;
  io.SaveToFile(file);
  // Failure here throws instead of filling `why`, so magick_page and ilbm_page are left before
  // their converter runs.
  if (io.Aborting() || !exists_file(file))
    throw std::runtime_error(io.ErrorText().empty() ? "the page could not be handed to the converter" : io.ErrorText());
}

// What a converter said on its error output, else a plain reason.
std::string tool_failure(const ToolCommand& cmd, const std::string& what) {
  // Cuts the four characters of ".exe": "ppmtoilbm.exe" is reported as "ppmtoilbm is not
  // installed".
  if (resolve_tool_program(cmd.program).empty()) return what + ": " + cmd.program.substr(0, cmd.program.size() - 4) + " is not installed";
  std::string said;
  try {
    for (const std::string& l : platform::read_text_file(cmd.stderr_file, platform::TextEncoding::Utf8).lines)
      if (!l.empty()) {
        said = l;
        break;
      }
  } catch (const std::exception&) {
    // No messages: the plain reason stands.
  }
  return said.empty() ? what : what + " (" + said + ")";
}

// convert <CODER>:page.png <CODER>:file, the coder of the output named by its extension or by
// `coder` when that differs.
bool magick_page(TPavPage& page, const std::string& file, const std::string& coder, std::string* why) {
  const ScopedFile png(make_temp_name() + ".png");
  save_page(page, png);
  ToolCommand cmd;
  if (coder.empty()) {
    if (!magick_command(png, file, {}, {}, cmd)) {
      *why = "ImageMagick has no coder for " + own_extension(file) + " files";
      return false;
    }
  } else {
    // The prefix makes ImageMagick use this coder whatever the extension of `file` is.
    cmd = ToolCommand("convert.exe", {magick_file_arg(png), coder + ":" + file});
  }
  const ScopedFile err(make_temp_name() + ".txt");
  // Set before the run, since tool_failure reads this file for the message afterwards.
  cmd.stderr_file = err.path();
  run_and_wait(cmd, kHidden);
  // The exit code is not consulted: a non-empty output file alone means success.
  if (written(file)) return true;
  remove_quiet(file);
  *why = tool_failure(cmd, "ImageMagick could not write the " + own_extension(file).substr(1) + " file");
  return false;
}

// IFF ILBM through netpbm: the page in 256 colours as a PPM, then ppmtoilbm with 8 planes.
bool ilbm_page(TPavPage& page, const std::string& file, std::string* why) {
  TPxBitmap& bmp = *page.bitmap;
  // Transparency is flattened on white before the colours are reduced, so the blended edge colours
  // count among the 256. The page's own bitmap is changed.
  if (bmp.GetHasAlphaChannel()) {
    bmp.SetPixelFormat(px24RGB);
    bmp.RemoveAlphaChannel(true, clWhite);
  }
  bmp.SetPixelFormat(px24RGB);
  TImageProc(&bmp).ConvertTo(256, pxThreshold);
  // Back to 24 bits for the PPM, still with at most 256 distinct colours, which is what 8 planes
  // can index (2^8).
  bmp.SetPixelFormat(px24RGB);
  const ScopedFile ppm(make_temp_name() + ".ppm");
  save_page(page, ppm);
  ToolCommand cmd("ppmtoilbm.exe", {"-maxplanes", "8", ppm.path()});
  cmd.to(file);
  const ScopedFile err(make_temp_name() + ".txt");
  cmd.stderr_file = err.path();
  const int rc = run_and_wait(cmd, kHidden);
  // Stricter than magick_page: a file left behind by a run with a non-zero exit code is discarded.
  if (rc == 0 && written(file)) return true;
  remove_quiet(file);
  *why = tool_failure(cmd, "ppmtoilbm could not write the IFF file");
  return false;
}

TResult i_magick(TPavConvert& c) {
  return write_page_files(c, [](TPavPage& page, const std::string& file, std::string* why) {
    return magick_page(page, file, {}, why);
  });
}

TResult save_more(TPavConvert& c) {
  // Drops the dot, so ".PIC" gives "pic". The min keeps substr in range when there is no
  // extension, as substr(1) on an empty string throws.
  const std::string ext = lower_ascii(own_extension(c.o_file).substr(std::min<std::size_t>(1, own_extension(c.o_file).size())));
  const formats::TLegacyWriteType* type = formats::legacy_write_type(ext);
  if (!type) return TResult::fail("." + ext + " files are not among the legacy types");
  // An empty coder text marks a type that is known but has no writer, unlike a null `type`, which
  // is an unknown extension.
  if (!*type->coder)
    return TResult::fail(std::string(type->name) + " (." + ext + ") files cannot be written on Linux: no Debian program writes them");
  const std::string coder = type->coder;
  return write_page_files(c, [&](TPavPage& page, const std::string& file, std::string* why) {
    // "ilbm" is compared as text, since `coder` is a std::string; any other value goes to
    // ImageMagick as its prefix.
    return coder == "ilbm" ? ilbm_page(page, file, why) : magick_page(page, file, coder, why);
  });
}

}  // namespace

void add_tool_format_writers(TWriterSet& set) {
  set.emplace("i_magick", i_magick);
  set.emplace("save_more", save_more);
}

}  // namespace pav
