#include "engine/readers/model_readers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/readers/pav_read.h"
#include "engine/readers/reader_output.h"
#include "engine/services/file_utils.h"
#include "engine/services/model_routines.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "engine/services/virtual_display.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/image_io.h"
#include "platform/text.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

constexpr int kViewTimeoutMs = 180000;
constexpr double kPi = 3.14159265358979323846;

TResult fail(TPavRead& r, std::string why) {
  remove_quiet(r.o_file);
  if (r.pages) r.pages->clear();
  return TResult::fail(std::move(why));
}

std::string number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.6f", std::fabs(v) < 1e-9 ? 0.0 : v);
  return buf;
}

std::string triple(const std::array<double, 3>& v) { return number(v[0]) + "," + number(v[1]) + "," + number(v[2]); }

// "Label: x,y,z" of the viewer's report.
bool parse_triple(const std::string& text, const std::string& label, std::array<double, 3>& v) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return false;
  const char* p = text.c_str() + at + label.size();
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    v[std::size_t(i)] = std::strtod(p, &end);
    if (end == p || !std::isfinite(v[std::size_t(i)])) return false;
    p = end;
    if (i < 2) {
      if (*p != ',') return false;
      ++p;
    }
  }
  return true;
}

ToolCommand viewer(const std::string& display) {
  ToolCommand cmd("f3d.exe");
  // No user configuration may change what is drawn.
  cmd.arg("--dry-run").arg("--quiet");
  cmd.env = {"DISPLAY=" + display};
  return cmd;
}

// The viewer's own framing of the whole model, asked once per model: the centre it looks at and
// the distance that shows all of it at its view angle from any side.
bool model_frame(const std::string& model, const std::string& display, TModelFrame& f) {
  ScopedFile report(make_temp_name() + ".txt");
  ToolCommand cmd = viewer(display);
  // --verbose after --quiet would still be silenced: the report needs its own command.
  cmd.args = {"--dry-run", "--no-render", "--verbose", "--geometry-only", model};
  cmd.to(report.path());
  exec_cmd_timeout(cmd, kViewTimeoutMs);
  std::string text;
  try {
    text = platform::read_file_bytes(report.path());
  } catch (const std::exception&) {
    return false;
  }
  std::array<double, 3> position{};
  if (!parse_triple(text, "Camera position:", position) || !parse_triple(text, "Camera focal point:", f.focal))
    return false;
  f.distance = std::hypot(position[0] - f.focal[0], position[1] - f.focal[1], position[2] - f.focal[2]);
  return f.distance > 0 && std::isfinite(f.distance);
}

enum class Look { Shaded, White, WhiteEdges };

// One view: the camera placed in full (position, centre, up), so that no pair of angles can
// lock the viewer's own turning and a series turns on without a jump.

ToolCommand view_command(const std::string& model, const std::string& png, const TViewCamera& c, Look look,
                         const std::string& display) {
  ToolCommand cmd = viewer(display);
  cmd.arg("--output=" + png).arg("--resolution=800,600").arg("--bg-color=1,1,1");
  if (look == Look::Shaded)
    cmd.arg("--color=0.55,0.65,0.85");
  else
    cmd.arg("--color=1,1,1");
  if (look == Look::WhiteEdges) cmd.arg("--edges").arg("--line-width=1");
  cmd.arg("--camera-position=" + triple(c.position)).arg("--camera-focal-point=" + triple(c.focal));
  cmd.arg("--camera-view-up=" + triple(c.up));
  cmd.arg(model);
  return cmd;
}

bool load_png(const std::string& file, TPxBitmap& bmp) {
  TImageIO io(&bmp);
  io.LoadFromFile(file);
  if (io.Aborting() || bmp.IsEmpty()) return false;
  bmp.ChangePixelFormat(px24RGB);
  return !bmp.IsEmpty();
}

