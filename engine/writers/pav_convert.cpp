#include "engine/writers/pav_convert.h"

#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/services/page_list.h"
#include "engine/writers/library_writers.h"
#include "engine/writers/own_format_writers.h"
#include "engine/writers/relief_writers.h"
#include "engine/writers/svg_writers.h"
#include "engine/writers/tool_format_writers.h"
#include "engine/writers/vector_writers.h"
#include "engine/writers/pdf_writers.h"
#include "imagecore/io/format_ids.h"
#include "engine/services/file_utils.h"
#include "engine/services/hub_formats.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "platform/paths.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

const TWriterSet& writer_set() {
  // One line per writer unit of this build.
  static const TWriterSet set = [] {
    TWriterSet s;
    add_library_writers(s);
    add_own_format_writers(s);
    add_pdf_writers(s);
    add_unavailable_writers(s);
    add_svg_writers(s);
    add_vector_writers(s);
    add_relief_writers(s);
    add_tool_format_writers(s);
    return s;
  }();
  return set;
}

std::string dispatch_writer(const std::string& key, const TMainSettings& s) {
  // First list that holds the key decides; later lists are never consulted.
  if (key_in_list(key, ";webp;webpll;")) return "webp_write";
  if (key == ";pdf;" && s.create_searchable_pdf) return "to_pdf_with_ocr";
  // A raster format the image hub writes has that one route, whatever else could write it.
  if (const int id = hub_format_of_ext(key.substr(1, key.size() - 2)); hub_writes_raster(id)) return "common_raster";
  if (key_in_list(key, ";pcl;")) return "pcl_write";
  if (key_in_list(key, ";ai;pdf;eps;ps;epi;")) return key == ";pdf;" || key == ";ai;" ? "adobe_write" : "postscript_route";
  if (key_in_list(key, ";cin;dcx;dis;hru;mtv;db;prc;rad;pic;rla;qrt;sgi;wrl;iff;")) return "save_more";
  if (key_in_list(key, ";swf;")) return "simple_write";
  if (key_in_list(key, ";jxr;")) return "jxr_write";
  if (key_in_list(key, ";svg;")) return s.svg_raster ? "svg_raster_write" : "svg_vector_write";
  if (key_in_list(key, ";wpg;")) return "wpg_write";
  if (key_in_list(key, ";stl;stp;x3d;")) return "stl_write";
  if (key_in_list(key, ";wmf;emf;wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;gbr;pct;mif;plt;pcl;svg;")) {
    if (key == ";gbr;") return s.gbr_type == 1 ? "gimp_gbr_write" : "vec_write_new";
    if (key == ";wmf;" || key == ";emf;") return "vec_write_old";
    return "vec_write_new";
  }
  if (key_in_list(key, ";bpg;")) return "bpg_write";
  if (key_in_list(key, ";flif;")) return "flif_write";
  if (key_in_list(key, ";dds;")) return "i_magick";
  if (key_in_list(key, ";fits;fax;xbm;xpm;")) return "i_magick";
  if (key_in_list(key, ";cal;cg4;")) return "cal_write";
  if (key_in_list(key, ";avif;")) return "avif_write";
  if (key_in_list(key, ";jxl;")) return "jxl_write";
  return {};
}

TPavPageList& TPavConvert::pages_to_write(TPavPageList& own) {
  if (pages) return *pages;
  const TPavHeader h = read_header(s_file);
  own.open_file(s_file, h.file_type == iofTIFF || h.file_type == iofGIF ? h.pages : 1,
                TPavLoadOptions{true, true, pSettings->icc_option == 1});
  return own;
}

const std::string& TPavConvert::source_file() {
  if (s_file.empty() && pages) s_file = pages->as_file();
  return s_file;
}

int TPavConvert::run_named(const std::string& writer) {
  const TWriterSet& set = writers ? *writers : writer_set();
  if (auto it = set.find(writer); it != set.end()) return it->second(*this);
  error_text = "no writer for " + fs::path(o_file).extension().string() + " files in this build (" + writer + ")";
  return kConvertNoWriter;
}

int TPavConvert::Convert() {
  int result = kConvertNotProduced;
  result_pages = -1;
  to_eps = false;
  error_text.clear();
  apppath = platform::program_dir().string() + "/";
  const TMainSettings& s = *pSettings;
  const std::string key = extension_key(o_file);

  TempFiles.clear();
  written.clear();
  switch (s.multipage_option) {
    case 1:
    case 3: TempFiles.push_back({o_file, 0, {}}); break;
    case 2:
    case 4:
      o_file = s.temp_multi_file;
      TempFiles.push_back({o_file, 0, {}});
      break;
    default: break;
  }

  // An empty output is never left behind, whatever the writer said or raised.
  auto drop_empty = [&] {
    std::error_code ec;
    if (exists_file(o_file) && fs::file_size(o_file, ec) == 0 && !ec) {
      fs::remove(o_file, ec);
      return true;
    }
    return false;
  };
  const std::string writer = dispatch_writer(key, s);
  try {
    if (writer.empty()) {
      error_text = "no writer for " + fs::path(o_file).extension().string() + " files";
      result = kConvertNoWriter;
    } else if (writer == "common_raster" || writer == "simple_write") {
      result = simple_write();
    } else {
      source_file();
      // "postscript_route": EPS, PS and EPI through a PDF of the PDF writer and the direct
      // converter; it joins with them.
      result = run_named(writer);
    }
  } catch (...) {
    drop_empty();
    throw;
  }
  if (drop_empty()) {
    error_text = "the writer left an empty file";
    result = kConvertFailed;
  }
  return result;
}

}  // namespace pav
