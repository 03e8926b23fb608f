#include "engine/readers/model_readers.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/readers/pav_read.h"
#include "engine/services/file_utils.h"
#include "engine/services/model_routines.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "engine/services/virtual_display.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/image_io.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

constexpr int kViewTimeoutMs = 180000;
constexpr double kPi = 3.14159265358979323846;

int fail(TPavRead& r, std::string why) {
  r.error_text = std::move(why);
  remove_quiet(r.o_file);
  return kReadFailed;
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", std::fabs(v) < 1e-9 ? 0.0 : v);
  return buf;
}

// The viewer's command for one view: the angles about x and y tilt and turn the camera round
// the model, the angle about z rolls it.
ToolCommand view_command(const std::string& model, const std::string& png, const TViewAngles& a, bool edges,
                         const std::string& display) {
  ToolCommand cmd("f3d.exe");
  cmd.arg("--output=" + png).arg("--resolution=800,600").arg("--bg-color=1,1,1").arg("--quiet");
  if (edges)
    cmd.arg("--edges").arg("--color=1,1,1").arg("--line-width=1");
  else
    cmd.arg("--color=0.55,0.65,0.85");
  const double roll = a.z * kPi / 180;
  cmd.arg("--camera-view-up=" + number(-std::sin(roll)) + "," + number(std::cos(roll)) + ",0");
  cmd.arg("--camera-elevation-angle=" + std::to_string(a.x)).arg("--camera-azimuth-angle=" + std::to_string(a.y));
  cmd.arg(model);
  cmd.env = {"DISPLAY=" + display};
  return cmd;
}

int model_read(TPavRead& r, bool edges) {
  const TMainSettings& s = *r.pSettings;
  const std::string kind = own_extension(r.s_file);
  if (kind == ".ifc" || kind == ".ifczip")
    return fail(r, "IFC models need a converter that is not available on this system");
  // An absolute path never reads as an option of the viewer.
  std::string model = std::filesystem::absolute(r.s_file).string();
  const bool step = kind == ".stp" || kind == ".step";
  ScopedFile mesh(make_temp_name() + ".stl");
  if (kind != ".stl" && !(step && step_has_curved_surfaces(model))) {
    // Flat-faced models and every other kind are drawn from their triangles.
    if (model_to_stl(model, mesh, s.lod_3d) != 0 || !exists_file(mesh)) return fail(r, "the model could not be read");
    model = mesh.path();
  }
  if (!exists_file(model)) return fail(r, "the model could not be read");
  if (kind == ".stl")
    if (const std::string problem = stl_problem(model); !problem.empty()) return fail(r, problem);
  const std::vector<TViewAngles> views = model_view_angles(s);
  if (views.empty()) return fail(r, "a series needs between 1 and " + std::to_string(kMaxModelViews) + " views");
  std::string why;
  const std::string display = job_display(&why);
  if (display.empty()) return fail(r, why);
  remove_quiet(r.o_file);
  for (std::size_t i = 0; i < views.size(); ++i) {
    const TViewAngles& a = views[i];
    const std::string which = views.size() > 1 ? "view " + std::to_string(i + 1) + " of " + std::to_string(views.size()) +
                                                     " (" + std::to_string(a.x) + ", " + std::to_string(a.y) + ", " +
                                                     std::to_string(a.z) + ")"
                                               : "the view";
    ScopedFile png(make_temp_name() + ".png");
    exec_cmd_timeout(view_command(model, png, a, edges, display), kViewTimeoutMs);
    if (!exists_file(png)) return fail(r, tool_missing ? "the 3D viewer (f3d) is not installed" : which + " was not drawn");
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.LoadFromFile(png.path());
    if (io.Aborting() || bmp.IsEmpty()) return fail(r, which + " could not be read back");
    io.Params().TIFF_Compression = ioTIFF_LZW;
    if (i == 0)
      io.SaveToFileTIFF(r.o_file);
    else
      io.InsertToFileTIFF(r.o_file);
    if (io.Aborting() || !exists_file(r.o_file)) return fail(r, which + " could not be added to the pages");
  }
  return 0;
}

int stl_read(TPavRead& r, int) { return model_read(r, false); }
int stp_2d_read(TPavRead& r, int) { return model_read(r, true); }

}  // namespace

std::string stl_problem(const std::string& file) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return "the model cannot be read";
  if (size == 0) return "the model file is empty";
  std::ifstream in(file, std::ios::binary);
  char head[84] = {};
  in.read(head, sizeof head);
  const std::streamsize got = in.gcount();
  if (got == 84) {
    const std::uint32_t n = std::uint32_t(std::uint8_t(head[80])) | std::uint32_t(std::uint8_t(head[81])) << 8 |
                            std::uint32_t(std::uint8_t(head[82])) << 16 | std::uint32_t(std::uint8_t(head[83])) << 24;
    if (84 + 50 * std::uintmax_t(n) == size) return {};
  }
  if (got >= 5 && std::string(head, 5) == "solid") return {};
  return "the model is no STL mesh (its size does not match its facet count)";
}

std::vector<TViewAngles> model_view_angles(const TMainSettings& s) {
  if (!s.stl_multi_frames) return {{s.stl_x, s.stl_y, s.stl_z}};
  const int n = s.stl_frames;
  if (n < 1 || n > kMaxModelViews) return {};
  auto step = [n](bool change, int from, int to) { return change && n > 1 ? float(to - from) / float(n - 1) : 0.0f; };
  const float sx = step(s.stl_change_x, s.stl_x_from, s.stl_x_to), sy = step(s.stl_change_y, s.stl_y_from, s.stl_y_to),
              sz = step(s.stl_change_z, s.stl_z_from, s.stl_z_to);
  std::vector<TViewAngles> v;
  v.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i)
    v.push_back({int(std::nearbyint(i * sx + s.stl_x_from)), int(std::nearbyint(i * sy + s.stl_y_from)),
                 int(std::nearbyint(i * sz + s.stl_z_from))});
  return v;
}

void add_model_readers(TReaderSet& set) {
  set.emplace("stl_read", stl_read);
  set.emplace("stp_2d_read", stp_2d_read);
}

}  // namespace pav
