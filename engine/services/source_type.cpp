/*
 * Works out what a source really is and produces the file the readers open. The type comes from an
 * ordered chain of tests on the first 256 bytes and the own extension, where the first match wins.
 * Preparation compares that type with the extension, copies the source to a temporary name when
 * needed, and then lets PDF extraction, VIC links and the converters replace the working file in
 * turn. The check for a writable file comes last, so it covers whichever file is handed on.
 */
#include "engine/services/source_type.h"
#include "engine/services/pdf_tools.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "engine/services/dc2_to_plt.h"
#include "engine/services/content_probes.h"
#include "engine/services/file_utils.h"
#include "engine/services/plotter_routines.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "formats/format_catalog.h"
#include "formats/format_sets.h"
#include "imagecore/io/detect.h"

namespace pav {

namespace {


// Replaces an existing target and reports failure as false, so each caller decides whether a
// failed copy matters.
bool copy_over(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

// The first 256 bytes, zero past the end of a shorter file.
struct Header {
  std::array<std::uint8_t, 256> b{};
  std::size_t n = 0;
  // Searches all 256 bytes, zero padding included; a test that depends on real length must check n
  // itself.
  bool at(TPxSignature sig) const { return PxHasSignature(b.data(), b.size(), sig); }
};

// The order of the tests is part of the result: moving one changes the type of files that match
// several.
std::string type_from_header(const std::string& f, const std::string& e, const Header& h) {
  const bool dicom_ext = !e.empty() && formats::main_extension(e) == "dcm";
  if (dicom_ext && file_holds_pdf(f)) return ".pdf";
  if (e == ".wrl") return ".x3d";
  if (e == ".dng") return ".dng";
  if (e == ".pat" && pat_is_cad_pattern(f)) return ".pat_cad";
  if (h.n >= 6) {
    // Under another extension a match returns e at once, so no later signature can rename the
    // file.
    if (h.at(PxSig::LDraw)) return e == ".dat" ? ".ldraw" : e;
    if (h.at(PxSig::Mesh)) return e == ".mesh" ? ".newmesh" : e;
    if (h.at(PxSig::Gzip)) return e == ".fpx" ? ".frep" : e;
    if (h.at(PxSig::JBIG2)) return ".jbig2";
    if (h.at(PxSig::XPML)) return ".sspl";
    if (h.at(PxSig::HPGL)) return ".plt";
  }
  // The package check takes the file by name and runs only when both head signatures match.
  if (h.n > 50 && h.at(PxSig::ZipEntry) && h.at(PxSig::OfficeOpenXML) && is_docx_package(f)) return ".docx";
  // The DICOM mark follows a 128-byte preamble and ends at byte 132.
  if (h.n > 132 && h.at(PxSig::DICOM)) return ".dcm";
  if (h.at(PxSig::FITS)) return ".fits";
  // A plotter name outranks every signature below: a PNG under such a name is still ".plt".
  if (!e.empty() && formats::is_plotter_name(e)) return ".plt";
  if (h.at(PxSig::WPG)) return ".wpg";
  if (h.at(PxSig::OLE) && e == ".php") return ".mix";
  if (e == ".mpo") return e;
  if (h.at(PxSig::AVIF)) return ".avif";
  if (h.at(PxSig::RIFF) && h.at(PxSig::WebP)) return ".webp";
  if (h.at(PxSig::PCLPlot) && e == ".000") return ".plt";
  if (h.at(PxSig::AFP) && e == ".out") return ".afp";
  if (h.at(PxSig::QuickTake) && e.empty()) return ".qtk";
  if (h.at(PxSig::PDF) && e != ".ai") return ".pdf";
  if (e == ".dat" && is_postscript_head(std::string_view(reinterpret_cast<const char*>(h.b.data()), h.n))) return ".ps";
  // ".ps" and ".ai" fall through and keep their names unless a later test matches; ".sc" becomes
  // ".ai" and the rest ".eps".
  if (h.at(PxSig::PostScriptAdobe)) {
    if (e == ".sc") return ".ai";
    if (e != ".ps" && e != ".ai") return ".eps";
  }
  if (h.at(PxSig::EXR)) return ".exr";
  if (h.at(PxSig::BMP)) return e == ".kqp" ? ".kqp" : ".bmp";
  if (h.at(PxSig::DWGVersion)) return ".dwg";
  if (h.at(PxSig::DICOMBare)) return ".dcm";
  if (h.at(PxSig::GIF8)) return ".gif";
  if ((h.at(PxSig::JPEGJFIF) || h.at(PxSig::JPEGTables) || h.at(PxSig::JPEGExif)) &&
      e != ".cmp" && e != ".pen")
    return ".jpg";
  if (h.at(PxSig::JP2)) return ".jp2";
  if (h.at(PxSig::PCXv2) || h.at(PxSig::PCXv3) || h.at(PxSig::PCXv5)) return ".pcx";
  if (h.at(PxSig::PGMBinary)) return ".pgm";
  if (h.at(PxSig::PNGStart)) return ".png";
  if (h.at(PxSig::PSD) && e != ".psb" && e != ".pdd") return ".psd";
  if (h.at(PxSig::RTF)) return ".rtf";
  if (h.at(PxSig::SWF)) return ".swf";
  // This header renames only these three extensions. Other formats, camera raw files among them,
  // begin with the same bytes and keep their own extension.
  if (h.at(PxSig::TIFFLittle)) {
    if (e == ".bif") return ".svs";
    if (e == ".dwfx" || e == ".afp") return ".tif";
  }
  if (h.at(PxSig::WMF)) return ".wmf";
  if (h.at(PxSig::OLEFull) && e == ".fp2") return ".dgn";
  // The bare dot differs from a real extension, so preparation makes a copy whose name ends in
  // ".".
  if (h.at(PxSig::MIFF)) return ".";
  return e;
}

}  // namespace

std::string real_source_type(const std::string& f, const std::string* lead) {
  const bool url = is_url(f);
  if (!url && !exists_file(f)) return {};
  const std::string e = own_extension(f);
  if (url) return ".html";
  Header h;
  if (lead) {
    h.n = std::min(lead->size(), h.b.size());
    std::memcpy(h.b.data(), lead->data(), h.n);
  } else {
    std::vector<std::uint8_t> head;
    PxReadFileHead(f, h.b.size(), head);
    // b has a fixed size, so head must not hold more than the 256 bytes asked for.
    std::copy(head.begin(), head.end(), h.b.begin());
    h.n = head.size();
  }
  try {
    // Some tests take the file by name even when lead was given; a throw from one of them leaves
    // the own extension as the answer.
    return type_from_header(f, e, h);
  } catch (...) {
    return e;
  }
}

bool dgn_path_needs_copy(const std::string& path) {
  if (own_extension(path) != ".dgn") return false;
  if (path.empty()) return true;
  for (unsigned char c : path) {
    // Bytes from 0x80 up fail every range, so an accented UTF-8 letter asks for a copy, as do a
    // space and a backslash.
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                    c == '.' || c == ':' || c == '/' || c == '_';
    if (!ok) return true;
  }
  return false;
}

std::string vic_link_target(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  const std::string d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (d.size() <= 3 || d.compare(0, 3, "VIC") != 0) return {};
  std::size_t i = 0, a = 0;
  // Zero means "not found" for i and a, which works because the scan starts at 4. In "VIC
  // C:\a\b.jpg" the colon gives i = 5 and the dot a = 10; bytes 4 to 13 are then the path
  // "C:\a\b.jpg".
  for (std::size_t j = 4; j < d.size(); ++j) {
    if (d[j] == ':' && j + 1 < d.size() && d[j + 1] == '\\') i = j;
    if (i > 0 && d[j] == '.') {
      a = j;
      break;
    }
  }
  if (i == 0 || a == 0) return {};
  // Each byte is the character of the same code (Latin-1), written as UTF-8.
  std::string r;
  const std::size_t end = std::min(d.size(), a + 4);
  for (std::size_t k = i - 1; k < end; ++k) {
    const auto c = static_cast<unsigned char>(d[k]);
    if (c < 0x80) {
      r += static_cast<char>(c);
    } else {
      // Two bytes cover 0x80 to 0xFF: 0xE9 becomes 0xC3 0xA9.
      r += static_cast<char>(0xC0 | (c >> 6));
      r += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return r;
}

bool is_raster_output_ext(const std::string& file_or_ext) {
  std::string e = own_extension(file_or_ext);
  // A bare "BMP" becomes ".bmp"; a name with a dot elsewhere is not taken for an extension.
  if (e.empty() && !file_or_ext.empty() && file_or_ext.find('.') == std::string::npos) e = "." + lower_ascii(file_or_ext);
  return !e.empty() && formats::is_raster_output(e);
}

std::string prepare_source_file(const std::string& s, const std::string& dest_ext, const std::string* lead) {
  namespace fs = std::filesystem;
  const bool url = is_url(s);
  if (!url && !exists_file(s)) return s;
  const std::string e = own_extension(s);
  const std::string t = real_source_type(s, lead);
  // Only a web address gets here; the name is extended and no file is made.
  if (e != ".htm" && e != ".html" && t == ".html") return s + ".html";
  std::string w = s;
  // Extensions in CompanionSources skip this copy whatever their type. For the others a failed
  // copy is no error yet: w stays the source.
  if (!formats::holds(formats::TFormatSet::CompanionSources, e) && (e != t || dgn_path_needs_copy(s))) {
    const std::string copy = make_temp_name() + t;
    if (copy_over(s, copy)) w = copy;
  }
  if (!e.empty() && formats::main_extension(e) == "dcm" && t == ".pdf") {
    // Starts as a failure, so a throw takes the same clean-up path as a nonzero result.
    int cut = 1;
    try {
      // Without an earlier copy, w gets a fresh temporary name before the call, so the PDF is
      // never written over the source.
      cut = extract_pdf_part(s, w == s ? (w = make_temp_name() + ".pdf") : w);
    } catch (const std::exception&) {
      // An unreadable source keeps its own name; its reader reports the reason.
    }
    if (cut != 0) {
      if (w != s) {
        std::error_code ec;
        fs::remove(w, ec);
      }
      w = s;
    }
  }
  if (e == ".vic") {
    const std::string l = vic_link_target(s);
    if (!l.empty() && exists_file(l)) {
      const std::size_t dot = l.find_last_of('.');
      const std::string copy = make_temp_name() + (dot == std::string::npos ? std::string() : l.substr(dot));
      if (copy_over(l, copy)) {
        // The earlier copy goes only after the linked image is in place, so a failed copy leaves w
        // usable.
        if (w != s) {
          std::error_code ec;
          fs::remove(w, ec);
        }
        w = copy;
      }
    }
  }
  // Files that a converter turns into a type the readers know; a converter that writes nothing
  // leaves the working file as it was, and the read step reports what it cannot read.
  auto adopt = [&](const std::string& out) {
    if (!exists_file(out)) return;
    // Both tests protect the source: the replaced file is deleted only if it is not s and its name
    // has the temporary prefix.
    if (w != s && exists_file(w) && fs::path(w).filename().string().rfind("qvp", 0) == 0) remove_quiet(w);
    w = out;
  };
  if (t == ".ldraw") {
    const std::string o = make_temp_name() + ".stl";
    ldraw_to_stl(w, o);
    adopt(o);
  }
  if (t == ".pat_cad") {
    // The destination picks the converter: a bitmap for raster outputs, otherwise a DXF drawing.
    const bool raster = is_raster_output_ext(dest_ext);
    const std::string o = make_temp_name() + (raster ? ".bmp" : ".dxf");
    raster ? pat_to_bmp(w, o) : pat_to_dxf(w, o);
    adopt(o);
  }
  if (t == ".newmesh") {
    const std::string o = make_temp_name() + ".stl";
    mesh_to_stl(w, o);
    adopt(o);
  }
  // From here on the own extension decides, and the converters read s, not w, which may be a
  // renamed copy.
  if (e == ".uc") {
    const std::string o = make_temp_name() + ".plt";
    uc_to_hpgl(s, o);
    adopt(o);
  }
  if (e == ".cut") {
    const std::string o = make_temp_name() + ".plt";
    cut_to_plt(s, o);
    adopt(o);
  }
  // DC2 cutter files become HPGL through our own converter.
  if (e == ".dc2" && is_text_dc2(s)) {
    const std::string o = make_temp_name() + ".plt";
    // The return code counts here: after a nonzero one the output is not adopted, even if a file
    // was written.
    if (dc2_to_plt(s, o) == 0) adopt(o);
  }

  // Read-only: the readers get a writable copy; the source keeps its attributes.
  std::error_code ec;
  const fs::file_status st = fs::status(w, ec);
  if (ec || !fs::is_regular_file(st)) throw std::runtime_error("\"" + w + "\": the working file is missing");
  if ((st.permissions() & fs::perms::owner_write) == fs::perms::none) {
    if (w == s) {
      const std::string copy = make_temp_name() + e;
      if (!copy_over(s, copy)) throw std::runtime_error("\"" + s + "\": no writable copy could be made");
      w = copy;
    }
    // At this point w is never the source. A copy takes over the read-only permissions of its
    // original, so the write bit has to be added.
    fs::permissions(w, fs::perms::owner_write, fs::perm_options::add, ec);
  }
  return w;
}

}  // namespace pav
