#include "engine/readers/pav_read.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/readers/archive_members.h"
#include "engine/readers/reader_output.h"
#include "engine/readers/source_probes.h"
#include "engine/services/failure_reason.h"
#include "engine/services/file_utils.h"
#include "engine/services/hub_formats.h"
#include "engine/services/incomplete_source.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "formats/format_sets.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/detect.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"
#include "platform/paths.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

std::uintmax_t size_of(const std::string& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}
std::string with_slash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

}  // namespace

std::string intermediate_extension() {
  if (hub_writes(iofTIFF)) return ".tif";
  if (hub_writes(iofPNG)) return ".png";
  if (hub_writes(iofBMP)) return ".bmp";
  return {};
}

bool hub_can_read(const std::string& path) {
  const int id = DetectFormatOfFile(path, false);
  const TPxCodec* c = id == iofUnknown ? nullptr : PxFindCodec(id);
  return c && c->Read;
}

std::string TPavRead::settings_file() {
  if (pSettings && exists_file(pSettings->cfg_file)) return pSettings->cfg_file;
  if (temp_settings_.empty() && pSettings) {
    const std::string name = make_temp_name() + ".tmp";
    pSettings->write_ini_copy(name, kIniJob);
    temp_settings_ = name;
  }
  return temp_settings_;
}

void TPavRead::replace_source(const std::string& copy) {
  // Only the newest copy is kept; the source itself is never removed.
  if (!temp_copy_.empty() && temp_copy_ != copy) remove_quiet(temp_copy_);
  temp_copy_ = copy;
  s_file = copy;
}

bool TPavRead::row_applies(const TReaderRow& row, const std::string& key) const {
  if (!key_in_list(key, row.list)) return false;
  const TMainSettings& s = *pSettings;
  switch (row.rule) {
    case TChainRule::Always: return true;
    case TChainRule::Sms001: return kind.fact(TSourceFact::Sms001);
    case TChainRule::LargerThan1MiB: return size_of(s_file) > 1048576;
    case TChainRule::FitOption1: return s.fit_option == 1;
    case TChainRule::FitOptionOther: return s.fit_option != 1;
    case TChainRule::PsdLayers: return s.psd_load_layers;
    case TChainRule::SvgNotImproved: return !(s.v2r_improve && key_in_list(";svg;", ";" + s.v2r_formats + ";"));
    case TChainRule::Exactly153600: return size_of(s_file) == 153600;
    case TChainRule::Stp2d: return !key_in_list(key, ";skp;skb;") && s.stp_2d;
    case TChainRule::NotStp2d: return !key_in_list(key, ";skp;skb;") && !s.stp_2d;
    case TChainRule::SketchUp: return true;
  }
  return false;
}

int TPavRead::call_row(const TReaderRow& row, const TReaderFn& fn) {
  const TMainSettings& s = *pSettings;
  auto levels = [&](int from, int to) {
    int r = 1;
    for (int level = from; level >= to && r != 0; --level) r = fn(*this, level);
    return r;
  };
  switch (row.call) {
    case TChainCall::Once: return fn(*this, row.arg);
    case TChainCall::VectorZoom: return fn(*this, s.vector_zoom);
    case TChainCall::SwfSetting: return fn(*this, s.swf_extract_images ? 1 : 0);
    case TChainCall::LevelsSid: return levels(s.sid_level, 0);
    case TChainCall::LevelsScn: return levels(s.scn_level, -1);
    case TChainCall::LevelsSvs: return levels(s.svs_level, -1);
    case TChainCall::PdfFamily: {
      read_temp = false;
      improve_temp_pdf.clear();
      int r = kReadRaised;
      try {
        r = fn(*this, s.vector_zoom);
      } catch (...) {
        remove_quiet(improve_temp_pdf);
        throw;
      }
      remove_quiet(improve_temp_pdf);
      return r;
    }
    case TChainCall::RawClearsSimple: {
      int r = fn(*this, row.arg);
      if (r == 0) simple_tif = false;
      return r;
    }
  }
  return kReadFailed;
}

std::uintmax_t TPavRead::result_bytes() {
  if (!pages || pages->empty()) return size_of(o_file);
  // The decoded pixels of the picture, as an uncoded intermediate file would hold them.
  try {
    std::uintmax_t n = 0;
    for (int i = 0; i < pages->size(); ++i) n += std::uintmax_t(pages->at(i).bytes());
    return n;
  } catch (const std::exception& e) {
    error_text = e.what();
    return 0;
  }
}

