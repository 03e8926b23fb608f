// The worker's steps over the engine's reader and writer: a source the image hub reads itself
// goes to the writer as it is (every page of it), any other source through TPavRead into an
// intermediate file; TPavConvert then writes the destination format. Edit and direct
// conversion stay with their own units.
#include <cmath>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "engine/core/dest_names.h"
#include "engine/core/worker.h"
#include "engine/readers/pav_read.h"
#include "engine/services/temp_names.h"
#include "engine/writers/pav_convert.h"
#include "imagecore/container/startup.h"
#include "imagecore/io/image_io.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCrLf = "\r\n";

bool exists_file(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}
std::string ext_lower(const std::string& p) {
  std::string e = fs::path(p).extension().string();
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}
std::string one_decimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// True when a reader of this build takes the source's extension before the generic load.
bool special_reader_applies(const std::string& path) {
  const std::string key = extension_key(path);
  const TReaderSet& set = built_in_readers();
  for (const TReaderRow& row : reader_chain())
    if (key_in_list(key, row.list) && set.count(row.reader)) return true;
  return false;
}

class TPavSteps final : public TConversionSteps {
 public:
  void set_file_info(TPThread& w) override {
    std::error_code ec;
    if (!fs::is_regular_file(w.file_name, ec)) return;
    const double bytes = static_cast<double>(get_file_size(w.file_name));
    const double kb = std::nearbyint(bytes / 102.4) / 10.0;
    const std::string size = kb >= 1024 ? one_decimal(std::nearbyint(kb / 102.4) / 10.0) + "Mb" : one_decimal(kb) + "Kb";
    std::string dims;
    TImageIO io;
    io.ParamsFromFile(w.file_name);
    const TPxIOParams& p = io.Params();
    original_bs_ = 8;
    original_sp_ = 3;
    if (p.FileType != iofUnknown && p.Width > 0) {
      dims = ", " + std::to_string(p.Width) + "x" + std::to_string(p.Height) + ", " + std::to_string(p.DpiX()) +
             "x" + std::to_string(p.DpiY()) + " dpi, " + std::to_string(p.BitsPerSample * p.SamplesPerPixel) +
             " bpp";
      original_bs_ = p.BitsPerSample;
      original_sp_ = p.SamplesPerPixel;
    }
    w.append("   " + w.msg().file_info + " " + size + dims + kCrLf);
  }

  void Read(TPThread& w) override {
    const TJobMessages& m = w.msg();
    w.sleep_step();
    w.append("   " + m.reading);
    if (is_url(w.file_name) || !exists_file(w.file_name)) {
      w.append(" " + m.not_found + kCrLf);
      w.error_code = 6;
      return;
    }
    // The hub reads this source with every page: no intermediate copy.
    if (hub_can_read(w.file_name) && !special_reader_applies(w.file_name)) {
      w.tmp1 = w.file_name;
      w.append(m.done + kCrLf);
      return;
    }
    const std::string ext = intermediate_extension();
    if (ext.empty()) {
      fail_read(w, "no intermediate image format can be written in this build");
      return;
    }
    reader_.pSettings = &w.settings();
    reader_.CS_pstoedit = &w.job.cs_pstoedit;
    reader_.vector2vector = w.vector2vector;
    reader_.s_file = w.file_name;
    reader_.o_file = make_temp_name() + ext;
    int r = 1;
    try {
      r = reader_.Read();
    } catch (const std::exception& e) {
      reader_.error_text = e.what();
    }
    if (r == 0 && exists_file(reader_.o_file)) {
      w.tmp1 = reader_.o_file;
      w.append(m.done + kCrLf);
    } else {
      std::error_code ec;
      fs::remove(reader_.o_file, ec);
      fail_read(w, reader_.error_text);
    }
  }

  void Edit(TPThread& w) override {
    if (w.error_code != 0) return;
    w.tmp2 = w.tmp1;
    if (w.job.act_file.empty()) return;
    w.append("   " + w.msg().applying + " " + w.msg().fail + " (no action engine in this build)" + kCrLf);
    w.error_code = 1;
  }

  void Convert(TPThread& w) override {
    if (w.error_code != 0) return;
    const TJobMessages& m = w.msg();
    TMainSettings& s = w.settings();
    w.append("   " + m.converting_to + " " + s.dest_ext + "...");
    writer_.pSettings = &s;
    writer_.CS_pstoedit = &w.job.cs_pstoedit;
    writer_.s_file = w.tmp2.empty() ? w.tmp1 : w.tmp2;
    writer_.o_file = make_temp_name() + "." + s.dest_ext;
    writer_.file_name = w.file_name;
    writer_.ind = w.ind();
    writer_.original_bs = original_bs_;
    writer_.original_sp = original_sp_;
    writer_.read_16_bit = false;
    writer_.was_rotate_exif = true;
    writer_.last_file = w.ind() + 1 >= w.files_count;
    int r = 1;
    try {
      r = writer_.Convert();
    } catch (const std::exception& e) {
      writer_.error_text = e.what();
      r = 1;
    }
    w.output_pages.clear();
    if (r == 0 && !writer_.TempFiles.empty() && exists_file(writer_.TempFiles[0].name)) {
      w.tmp3 = writer_.TempFiles[0].name;
      for (std::size_t i = 1; i < writer_.TempFiles.size(); ++i)
        w.output_pages.push_back({writer_.TempFiles[i].name, writer_.TempFiles[i].page});
      w.append(m.done + kCrLf);
      return;
    }
    for (const TTempFile& t : writer_.TempFiles) {
      std::error_code ec;
      if (t.name != s.temp_multi_file) fs::remove(t.name, ec);
    }
    const std::string why = writer_.error_text.empty() ? std::string("the writer produced nothing") : writer_.error_text;
    w.append(" " + m.error + " " + m.could_not_convert + " (" + why + ")" + kCrLf);
    w.error_code = r == 0 ? 1 : r;
  }

  void Direct_convert(TPThread& w) override {
    w.append("   " + w.msg().converting_from + " " + ext_lower(w.file_name) + " " + w.msg().to + " ." +
             w.settings().dest_ext + "... " + w.msg().fail + " (no direct converter in this build)" + kCrLf);
    w.error_code = -1;
  }

  bool Save(TPThread&, const std::string& source, const std::string& dest) override {
    std::error_code ec;
    const std::string part = dest + ".qvp_part";
    fs::copy_file(source, part, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(part, dest, ec);
    if (ec) fs::remove(part, ec);
    return !ec && exists_file(dest);
  }

  bool image_size(const std::string& file, int& width, int& height) override {
    TImageIO io;
    io.ParamsFromFile(file);
    width = io.Params().Width;
    height = io.Params().Height;
    return io.Params().FileType != iofUnknown && width > 0;
  }

 private:
  void fail_read(TPThread& w, const std::string& why) {
    const TJobMessages& m = w.msg();
    w.append(" " + m.error + " " + m.could_not_read + (why.empty() ? std::string() : " (" + why + ")") + kCrLf);
    w.error_code = 1;
  }

  TPavRead reader_;
  TPavConvert writer_;
  int original_bs_ = 8, original_sp_ = 3;
};

}  // namespace

std::unique_ptr<TConversionSteps> make_pav_steps() {
  // The image core starts once, on the thread that makes the workers' steps, before any runs.
  static std::once_flag once;
  std::call_once(once, [] { PxInitialize(); });
  return std::make_unique<TPavSteps>();
}

}  // namespace pav