TResult model_read(TPavRead& r, bool edges) {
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
  TModelFrame frame;
  if (!model_frame(model, display, frame))
    return fail(r, tool_missing ? "the 3D viewer (f3d) is not installed" : "the model could not be read");
  remove_quiet(r.o_file);
  // One view's picture, or why it is missing.
  struct TView {
    TPxBitmap picture;
    std::string failed;
  };
  auto render = [&](std::size_t i, TView& v) {
    const TViewAngles& a = views[i];
    const std::string which = views.size() > 1 ? "view " + std::to_string(i + 1) + " of " + std::to_string(views.size()) +
                                                     " (" + std::to_string(a.x) + ", " + std::to_string(a.y) + ", " +
                                                     std::to_string(a.z) + ")"
                                               : "the view";
    const TViewCamera camera = view_camera(a, frame);
    // A line drawing is the difference the edges make to the same white model: the viewer's
    // lights would leave its faces grey.
    TPxBitmap plain;
    auto draw = [&](Look look, TPxBitmap& into) -> std::string {
      ScopedFile png(make_temp_name() + ".png");
      exec_cmd_timeout(view_command(model, png, camera, look, display), kViewTimeoutMs);
      if (!exists_file(png)) return tool_missing ? "the 3D viewer (f3d) is not installed" : which + " was not drawn";
      return load_png(png, into) ? std::string() : which + " could not be read back";
    };
    // Both pictures of a line drawing are drawn at once.
    std::string plain_failed;
    std::thread beside;
    if (edges) beside = std::thread([&] { plain_failed = draw(Look::White, plain); });
    v.failed = draw(edges ? Look::WhiteEdges : Look::Shaded, v.picture);
    if (beside.joinable()) beside.join();
    if (v.failed.empty()) v.failed = plain_failed;
    if (v.failed.empty() && edges) {
      TPxBitmap drawing;
      if (!edge_drawing(plain, v.picture, drawing)) v.failed = which + " could not be read back";
      else drawing.SwitchTo(&v.picture);
    }
    return which;
  };
  // The viewer draws on one core and the X server takes several clients: views are drawn a few
  // at a time (a line drawing is two renders), and go into the pages in their order.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t batch = std::clamp<std::size_t>(cores / (edges ? 4 : 2), 1, 4);
  TPageSink sink(r);
  for (std::size_t first = 0; first < views.size(); first += batch) {
    const std::size_t n = std::min(batch, views.size() - first);
    std::vector<TView> drawn(n);
    std::vector<std::string> names(n);
    {
      std::vector<std::thread> workers;
      for (std::size_t k = 1; k < n; ++k) workers.emplace_back([&, k] { names[k] = render(first + k, drawn[k]); });
      names[0] = render(first, drawn[0]);
      for (std::thread& t : workers) t.join();
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (!drawn[k].failed.empty()) return fail(r, drawn[k].failed);
      TPxIOParams params;
      if (!sink.in_list()) params.TIFF_Compression = ioTIFF_LZW;
      auto page = std::make_unique<TPxBitmap>();
      drawn[k].picture.SwitchTo(page.get());
      if (!sink.add(std::move(page), &params)) return fail(r, names[k] + " could not be added to the pages");
    }
  }
  return {};
}

TResult stl_read(TPavRead& r, int) { return model_read(r, false); }
TResult stp_2d_read(TPavRead& r, int) { return model_read(r, true); }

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

TViewCamera view_camera(const TViewAngles& a, const TModelFrame& f) {
  // The model turns about x, then y, then z of the fixed axes (M = Rz Ry Rx) before a camera on
  // +z with +y up; seen from the model, that camera sits on M's third row with M's second row up.
  auto rad = [](int deg) { return double(deg) * kPi / 180; };
  const double ca = std::cos(rad(a.x)), sa = std::sin(rad(a.x)), cb = std::cos(rad(a.y)), sb = std::sin(rad(a.y)),
               cc = std::cos(rad(a.z)), sc = std::sin(rad(a.z));
  // Rows 2 and 3 of Rz(c) Ry(b) Rx(a).
  const std::array<double, 3> up{sc * cb, sc * sb * sa + cc * ca, sc * sb * ca - cc * sa};
  const std::array<double, 3> back{-sb, cb * sa, cb * ca};
  TViewCamera c;
  c.focal = f.focal;
  c.up = up;
  for (std::size_t i = 0; i < 3; ++i) c.position[i] = f.focal[i] + f.distance * back[i];
  return c;
}

bool edge_drawing(TPxBitmap& plain, TPxBitmap& edged, TPxBitmap& out) {
  const int w = plain.GetWidth(), h = plain.GetHeight();
  if (w != edged.GetWidth() || h != edged.GetHeight() || plain.GetPixelFormat() != px24RGB ||
      edged.GetPixelFormat() != px24RGB || !out.Allocate(w, h, px8g))
    return false;
  for (int y = 0; y < h; ++y) {
    const TRGB* p = plain.GetPPixels_px24RGB(0, y);
    const TRGB* e = edged.GetPPixels_px24RGB(0, y);
    std::uint8_t* o = out.GetScanLine(y);
    for (int x = 0; x < w; ++x) {
      const int d = std::max({std::abs(p[x].r - e[x].r), std::abs(p[x].g - e[x].g), std::abs(p[x].b - e[x].b)});
      // Edges darken even the darkest faces by a third of white; full strength from there.
      o[x] = std::uint8_t(255 - std::min(255, d * 3));
    }
  }
  return true;
}

void add_model_readers(TReaderSet& set) {
  set.emplace("stl_read", stl_read);
  set.emplace("stp_2d_read", stp_2d_read);
}

}  // namespace pav
