// The writer of the common raster formats: every page of the intermediate file through the image
// hub, with the job's format options, colour depth, resolution, metadata and multi-page rules.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "engine/services/file_utils.h"
#include "engine/services/hub_formats.h"
#include "engine/services/output_place.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "engine/writers/page_metadata.h"
#include "engine/writers/pav_convert.h"
#include "engine/writers/raster_converter.h"
#include "engine/writers/writer_options.h"
#include "engine/services/page_list.h"
#include "imagecore/codecs/gif/gif.h"
#include "imagecore/codecs/pcx/pcx.h"
#include "imagecore/codecs/tiff/tiff.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"
#include "imagecore/proc/image_proc.h"
#include "settings/main_settings.h"
#include "settings/option_table.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

// Replaces `target` by `from`, which is gone afterwards whether or not it worked.
bool move_over(const std::string& from, const std::string& target) {
  const bool ok = !place_file(from, target, false);
  remove_quiet(from);
  return ok;
}

// The JFIF density-units byte (offset 13) of a JPEG with a JFIF header; -1 when there is none.
int jfif_units(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  unsigned char h[14] = {};
  if (!f.read(reinterpret_cast<char*>(h), sizeof h)) return -1;
  if (h[0] != 0xFF || h[1] != 0xD8 || h[2] != 0xFF || h[3] != 0xE0 || std::string(reinterpret_cast<char*>(h + 6), 4) != "JFIF")
    return -1;
  return h[13];
}
void clear_jfif_units(const std::string& path) {
  if (jfif_units(path) < 0) return;
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(13);
  f.put(0);
}

// Formats whose header records the written page's size, density and depth exactly as its
// parameters give them. The others store no density or their own depth (GIF, TGA, JPEG, PNM,
// icons): their file info comes from their header.
bool header_states_page(int format) {
  return format == iofPNG || format == iofTIFF || format == iofPCX || format == iofBMP;
}

// What a page as written tells of its file, as the file's own header would.
TPavHeader facts_of(TPxBitmap& bmp, const TPxIOParams& p, int format) {
  TPavHeader h;
  h.file_type = format;
  h.width = bmp.GetWidth();
  h.height = bmp.GetHeight();
  h.dpi_x = p.DpiX();
  h.bits_per_sample = p.BitsPerSample;
  h.samples_per_pixel = p.SamplesPerPixel;
  return h;
}

void hub_check(TImageIO& io, const char* what) {
  if (io.Aborting())
    throw std::runtime_error(io.ErrorText().empty() ? std::string(what) + " failed" : io.ErrorText());
}

// The portable map its extension names, whatever depth the source left in the record: a PPM is
// colour, a PGM grey, a PBM black and white.
void portable_map_depth(TPxIOParams& p, const std::string& key) {
  if (key == ";ppm;") p.BitsPerSample = 8, p.SamplesPerPixel = 3;
  else if (key == ";pgm;") p.BitsPerSample = 8, p.SamplesPerPixel = 1;
  else if (key == ";pbm;") p.BitsPerSample = 1, p.SamplesPerPixel = 1;
}

}  // namespace