int TPavRead::run_chain(const std::string& key) {
  const TReaderSet& set = readers ? *readers : built_in_readers();
  int result = kReadRaised;
  for (const TReaderRow& row : reader_chain()) {
    if (result == 0 || source_cut) break;
    if (!row_applies(row, key)) continue;
    auto it = set.find(row.reader);
    if (it == set.end()) continue;  // not part of this build: passed over like a row that does not apply
    try {
      int r = call_row(row, it->second);
      if (row.rule == TChainRule::LargerThan1MiB && r == 0 && result_bytes() < 102400) r = kReadRaised;
      result = r;
      if (result == 0) used_reader_ = row.reader;
    } catch (...) {
      // A failing reader leaves the chain free to try the next one; its reason stands until a
      // later reader succeeds or says more.
      error_text = current_failure_reason();
    }
    // Pages a failed reader left in the list are no one's: the next reader starts afresh.
    if (result != 0 && pages) pages->clear();
  }
  // Deep TIFF: 48 bits a pixel or more go to the reader that keeps them.
  if (key_in_list(key, ";tif;tiff;")) {
    auto it = set.find("exr_read");
    if (it != set.end()) {
      try {
        TImageIO io;
        io.ParamsFromFile(s_file);
        if (std::int64_t(io.Params().BitsPerSample) * io.Params().SamplesPerPixel >= 48) {
          remove_quiet(o_file);
          result = it->second(*this, 0);
          used_reader_ = result == 0 ? "exr_read" : "";
        }
      } catch (...) {
        if (error_text.empty()) error_text = current_failure_reason();
      }
    }
  }
  return result;
}

namespace {
// Images a file of a multi-page format holds (1 for other formats and unreadable counts).
int page_count_of(const std::string& file, int format) {
  TImageIO io;
  const int n = format == iofTIFF  ? io.TIFFImageCountOfFile(file)
                : format == iofGIF ? io.GIFImageCountOfFile(file)
                : format == iofDCX ? io.DCXImageCountOfFile(file)
                                   : 1;
  return std::max(n, 1);
}
}  // namespace

int TPavRead::generic_load(const std::string& key) {
  // DICOM is for its own reader of the chain where the build has one; else the DICOM codec.
  const TReaderSet& set = readers ? *readers : built_in_readers();
  if (key == ";dcm;" && set.count("dcm_read")) return kReadFailed;
  const int r = hub_load(content_type);
  if (r == 0) used_reader_ = "generic";
  return r;
}

int TPavRead::hub_load(int format, bool native) {
  const bool to_memory = pages != nullptr;
  // Page `index` of the source, into `bitmap`. Into memory the page is decoded as the writers
  // would load it back from the intermediate file: turned upright, with the job's colour
  // management on top of the default.
  auto load_page = [&](TImageIO& io, int index) {
    if (to_memory) {
      io.Params().JPEG_EnableAdjustOrientation = true;
      io.Params().TIFF_EnableAdjustOrientation = true;
    }
    // Into o_file a page may keep its own samples (palette, 16 bits); the pages in memory go to
    // the actions, which take the decoded forms.
    io.Params().IsNativePixelFormat = native && !to_memory;
    io.Params().SetImageIndex(index);
    TPxCMSScope cms(to_memory ? (PxEnableCMS() || colour_managed) : PxEnableCMS());
    if (format != 0) io.LoadFromFileFormat(s_file, format);
    else io.LoadFromFileAuto(s_file);
  };
  auto bitmap = std::make_unique<TPxBitmap>();
  TImageIO io(bitmap.get());
  try {
    load_page(io, 0);
    if (const std::string cut = incomplete_source_reason(io); !cut.empty()) {
      error_text = cut;
      source_cut = true;
      return kReadFailed;
    }
    if (io.Aborting() || bitmap->IsEmpty()) {
      // The hub's own reason where it knows the content; else what a special reader said before
      // it (its own format's fault says more than "unknown file extension").
      if (!io.ErrorText().empty() && (error_text.empty() || hub_can_read(s_file))) error_text = io.ErrorText();
      else if (error_text.empty()) error_text = "no reader for this file's format";
      return kReadFailed;
    }
    // Into the list, or as the pages of o_file (a single-page intermediate takes the first).
    if (pages) pages->clear();
    else remove_quiet(o_file);
    TPageSink sink(*this);
    auto add = [&](std::unique_ptr<TPxBitmap> b, TPxIOParams& p) {
      if (!pages) {
        // The working copy keeps the decoded samples: a JPEG-coded TIFF source is not coded again.
        if (p.TIFF_Compression == ioTIFF_JPEG || p.TIFF_Compression == ioTIFF_OLDJPEG) p.TIFF_Compression = ioTIFF_LZW;
        return sink.add(*b, &p);
      }
      TPavPage page;
      page.bitmap = std::move(b);
      page.params = std::make_unique<TPxIOParams>();
      page.params->Assign(p);
      if (pages->add(std::move(page))) return true;
      error_text = pages->error();
      return false;
    };
    auto drop = [&] {
      if (pages) pages->clear();
      else remove_quiet(o_file);
    };
    // Every page of a multi-page source, not only the first; a later page that cannot be read
    // fails the source rather than leaving it shorter than it is.
    const bool one_page = !pages && own_extension(o_file) != ".tif";
    const int count = one_page ? 1 : page_count_of(s_file, io.Params().FileType);
    if (!add(std::move(bitmap), io.Params())) return drop(), kReadFailed;
    for (int i = 1; i < count; ++i) {
      auto next = std::make_unique<TPxBitmap>();
      TImageIO more(next.get());
      load_page(more, i);
      const std::string cut = incomplete_source_reason(more);
      if (more.Aborting() || next->IsEmpty() || !cut.empty()) {
        const std::string why = cut.empty() ? more.ErrorText() : cut;
        error_text = "page " + std::to_string(i + 1) + " of " + std::to_string(count) + " could not be read" +
                     (why.empty() ? std::string() : " (" + why + ")");
        if (!cut.empty()) source_cut = true;
        return drop(), kReadFailed;
      }
      if (!add(std::move(next), more.Params())) return drop(), kReadFailed;
    }
    if (pages) return 0;
  } catch (...) {
    error_text = current_failure_reason();
    return kReadFailed;
  }
  return exists_file(o_file) ? 0 : kReadFailed;
}

