#include "engine/writers/pav_convert.h"

#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/services/page_list.h"
#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "engine/writers/raster_converter.h"
#include "platform/paths.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

bool in_list(const char* list, const std::string& key) { return std::string(list).find(key) != std::string::npos; }

}  // namespace

const TWriterSet& writer_set() {
  // One line per writer unit of this build: {"webp_write", webp_write}, ...
  static const TWriterSet set = {};
  return set;
}

std::string destination_key(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const std::size_t dot = name.find_last_of('.');
  std::string e = dot == std::string::npos ? std::string() : lower_ascii(name.substr(dot));
  if (e.size() >= 2) e.erase(0, 1);
  return ";" + e + ";";
}

std::string dispatch_writer(const std::string& key, const TMainSettings& s) {
  // First list that holds the key decides; later lists are never consulted.
  if (in_list(";webp;webpll;", key)) return "webp_write";
  if (key == ";pdf;" && s.create_searchable_pdf) return "to_pdf_with_ocr";
  if (in_list(";jpeg;jpg;bmp;gif;jp2;pcx;png;tga;tif;tiff;ico;psd;ppm;pgm;", key)) return "common_raster";
  if (in_list(";pcl;", key)) return "pcl_write";
  if (in_list(";ai;pdf;eps;ps;epi;", key)) return key == ";pdf;" || key == ";ai;" ? "adobe_write" : "postscript_route";
  if (in_list(";cin;dcx;dis;hru;mtv;db;prc;rad;pic;rla;qrt;sgi;wrl;iff;", key)) return "save_more";
  if (in_list(";swf;", key)) return "simple_write";
  if (in_list(";jxr;", key)) return "jxr_write";
  if (in_list(";svg;", key)) return s.svg_raster ? "svg_raster_write" : "svg_vector_write";
  if (in_list(";wpg;", key)) return "wpg_write";
  if (in_list(";stl;stp;x3d;", key)) return "stl_write";
  if (in_list(";wmf;emf;wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;gbr;pct;mif;plt;pcl;svg;", key)) {
    if (key == ";gbr;") return s.gbr_type == 1 ? "gimp_gbr_write" : "vec_write_new";
    if (key == ";wmf;" || key == ";emf;") return "vec_write_old";
    return "vec_write_new";
  }
  if (in_list(";bpg;", key)) return "bpg_write";
  if (in_list(";flif;", key)) return "flif_write";
  if (in_list(";dds;", key)) return "i_magick";
  if (in_list(";fits;fax;xbm;xpm;", key)) return "i_magick";
  if (in_list(";cal;cg4;", key)) return "cal_write";
  if (in_list(";avif;", key)) return "avif_write";
  if (in_list(";jxl;", key)) return "jxl_write";
  return {};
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

int TPavConvert::common_raster(const std::string& key) {
  const TMainSettings& s = *pSettings;
  if (lower_ascii(s.orig_dest_ext) == "webp" || key == ";psd;" || key == ";jp2;") source_file();
  if (lower_ascii(s.orig_dest_ext) == "webp" || key == ";psd;") {
    std::vector<std::string> before;
    if (key == ";psd;") before = {"-compress", "rle"};
    if (s.multipage_option != 2) {
      if (run_magick(s_file, o_file, before)) return 0;
      return simple_write();
    }
    const std::string t = make_temp_name() + ".tif";
    if (!run_magick(s_file, t, before)) {
      error_text = "the raster converter produced nothing";
      return kConvertNotProduced;
    }
    // The converter's file is what gets written, not the worker's pages.
    const std::string keep = s_file;
    TPavPageList* keep_pages = pages;
    s_file = t;
    pages = nullptr;
    int r = kConvertFailed;
    try {
      r = simple_write();
    } catch (...) {
      std::error_code ec;
      fs::remove(t, ec);
      s_file = keep;
      pages = keep_pages;
      throw;
    }
    std::error_code ec;
    fs::remove(t, ec);
    s_file = keep;
    pages = keep_pages;
    return r;
  }
  if (key == ";jp2;") {
    run_and_wait(vips_jp2k_command(s_file, o_file, s.j2000_rate), kHidden);
    if (exists_file(o_file) && fs::file_size(o_file) > 0) return 0;
    return simple_write();
  }
  return simple_write();
}

int TPavConvert::Convert() {
  int result = kConvertNotProduced;
  result_pages = -1;
  to_eps = false;
  error_text.clear();
  apppath = platform::program_dir().string() + "/";
  const TMainSettings& s = *pSettings;
  const std::string key = destination_key(o_file);

  TempFiles.clear();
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
    } else if (writer == "common_raster") {
      result = common_raster(key);
    } else if (writer == "simple_write") {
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