TResult TPavConvert::simple_write() {
  TMainSettings& s = *pSettings;
  // The format the registry names for the destination's extension decides every rule below.
  const int format = hub_format_of_ext(s.dest_ext);
  const bool is_jpeg = format == iofJPEG;
  const bool is_tiff = format == iofTIFF;
  const bool is_gif = format == iofGIF;
  const bool is_dcx = format == iofDCX;

  // A 16-bit camera-raw TIFF goes out as it was read.
  if (is_tiff && read_16_bit) {
    const std::error_code ec = place_file(source_file(), o_file, true);
    if (exists_file(o_file)) return {};
    return TResult::fail(ec ? placement_reason(ec) : std::string());
  }

  // The pages come from the worker's list, else from s_file (one load per page, upright, with
  // this job's colour management).
  TPavPageList own(0);
  TPavPageList* list = &pages_to_write(own);
  int count = std::max(1, list->size());
  if (s.pages_limit > 0 && s.pages_limit < count) count = s.pages_limit;

  TImageIO io;
  // A multi-page TIFF or DCX stays open while its pages are appended; it is a working file, so a
  // page that fails leaves nothing the save step would take.
  std::unique_ptr<TPxWideFileStream> multi;
  int gif_frames = -1;
  TPavPage page;

  // Every page its own file with option 3, and also where a single-image format would otherwise
  // keep only the last page of a multi-page source.
  const bool multi_format = is_tiff || is_gif || is_dcx;
  const bool per_page = s.multipage_option == 3 || (s.multipage_option == 1 && count > 1 && !multi_format);
  if (per_page && TempFiles.empty()) TempFiles.push_back({o_file, 0, {}});
  if (per_page && count > 1) result_pages = count;

  // The first page of each output file gives its facts for the log and, to whoever asked, the
  // page itself as it went into the file.
  auto first_page_written = [&](TPxBitmap& bmp, const TPxIOParams& p) {
    if (header_states_page(format)) written[o_file] = facts_of(bmp, p, format);
    if (on_first_page) on_first_page(o_file, bmp, p);
  };
  int largest = -1;
  // Pages of a multi-page file that were there before this source (a combined file), and the
  // pages this source added: a page that fails takes this source's pages out again, so the
  // file never holds part of a source.
  int existing = -1, added = 0;
  try {
    for (int i = 1; i <= count; ++i) {
      page = list->take(i - 1);
      TPxBitmap& bmp = *page.bitmap;
      io.SetAttachedPxBitmap(&bmp);
      io.AssignParams(*page.params);
      TImageProc proc(&bmp);
      TPxIOParams& p = io.Params();
      p.BMP_HandleTransparency = true;

      if (s.use_defined_dpi) {
        p.SetDpiX(s.output_dpi_x);
        p.SetDpiY(s.output_dpi_y);
      }
      // Alpha.
      if (!s.copy_alpha) bmp.RemoveAlphaChannel(false);
      if (bmp.GetHasAlphaChannel() && !format_keeps_alpha(format)) {
        bmp.SetPixelFormat(px24RGB);
        bmp.RemoveAlphaChannel(true, clWhite);
      }
      apply_job_metadata(p, s, format == iofPNG);

      // Colour depth: optimum, then defined, then original; each later rule wins.
      if (s.use_optimum_colors) {
        const int n = proc.CalcImageNumColors();
        if (n > largest) {
          p.SamplesPerPixel = n <= 256 ? 1 : 3;
          p.BitsPerSample = n < 3 ? 1 : n < 5 ? 2 : n < 9 ? 3 : n < 17 ? 4 : n < 33 ? 5 : n < 65 ? 6 : n < 129 ? 7 : 8;
          largest = n;
        }
      }
      if (s.use_defined_colors) {
        p.BitsPerSample = s.bits_per_sample;
        p.SamplesPerPixel = s.samples_per_pixel;
      }
      if (s.use_original_colors) {
        p.BitsPerSample = original_bs;
        p.SamplesPerPixel = original_sp;
      }
      p.BitsPerSample = std::clamp(p.BitsPerSample, 1, 8);
      p.SamplesPerPixel = std::clamp(p.SamplesPerPixel, 1, 4);

      if (format == iofPXM) portable_map_depth(p, extension_key(o_file));

      // Per-format options. Low JPEG qualities are re-encoded after the save when the
      // re-encoder is there; the codec writes the best first. Without it our own encoder writes
      // the asked quality itself.
      set_encoding_options(format, s, p);
      if (is_jpeg && s.jpg_color_space == 0 && options::jpeg_quality(s) < 80 && jpeg_reencoder_available()) p.JPEG_Quality = 100;
      prepare_page_for(format, s, bmp, p, s.dest_png_psd_webp);
      if (s.dest_png_psd_webp) p.TIFF_Compression = ioTIFF_UNCOMPRESSED;

      // Save the page.
      if (per_page) {
        if (lower_ascii(s.dest_ext) == "swf") {
          throw std::runtime_error("no SWF writer in this build");
        } else {
          if (key_in_list(extension_key(o_file), ";ppm;pgm;")) bmp.SetPixelFormat(px24RGB);
          io.SaveToFile(o_file);
          hub_check(io, "writing the page");
          first_page_written(bmp, p);
        }
        if (i < count) {
          o_file = make_temp_name() + "." + s.dest_ext;
          TempFiles.push_back({o_file, i, {}});
        }
      } else if (is_tiff || is_dcx) {
        // One stream for every page: the first makes the file (unless a combined file is already
        // there), each further one is appended past the last.
        if (!multi) {
          const bool fresh = i == 1 && !exists_file(o_file);
          if (fresh) {
            io.SaveToFile(o_file);
            hub_check(io, "writing the page");
            first_page_written(bmp, p);
            added = 1;
            if (count > 1) multi = std::make_unique<TPxWideFileStream>(o_file, fmOpenReadWrite);
            continue;
          }
          multi = std::make_unique<TPxWideFileStream>(o_file, fmOpenReadWrite);
          existing = is_tiff ? TIFFImageCount(*multi) : DCXImageCount(*multi);
        }
        if (is_tiff) {
          p.SetImageIndex(std::numeric_limits<int>::max());
          io.InsertToStreamTIFF(*multi);
        } else {
          p.SetDCX_ImageIndex(std::max(existing, 0) + added);  // after the pages already there
          io.InsertToStreamDCX(*multi);
        }
        hub_check(io, "adding the page");
        ++added;
      } else if (is_gif && (i > 1 || exists_file(o_file))) {
        if (gif_frames < 0) existing = gif_frames = TImageIO().GIFImageCountOfFile(o_file);
        p.SetImageIndex(gif_frames);
        io.InsertToFileGIF(o_file);
        hub_check(io, "adding the page");
        ++gif_frames;
        ++added;
      } else {
        // A single-image format keeps the last page saved to it.
        io.SaveToFile(o_file);
        hub_check(io, "writing the page");
        if (is_gif) gif_frames = added = 1;
        if (i == 1) first_page_written(bmp, p);
        else if (header_states_page(format)) written[o_file] = facts_of(bmp, p, format);
      }
    }
    // A looping animation once every frame is in (each frame already has the job's delay). A
    // loop block that could not be written fails the file like a page that could not be.
    if (is_gif && s.gif_loop && (count > 1 || last_file) && exists_file(o_file) &&
        !GIFUpdateHeaderAndLoop(o_file, 0, 0, 0))
      throw std::runtime_error("the GIF loop block could not be written");
  } catch (...) {
    multi.reset();
    if (multi_format) {
      if (existing < 0) {
        remove_quiet(o_file);
      } else if (added > 0) {
        if (is_dcx) {
          try {
            TPxWideFileStream f(o_file, fmOpenReadWrite);
            DCXTruncatePages(f, existing);
          } catch (...) {
            // The combined file could not be opened again: the failure below still stands.
          }
        } else if (is_tiff) {
          std::vector<int> drop;
          for (int k = 0; k < added; ++k) drop.push_back(existing + k);
          // The copy that replaces the file needs room beside it, which a full disk does not
          // have: there the kept pages are rewritten in place, the file only shrinking.
          if (TIFFDeletePagesFile(o_file, drop) == 0) {
            try {
              TPxWideFileStream f(o_file, fmOpenReadWrite);
              TIFFDeletePages(f, drop);
            } catch (...) {
              // The combined file could not be opened again: the failure below still stands.
            }
          }
        } else {
          for (int k = 0; k < added; ++k) GIFCountOrDeleteImage(o_file, existing, true);
        }
      }
    }
    throw;
  }
  const int last_dpi_x = io.Params().DpiX(), last_dpi_y = io.Params().DpiY();
  multi.reset();
  io.SetAttachedPxBitmap(nullptr);
  for (auto& note : io.TakeWriteNotes()) notes.push_back(std::move(note));
  if (!per_page && count > 1) result_pages = count;

  if (!exists_file(o_file)) return TResult::fail("");

  if (is_jpeg) {
    if (TempFiles.empty()) return jpeg_finish(o_file, last_dpi_x, last_dpi_y);
    for (const TTempFile& t : TempFiles) {
      o_file = t.name;
      if (TResult r = jpeg_finish(t.name, last_dpi_x, last_dpi_y); !r.ok()) return r;
    }
  }

  return exists_file(o_file) ? TResult{} : TResult::fail("");
}

