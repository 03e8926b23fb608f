#include "engine/direct/large_rasters.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "engine/services/file_utils.h"
#include "engine/services/sis_tiles.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "settings/option_table.h"

namespace pav {

namespace {

constexpr int kTile = 512;
// libvips' largest side.
constexpr std::int64_t kMaxSide = 10000000;
constexpr int kConverterMilliseconds = 6 * 3600 * 1000;
constexpr std::size_t kMaxReason = 4000;

// The work runs in a process of its own, the only one that initialises libvips: a fork of the
// threaded engine without exec would copy the locks its other threads hold at that moment (the
// allocator's, the loader's), and the copy waits for them forever once it allocates. The engine
// itself never loads the library: it only starts the converter and waits.
std::string in_converter_process(const std::vector<std::string>& args) {
  const ScopedFolder work;
  if (!work.made()) return "no work folder for the converter";
  ToolCommand cmd((platform::program_dir() / kLargeRasterProgram).string(), {});
  // The process starts afresh: it takes the cores this job gives the library from its caller.
  cmd.arg(std::to_string(platform::library_threads()));
  for (const std::string& a : args) cmd.arg(a);
  const std::string said = work / "reason.txt";
  cmd.to(said);
  // Its temporary files (the library's prefix among them) go with the run, even a stopped one.
  cmd.private_temp = true;
  const int rc = run_cmd_and_wait_timeout(cmd, kHidden, kConverterMilliseconds);
  if (rc == 0) return {};
  if (rc == kRunNotStarted) return "the converter could not be started";
  if (rc == kRunEndedEarly) return "the converter was stopped";
  if (rc > 128) return "the converter stopped on signal " + std::to_string(rc - 128);
  std::string why;
  if (exists_file(said)) why = platform::read_file_bytes(said).substr(0, kMaxReason);
  while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
  return why.empty() ? "the converter failed" : why;
}

enum class Kind { kTif, kPng, kJpg, kOther };
Kind kind_of(const std::string& output) {
  const std::string d = own_extension(output);
  return d == ".tif" ? Kind::kTif : d == ".png" ? Kind::kPng : d == ".jpg" ? Kind::kJpg : Kind::kOther;
}

// Keeps the output when the converter wrote one without a fault: a picture of a few pixels is a
// picture, however few bytes it takes.
TResult judge(const std::string& output, std::string reason) {
  if (reason.empty() && exists_file(output) && get_file_size(output) > 0) return {};
  remove_quiet(output);
  return TResult::fail(reason.empty() ? "the converter wrote no result" : std::move(reason));
}

TResult slide_level(const std::string& source, const std::string& output, int level) {
  remove_quiet(output);
  return judge(output, in_converter_process({"slide", source, output, std::to_string(level)}));
}

}  // namespace

TResult convert_svs(const std::string& source, const std::string& output, int level, const TMainSettings&) {
  return slide_level(source, output, level);
}

TResult convert_scn(const std::string& source, const std::string& output, const TMainSettings& s) {
  return slide_level(source, output, s.scn_level);
}

TResult convert_jp2(const std::string& source, const std::string& output, const TMainSettings& s) {
  remove_quiet(output);
  if (judge(output, in_converter_process({"jp2", source, output})).ok()) return {};
  // The viewer-converter of the desktop build has no counterpart here; the raster converter is
  // the last try.
  ToolCommand cmd("convert.exe", {"-limit", "memory", "1GiB"});
  const Kind k = kind_of(output);
  if (k == Kind::kTif) cmd.arg("-compress").arg("lzw");
  if (k == Kind::kJpg) cmd.arg("-quality").arg(std::to_string(options::jpeg_quality(s)));
  cmd.arg("jp2:" + source);
  cmd.arg((k == Kind::kTif ? "tif:" : k == Kind::kPng ? "png:" : "jpg:") + output);
  if (run_and_wait(cmd, kHidden) == 0 && judge(output, {}).ok()) return {};
  remove_quiet(output);
  // As the readers report a file they cannot read: its name, then why.
  return TResult::fail("\"" + source + "\": the JPEG 2000 file cannot be converted");
}

TResult convert_psb(const std::string& source, const std::string& output, const TMainSettings& s) {
  remove_quiet(output);
  const Kind k = kind_of(output);
  if (k == Kind::kOther) {
    return TResult::fail("the destination is not TIFF, PNG or JPEG");
  }
  const ScopedFolder work;
  if (!work.made()) {
    return TResult::fail("no work folder for the converter");
  }
  std::error_code ec;
  const std::uintmax_t free_bytes = fs::space(work.path(), ec).available;
  {
    std::ofstream policy(work / "policy.xml");
    policy << "<policymap>\n"
              "  <policy domain=\"resource\" name=\"width\" value=\"300KP\"/>\n"
              "  <policy domain=\"resource\" name=\"height\" value=\"300KP\"/>\n"
              "  <policy domain=\"resource\" name=\"area\" value=\"90GP\"/>\n"
              "  <policy domain=\"resource\" name=\"disk\" value=\""
           << (ec ? std::uintmax_t(1) << 30 : free_bytes) << "B\"/>\n</policymap>\n";
    if (!policy) {
      return TResult::fail("the converter's policy cannot be written");
    }
  }
  ToolCommand cmd("convert.exe", {"-define", "registry:temporary-path=" + work.path(), "psb:" + source, "-depth", "8"});
  if (k == Kind::kTif) cmd.arg("-compress").arg("lzw");
  if (k == Kind::kJpg) cmd.arg("-quality").arg(std::to_string(options::jpeg_quality(s)));
  // A layered document gives its merged image only.
  cmd.arg("-delete").arg("1--1");
  cmd.arg((k == Kind::kTif ? "tif:" : k == Kind::kPng ? "png:" : "jpg:") + output);
  cmd.env.push_back("MAGICK_CONFIGURE_PATH=" + work.path());
  cmd.env.push_back("MAGICK_TEMPORARY_PATH=" + work.path());
  if (run_and_wait(cmd, kHidden) == 0 && exists_file(output) && get_file_size(output) > 0) return {};
  remove_quiet(output);
  return TResult::fail("\"" + source + "\": the large Photoshop document cannot be converted");
}

std::string vsi_tile_file(const std::string& vsi) {
  const fs::path p(vsi);
  const std::string name = p.filename().string();
  if (name.size() <= 4) return {};
  const std::string base = p.parent_path().string() + "/_" + name.substr(0, name.size() - 4) + "_/";
  for (const char* stack : {"stack10001/frame_t.ets", "stack1/frame_t.ets"})
    if (exists_file(base + stack)) return base + stack;
  return {};
}

TResult convert_vsi(const std::string& source, const std::string& output, const TMainSettings& s) {
  remove_quiet(output);
  const std::string ets = vsi_tile_file(source);
  if (ets.empty()) {
    return TResult::fail("the slide's tile folder is missing");
  }
  std::vector<TSisTile> tiles;
  int columns = 0, rows = 0;
  if (sis_tile_table(ets, tiles, columns, rows) != 0 || columns <= 0 || rows <= 0) {
    return TResult::fail("the slide's tile file holds no tiles");
  }
  if (std::int64_t(columns) * kTile > kMaxSide || std::int64_t(rows) * kTile > kMaxSide) {
    return TResult::fail("the slide is larger than the converter takes");
  }
  const std::string reason =
      in_converter_process({"tiles", ets, output, std::to_string(options::jpeg_quality(s)), std::to_string(s.tif_jpg_quality)});
  return judge(output, reason);
}

}  // namespace pav
