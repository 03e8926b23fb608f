#include "engine/readers/web_readers.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

#include "engine/readers/adobe_read.h"
#include "engine/readers/mime_parts.h"
#include "engine/readers/pav_read.h"
#include "engine/readers/reader_output.h"
#include "engine/readers/swf_pictures.h"
#include "engine/readers/tool_readers.h"
#include "engine/services/failure_reason.h"
#include "engine/services/file_utils.h"
#include "engine/services/raster_tools.h"
#include "engine/services/svg_render.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "formats/format_catalog.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/format_ids.h"
#include "imagecore/io/image_io.h"
#include "settings/main_settings.h"
#include "settings/option_table.h"

namespace pav {

namespace {

constexpr const char* kNoFlashPlayer =
    "Flash frames cannot be drawn here (no Flash player is packaged for Debian); only the pictures a Flash file holds "
    "are read";
// Web pages inside web pages are read this deep and no deeper.
constexpr int kMaxPageNesting = 2;
// Pages one web page may give.
constexpr int kMaxWebPages = 10000;
// Pictures the hub reads as they are; other parts go through a nested Read.
// More pictures than this in one page: every page LZW, JPEG-born pages JPEG at quality 80.
constexpr int kManyPictures = 30;

// Every page of the document as a TIFF page; damaged pages are skipped, colour pages JPEG-coded
// at the job's JPEG quality.
int djvu_read(TPavRead& r, int) {
  const ScopedFile out(make_temp_name() + ".tif");
  const int quality = std::clamp(options::jpeg_quality(*r.pSettings), 1, 100);
  ToolCommand cmd("djvu_read.exe", {"-skip", "-format=tiff", "-quality=" + std::to_string(quality)});
  // A name that starts like an option is still the document.
  cmd.arg(!r.s_file.empty() && r.s_file[0] == '-' ? "./" + r.s_file : r.s_file).arg(out.path());
  return run_and_take(r, cmd, out.path(), "ddjvu (djvulibre-bin)");
}

// The pictures of a Flash file as pages, JPEG-born ones first, each flattened onto white. Frames
// are never drawn: without extraction the call fails with the reason, and the chain asks again
// for the pictures.
int swf_read(TPavRead& r, int extract) {
  if (!extract) {
    r.error_text = kNoFlashPlayer;
    return kReadFailed;
  }
  std::vector<std::uint8_t> bytes;
  if (!read_source_bytes(r.s_file, bytes, r.error_text)) return kReadFailed;
  TSwfPictures swf;
  if (!read_swf_pictures(bytes, swf, r.error_text)) return kReadFailed;
  bytes.clear();
  std::string damaged;
  {
    TPageSink sink(r);
    for (TSwfPicture& pic : swf.pictures) {
      TPxBitmap page;
      TImageIO io(&page);
      try {
        if (!pic.encoded.empty()) {
          const std::uint8_t* d = pic.encoded.data();
          const int format = d[0] == 0x89 ? iofPNG : d[0] == 'G' ? iofGIF : iofJPEG;
          io.LoadFromBuffer(d, std::int64_t(pic.encoded.size()), format);
          if (io.Aborting() || page.IsEmpty()) {
            if (damaged.empty()) damaged = io.ErrorText().empty() ? "a picture could not be decoded" : io.ErrorText();
            continue;
          }
          if (page.GetHasAlphaChannel()) page.RemoveAlphaChannel(true, clWhite);
          if (!pic.packed_alpha.empty()) {
            page.SetPixelFormat(px24RGB);
            std::vector<std::uint8_t*> rows(std::size_t(page.GetHeight()));
            for (int y = 0; y < page.GetHeight(); ++y) rows[y] = page.Scanline(y);
            // A damaged plane leaves the picture opaque.
            blend_swf_alpha(pic.packed_alpha, page.GetWidth(), page.GetHeight(), rows);
          }
        } else {
          if (!page.Allocate(pic.width, pic.height, px24RGB)) continue;
          for (int y = 0; y < pic.height; ++y) {
            TRGB* o = page.GetPPixels_px24RGB(0, y);
            const std::uint8_t* q = pic.rgb.data() + std::size_t(y) * pic.width * 3;
            for (int x = 0; x < pic.width; ++x, q += 3) o[x] = TRGB{q[2], q[1], q[0]};
          }
          std::vector<std::uint8_t>().swap(pic.rgb);
        }
        if (!sink.add(page, nullptr)) return kReadFailed;
      } catch (...) {
        if (damaged.empty()) damaged = current_failure_reason();
      }
    }
  }
  if (has_pages(r)) return 0;
  r.error_text = !damaged.empty() ? damaged
                 : swf.skipped  ? swf.skipped_reason
                                : "the Flash file holds no pictures (its frames cannot be drawn here)";
  return kReadFailed;
}

// The last attempt of the chain: compressed files are unpacked by the picture reader itself, so
// only the reason of the attempts before is left to give.
int png_swf_extract_from_zip(TPavRead& r, int) {
  if (r.error_text.empty()) r.error_text = kNoFlashPlayer;
  return kReadFailed;
}

// The zoom as a factor of two decimals, as the renderer's zoom text has it (150 -> 1.50).
double zoom_factor(int vector_zoom) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", vector_zoom / 100.0);
  return std::strtod(text, nullptr);
}

int svg_read(TPavRead& r, int) {
  const double zoom = zoom_factor(r.pSettings->vector_zoom);
  if (zoom <= 0) {
    r.error_text = "the vector zoom is not above 0";
    return kReadFailed;
  }
  const ScopedFile png(make_temp_name() + ".png");
  const std::string why = render_svg_to_png(r.s_file, png, 96, zoom, kToolTimeLimitMs / 1000);
  if (!why.empty()) {
    r.error_text = "the SVG cannot be drawn: " + why;
    return kReadFailed;
  }
  TPageSink sink(r);
  load_page(
      r, sink, [&](TImageIO& io) { io.LoadFromFile(png.path()); }, "the drawn SVG could not be read",
      [](TPxIOParams& p) { p.TIFF_Compression = ioTIFF_UNCOMPRESSED; });
  return intermediate_result(r, "the drawn SVG could not be written");
}

// The pictures of a web page saved as one file, as pages in document order.
int web_page_pictures(TPavRead& r) {
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!read_source_bytes(r.s_file, bytes, why)) {
    r.error_text = why;
    return kReadFailed;
  }
  TMimeDocument doc = read_mime_parts(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  bytes.clear();
  bytes.shrink_to_fit();
  const ScopedFolder folder(make_temp_name());
  if (!folder.made()) {
    r.error_text = "no temporary folder for the page's pictures";
    return kReadFailed;
  }
  std::vector<std::string> files;
  for (std::size_t i = 0; i < doc.parts.size(); ++i) {
    TMimePart& part = doc.parts[i];
    const std::string ext = part_extension(part);
    if (ext.empty() || part.data.empty()) continue;
    std::string stem = part.name.substr(0, part.name.size() - own_extension(part.name).size());
    const std::string file = folder / (zero_pad(long(i + 1), 5) + (stem.empty() ? "" : "_" + stem) + ext);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(part.data.data(), std::streamsize(part.data.size()));
    std::string().swap(part.data);
    if (out) files.push_back(file);
  }
  if (doc.parts_left_out)
    r.notes.push_back("the web page holds more parts than are read; the first " + std::to_string(doc.parts.size()) +
                      " were taken");
  if (files.empty()) {
    r.error_text = doc.multipart ? "the web page holds no pictures" : "the web page could not be printed and holds no pictures";
    return kReadFailed;
  }
  const bool many = int(files.size()) > kManyPictures;
  TPageSink sink(r);
  for (const std::string& file : files) {
    std::string page_file = file;
    ScopedFile converted(formats::is_plain_picture(extension_key(file)) ? std::string() : make_temp_name() + ".tif");
    if (!converted.path().empty()) {
      TPavRead nested;
      nested.pSettings = r.pSettings;
      nested.CS_pstoedit = r.CS_pstoedit;
      nested.readers = r.readers;
      nested.direct_pdf = r.direct_pdf;
      nested.read_depth = r.read_depth + 1;
      nested.s_file = file;
      nested.o_file = converted.path();
      // A part its reader decodes itself hands its pages over in memory.
      TPavPageList got(r.pages ? r.pages->budget() : 0);
      nested.pages = r.pages ? &got : nullptr;
      nested.colour_managed = r.colour_managed;
      try {
        if (!nested.Read().ok()) continue;
      } catch (...) {
        continue;
      }
      if (!got.empty()) {
        for (int i = 0; i < got.size() && sink.count() < kMaxWebPages; ++i)
          add_nested_page(r, sink, got, i, "a picture of the web page");
        remove_quiet(file);
        continue;
      }
      page_file = converted.path();
    }
    const std::string key = extension_key(page_file);
    const bool jpeg = key_in_list(key, ";jpg;jpeg;");
    int count = 1;
    try {
      TImageIO probe;
      probe.ParamsFromFile(page_file);
      if (key_in_list(key, ";tif;tiff;")) count = probe.Params().TIFF_ImageCount();
      else if (key == ";gif;") count = probe.Params().GIF_ImageCount();
    } catch (...) {
      continue;
    }
    count = std::clamp(count, 1, kMaxWebPages);
    for (int i = 0; i < count && sink.count() < kMaxWebPages; ++i) {
      const std::string saved = r.error_text;
      load_page(
          r, sink,
          [&](TImageIO& io) {
            io.Params().SetImageIndex(i);
            io.LoadFromFileAuto(page_file);
          },
          "the picture could not be read",
          [&](TPxIOParams& p) {
            p.SetImageIndex(0);
            // Coded smaller only where many pictures go to one intermediate file.
            if (many && !sink.in_list()) {
              p.TIFF_Compression = jpeg ? ioTIFF_JPEG : ioTIFF_LZW;
              if (jpeg) p.TIFF_JPEGQuality = 80;
            }
          });
      r.error_text = saved;  // one picture that does not read leaves the others
    }
    remove_quiet(file);
  }
  return intermediate_result(r, "none of the web page's pictures could be read");
}

// The direct converter's PDF of the source rendered into o_file, without extracting pictures and
// with `tune` applied to the job's rendering values for this call only. False with the
// converter's reason in `why` when no page came out.
bool render_direct_pdf(TPavRead& r, const std::function<void(TAdobeRender&)>& tune, std::string& why) {
  if (!r.direct_pdf) {
    why = "no direct converter for this source here";
    return false;
  }
  const ScopedFile pdf(make_temp_name() + ".pdf");
  TPavRead::TDirectPdf call;
  call.source = r.s_file;
  call.pdf = pdf.path();
  call.path_source = r.path_source;
  const std::string source = r.s_file;
  try {
    why = r.direct_pdf(call).reason;
    if (get_file_size(pdf.path()) > 0) {
      TAdobeRender v = adobe_render_values(*r.pSettings);
      v.extract_images = false;
      tune(v);
      r.s_file = pdf.path();
      adobe_read(r, r.pSettings->vector_zoom, v);
    }
  } catch (...) {
    why = current_failure_reason();
  }
  r.s_file = source;
  return has_pages(r);
}

// An office document as the office program prints it to PDF, rendered at 300 dpi.
int ms_read(TPavRead& r, int) {
  std::string why;
  if (render_direct_pdf(r, [](TAdobeRender& v) { v.resolution = 300; }, why)) return 0;
  remove_quiet(r.o_file);
  r.error_text = why.empty() ? "the document could not be printed to PDF" : why;
  return kReadFailed;
}

int html_read(TPavRead& r, int) {
  if (r.read_depth > kMaxPageNesting) {
    r.error_text = "web pages nested deeper than " + std::to_string(kMaxPageNesting) + " are not read";
    return kReadFailed;
  }
  std::string why;
  if (render_direct_pdf(r, [](TAdobeRender& v) { v.color_res = 24; }, why)) return 0;
  r.error_text.clear();
  const int rc = web_page_pictures(r);
  if (rc != 0 && !why.empty()) r.error_text = why + "; " + r.error_text;
  return rc;
}

}  // namespace

void add_web_readers(TReaderSet& set) {
  set.emplace("djvu_read", djvu_read);
  set.emplace("html_read", html_read);
  set.emplace("svg_read", svg_read);
  set.emplace("ms_read", ms_read);
  set.emplace("swf_read", swf_read);
  set.emplace("png_swf_extract_from_zip", png_swf_extract_from_zip);
}

}  // namespace pav
