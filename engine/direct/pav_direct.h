#pragma once
// TPavDirect: converts a source to the destination format without a raster stage, mostly
// through outside tools. The direct converters are not part of this build: Direct returns
// kDirectNotAvailable with error_text naming what is missing, never a success.
#include <mutex>
#include <string>

#include "engine/writers/pav_convert.h"

namespace pav {

class TMainSettings;

inline constexpr int kDirectNoRoute = 98;
inline constexpr int kDirectNotAvailable = 97;

class TPavDirect {
 public:
  TMainSettings* pSettings = nullptr;
  std::mutex* CS_pstoedit = nullptr;
  bool from_raster = false;
  bool rtf2tif = false;
  std::string path_source;

  // Inputs set per file.
  std::string original_filename, s_file, o_file, thumb_file;
  int ii = 0;

  // Extra outputs (one per page, layer or shape).
  TTempFiles TempFiles;
  std::string error_text;

  int Direct();
  // One page of a PDF into a new PDF; non-zero when it cannot.
  int pdf_page(const std::string& source, const std::string& output, int page);
};

}  // namespace pav