// The low-quality JPEG re-encoder (cjpegli); looked up once per process.
bool jpeg_reencoder_available() {
  static const bool there = !resolve_tool_program("cjpegli.exe").empty();
  return there;
}

TResult TPavConvert::jpeg_finish(const std::string& name, int last_dpi_x, int last_dpi_y) {
  const TMainSettings& s = *pSettings;
  // An unset density in the source stays unset.
  const int source_units = source_jfif_units >= -1 ? source_jfif_units : jfif_units(file_name);
  if (last_dpi_x == 1 && last_dpi_y == 1 && source_units == 0) {
    clear_jfif_units(name);
    if (auto f = written.find(name); f != written.end()) f->second.density_unset = true;
  }
  // Other colour spaces start with other markers than JFIF: their file tells its own facts.
  if (s.jpg_color_space != 0) written.erase(name);
  if (!(s.jpg_color_space == 0 && options::jpeg_quality(s) < 80)) return {};
  // Without the re-encoder the codec already wrote the asked quality.
  if (!jpeg_reencoder_available()) return {};

  // The codec wrote quality 100; the asked quality comes from the re-encoder.
  auto fail = [&](const std::string& why) {
    remove_quiet(name);
    return TResult::fail(why);
  };
  const std::string t = make_temp_name() + ".jpg";
  ToolCommand enc("cjpegli.exe", {name, t, "-q", std::to_string(options::jpeg_quality(s)), "-p", s.jpg_progressive ? "2" : "0"});
  run_and_wait(enc, kHidden);
  if (!exists_file(t) || fs::file_size(t) == 0) {
    remove_quiet(t);
    return fail("the JPEG re-encoder failed at quality " + std::to_string(options::jpeg_quality(s)));
  }
  // The tags go over by exiftool; only its exit code says whether they did. A leftover
  // temporary file of a failed run is thrown away, never taken as the result.
  const ExiftoolSource source(name);
  ToolCommand tags("exiftool.exe", {"-TagsFromFile", source.arg(), "-all:all", fs::absolute(t).string(), "-overwrite_original"});
  if (source.folder().empty()) run_and_wait(tags, kHidden);
  else exec_cmd_in_dir(tags, source.folder());
  const std::string leftover = t + "_exiftool_tmp";
  remove_quiet(leftover);
  if (!move_over(t, name)) return fail("the re-encoded JPEG could not replace the output");
  written.erase(name);
  return {};
}

}  // namespace pav
