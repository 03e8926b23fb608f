// The plain road of a worker: the source read through the image input/output hub and saved by
// the destination's extension. Until the hub is part of the build, every file fails at the read
// with a line that says what is missing; nothing is reported as converted that was not written.
#include <cmath>
#include <filesystem>
#include <system_error>

#include "engine/core/dest_names.h"
#include "engine/core/worker.h"
#include "engine/services/temp_names.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCrLf = "\r\n";

// Only the last path component is searched, so a dot in a folder name is no extension:
// "a.b/README" gives an empty string, "x/Photo.JPG" gives ".jpg".
std::string ext_lower(const std::string& p) {
  std::string n = fs::path(p).filename().string();
  std::size_t d = n.find_last_of('.');
  std::string e = d == std::string::npos ? std::string() : n.substr(d);
  // The unsigned char cast is needed because tolower is undefined for negative values, which bytes
  // above 127 can be where char is signed.
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

std::string one_decimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Read ends with a non-zero error_code on every path, and Edit and Convert return at once on such
// a code, so a file sent through Read goes no further.
class TPlainSteps final : public TConversionSteps {
 public:
  void set_file_info(TPThread& w) override {
    std::error_code ec;
    if (!fs::is_regular_file(w.file_name, ec)) return;
    const double bytes = static_cast<double>(get_file_size(w.file_name));
    // Dividing by 102.4 and then by 10 rounds to a tenth: 1572864 bytes give 1536.0 Kb, which
    // passes 1024 and is shown as "1.5Mb".
    const double kb = std::nearbyint(bytes / 102.4) / 10.0;
    const std::string size = kb >= 1024 ? one_decimal(std::nearbyint(kb / 102.4) / 10.0) + "Mb" : one_decimal(kb) + "Kb";
    w.append("   " + w.msg().file_info + " " + size + kCrLf);
  }

  void Read(TPThread& w) override {
    const TJobMessages& m = w.msg();
    w.sleep_step();
    w.append("   " + m.reading);
    std::error_code ec;
    // A URL has no file on disk to test, so it passes on to the reader message below.
    if (!is_url(w.file_name) && !fs::is_regular_file(w.file_name, ec)) {
      w.append(" " + m.not_found + kCrLf);
      w.error_code = 6;
      return;
    }
    const std::string x = ext_lower(w.file_name);
    w.append(" " + m.error + " " + m.could_not_read + " (no reader for " + (x.empty() ? std::string("this") : x) +
             " files: image input/output is not part of this build)" + kCrLf);
    w.error_code = 1;
  }

  void Edit(TPThread& w) override {
    if (w.error_code != 0) return;
    // Set before the action test, so a job without an action list still hands its working file on.
    w.tmp2 = w.tmp1;
    if (w.job.act_file.empty()) return;
    w.append("   " + w.msg().applying + " " + w.msg().fail + " (no action engine in this build)" + kCrLf);
    w.error_code = 1;
  }

  void Convert(TPThread& w) override {
    if (w.error_code != 0) return;
    // Nothing is written here; the name of the edited file, or else of the read one, is passed
    // along.
    w.tmp3 = w.tmp2.empty() ? w.tmp1 : w.tmp2;
  }

  void Direct_convert(TPThread& w) override {
    w.append("   " + w.msg().converting_from + " " + ext_lower(w.file_name) + " " + w.msg().to + " ." +
             w.settings().dest_ext + "... " + w.msg().fail + " (no direct converter in this build)" + kCrLf);
    w.error_code = -1;
  }

  bool Save(TPThread& w, const std::string& source, const std::string& dest) override {
    // A plain copy (copy_if_same) needs no writer.
    if (w.copy_same) {
      std::error_code ec;
      // The copy is built beside the destination, so the rename stays in one folder and dest never
      // names a half-written copy.
      const std::string part = dest + ".qvp_part";
      // Overwriting lets a part file left by an interrupted run be replaced.
      fs::copy_file(source, part, fs::copy_options::overwrite_existing, ec);
      if (!ec) fs::rename(part, dest, ec);
      if (ec) fs::remove(part, ec);
      return !ec && fs::is_regular_file(dest, ec);
    }
    return false;
  }

  bool image_size(const std::string&, int& width, int& height) override {
    width = height = 0;
    return false;
  }
};

}  // namespace

std::unique_ptr<TConversionSteps> make_plain_steps() { return std::make_unique<TPlainSteps>(); }

}  // namespace pav