TResult TPavRead::Read() {
  int result = kReadRaised;
  read_temp = true;
  simple_tif = true;
  read_16_bit = false;
  error_text.clear();
  notes.clear();
  source_cut = false;
  used_reader_.clear();
  temp_copy_.clear();
  temp_settings_.clear();
  path_source = with_slash(fs::path(s_file).parent_path().string());
  apppath = with_slash(platform::program_dir().string());
  std::error_code ec;
  fs::create_directories(engine_temp_folder(), ec);

  struct CleanUp {
    TPavRead& r;
    ~CleanUp() {
      remove_quiet(r.temp_copy_);
      remove_quiet(r.temp_settings_);
      r.temp_copy_.clear();
      r.temp_settings_.clear();
    }
  } clean_up{*this};

  if (!exists_file(s_file)) {
    error_text = "the file does not exist";
    return TResult::fail(error_text);
  }
  if (kind.path() != s_file) kind = TSourceKind::of_file(s_file, s_file);
  std::string key = extension_key(s_file);
  // A copy under a plain name for sources whose path outside tools may misread.
  if (has_unsafe_path_chars(s_file) && !key_in_list(key, formats::set_list(formats::TFormatSet::PlainPathSources))) {
    const std::string copy = make_temp_name() + own_extension(s_file);
    fs::copy_file(s_file, copy, fs::copy_options::overwrite_existing, ec);
    if (exists_file(copy)) replace_source(copy);  // a failed copy leaves the source as it is
  }
  // PostScript saved as ".dat".
  if (key == ";dat;" && kind.key() == ";ps;") {
    const std::string copy = make_temp_name() + ".ps";
    fs::copy_file(s_file, copy, fs::copy_options::overwrite_existing, ec);
    if (exists_file(copy)) {
      replace_source(copy);
      key = ";ps;";
    }
  }
  key = extension_key(s_file);
  // A hatch pattern the preparation typed as its own ".pat_cad" and could not convert is still a
  // ".pat" file for the readers.
  if (key == ";pat_cad;") key = ";pat;";

  result = run_chain(key);
  if (result != 0 && !source_cut) result = generic_load(key);
  // The last resort carves pictures out of whatever the file is. Not for a file nested as deep
  // as archives may go: carving a stored archive there would reach the pictures the depth limit
  // keeps out. A failed carve leaves the chain's reason, which says more.
  if (result != 0 && read_depth < kMaxArchiveDepth && !source_cut) {
    const TReaderSet& set = readers ? *readers : built_in_readers();
    if (auto it = set.find("thumb_db_read"); it != set.end()) {
      const std::string reason = error_text;
      try {
        result = it->second(*this, 1);  // 1: only pictures that decode whole
        if (result == 0) used_reader_ = "thumb_db_read";
      } catch (...) {
        result = kReadFailed;
      }
      if (result != 0 && !reason.empty()) error_text = reason;
    }
  }

  if (exists_file(o_file) || (pages && !pages->empty())) {
    error_text.clear();
    return {};
  }
  if (error_text.empty()) error_text = "no reader could read this file";
  return TResult::fail(error_text);
}

}  // namespace pav
