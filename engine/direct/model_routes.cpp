/*
 * Turns 3D models into other model formats or 2D drawings, and 2D drawings into models, by
 * chaining outside programs through temporary files. The programs' exit codes are not looked at
 * here: the file a program leaves tells whether the next step can run, and result_of makes the
 * final check on the output. convert_3d_stl is the hub, calling itself with a simpler source or
 * target. The IGES, X3D, DXF and drawing routes get their intermediate STEP or STL from it or from
 * model_to_stl. Failures of nested routes are passed through a TSaid, which words the final error.
 */
#include "engine/direct/model_routes.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "engine/direct/camera_astro.h"
#include "engine/direct/direct_capabilities.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/stl_to_wrl.h"
#include "engine/services/archive_unpack.h"
#include "engine/services/file_utils.h"
#include "engine/services/model_routines.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "formats/format_sets.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

// A model the mesher or a viewer takes longer than this for is taken for a loop.
constexpr int kMeshMs = 600 * 1000;

bool is_step(const std::string& e) { return e == ".stp" || e == ".step"; }
bool is_iges(const std::string& e) { return e == ".igs" || e == ".iges"; }
bool is_gltf(const std::string& e) { return e == ".glb" || e == ".gltf"; }

// Reports failure through the return value and does not throw for a file that cannot be copied. An
// existing target is replaced.
bool copy_over(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return !ec && exists_file(to);
}

// Our OpenCASCADE program with a subcommand or the converter's plain arguments.
void pavmesh(const char* tool, const std::vector<std::string>& args) {
  // Nothing is returned, so a tool that fails, or runs past kMeshMs, shows only as a missing
  // output. Callers test for the file.
  ToolCommand cmd(std::string("utl\\openc\\") + tool);
  cmd.args = args;
  exec_cmd_timeout(cmd, kMeshMs);
}

// A 3MF package is read whole into memory by the mesh tool: its members unpacked together stay
// under this.
constexpr std::uint64_t kMaxModelPackage = 512ull << 20;

// Lets the unique_ptr below close the archive on every early return.
struct ArchiveFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// The package is a zip whose members have safe names and, unpacked, fit the limit. Every member
// is inflated to count its bytes: declared sizes can lie.
bool model_package_checked(const std::string& file, std::string& why) {
  // Members are inflated into one 64 KiB buffer and dropped, so the check writes nothing to disk
  // and its memory use does not grow with the package.
  std::unique_ptr<struct archive, ArchiveFree> a(archive_read_new());
  archive_read_support_format_zip(a.get());
  if (archive_read_open_filename(a.get(), file.c_str(), 1 << 16) != ARCHIVE_OK) {
    why = "the 3MF file is no zip package";
    return false;
  }
  std::uint64_t total = 0;
  std::vector<char> buf(1 << 16);
  for (archive_entry* e = nullptr;;) {
    const int r = archive_read_next_header(a.get(), &e);
    // Reaching the end of the archive is the one way to pass. A warning on a header is tolerated,
    // any other status refuses the package.
    if (r == ARCHIVE_EOF) return true;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      why = "the 3MF package is damaged";
      return false;
    }
    const char* name = archive_entry_pathname(e);
    // A member without a readable name is checked as an empty name, since a std::string must not
    // be built from a null pointer.
    if (const std::string bad = unsafe_member_name(name ? name : ""); !bad.empty()) {
      why = "the 3MF package holds a member that may not be unpacked: " + bad;
      return false;
    }
    // A count of 0 ends the member, a negative one is a read error.
    for (la_ssize_t n; (n = archive_read_data(a.get(), buf.data(), buf.size())) != 0;) {
      if (n < 0) {
        why = "the 3MF package is damaged";
        return false;
      }
      total += std::uint64_t(n);
      // Tested after each block, so a package that inflates enormously is given up at most one
      // buffer past the limit. The total runs over all members: two of 300 MiB each are refused,
      // though either alone would fit.
      if (total > kMaxModelPackage) {
        why = "the 3MF package unpacks to more than " + std::to_string(kMaxModelPackage >> 20) + " MiB";
        return false;
      }
    }
  }
}

// STL sources reach a tool only when their facet count fits their size.
TResult model_readable(const std::string& file) {
  // Other extensions pass unchecked. The choice goes by the file's name, not its content.
  const std::string e = own_extension(file);
  if (e != ".stl" && e != ".3mf") return {};
  std::string why;
  if (e == ".stl" ? stl_counts_checked(file, why) : model_package_checked(file, why)) return {};
  return TResult::fail(why);
}

// The file on disk decides, even when a nested route reported a failure on the way. An empty
// output must go first, or it would count as a result.
TResult result_of(const TSaid& said, const std::string& output) {
  drop_empty(output);
  if (exists_file(output)) return {};
  return said.fail("the 3D converter wrote nothing");
}

// The projected view of an STL or STEP model as SVG, turned by the job's angles.
void projected_view(const TMainSettings& s, const std::string& model, const std::string& svg) {
  // Both tools get the same X and Z angles, but the STL tool takes Y with the opposite sign: a
  // turn of 30 is passed to it as minus 30.
  const std::string rx = std::to_string(s.stl_x), ry = std::to_string(s.stl_y), rz = std::to_string(s.stl_z);
  if (is_step(own_extension(model)))
    pavmesh("StepToPng.exe", {"hlr", model, "-o", svg, "--hlr", "--svg", "-z", "0.9", "-rx", rx, "-ry", ry, "-rz", rz});
  else
    pavmesh("vtk_stl2svg.exe", {"stl2svg", model, svg, "both", rx, std::to_string(-s.stl_y), rz});
  drop_empty(svg);
}

}  // namespace

// The order of the cases matters: each one relies on those above having returned. The recursion
// ends because every nested call has moved on to an STL or STEP source, or to a ".stp" target.
TResult convert_3d_stl(TPavDirect& d, const std::string& source, const std::string& output) {
  TSaid said;
  const std::string se = own_extension(source), oe = own_extension(output);
  if (TResult r = model_readable(source); !r.ok()) return r;
  // Both spellings of an extension count as one format, so ".stp" to ".step" is a plain copy and
  // no tool touches the model.
  if ((se == oe && se == ".stl") || (is_step(se) && is_step(oe)) || (is_iges(se) && is_iges(oe)))
    return copy_over(source, output) ? TResult{} : TResult::fail("");
  if (oe == ".step") {
    // The mesh converters know STEP under ".stp" only.
    const ScopedFile stp(make_temp_name() + ".stp");
    if (said(convert_3d_stl(d, source, stp)).ok()) copy_over(stp, output);
    return result_of(said, output);
  }
  // From 3MF to ".stp", for example, the package becomes an STL here, and the nested call takes
  // that STL to STEP.
  if (se == ".3mf") {
    // assimp reads 3MF itself; the level of detail has no effect on its triangle meshes.
    const ScopedFile stl(make_temp_name() + ".stl");
    assimp_export(source, stl);
    drop_empty(stl);
    if (exists_file(stl)) {
      if (oe == ".stl") copy_over(stl, output);
      else said(convert_3d_stl(d, stl, output));
    }
    return result_of(said, output);
  }
  // IGES goes through STEP, so a mesh output is then made by the STEP branch with the job's level
  // of detail.
  if (is_iges(se)) {
    const ScopedFile stp(make_temp_name() + ".stp");
    pavmesh("anyconvert.exe", {source, stp});
    if (exists_file(stp)) {
      if (is_step(oe)) copy_over(stp, output);
      else said(convert_3d_stl(d, stp, output));
    }
    return result_of(said, output);
  }
  // A direct export is tried first here. If it leaves nothing, control falls through to the routes
  // below instead of failing.
  if (se == ".obj" || is_gltf(oe)) {
    assimp_export(source, output);
    drop_empty(output);
    if (exists_file(output)) return {};
  }
  if (is_step(se)) {
    // The copy gives the tool a ".stp" name even when the source is called ".step".
    const ScopedFile stp(make_temp_name() + ".stp");
    if (copy_over(source, stp))
      pavmesh("stpconvert.exe", {stp, output, model_step_tolerance(d.pSettings->lod_3d)});
  } else if (se != ".fbx" && oe != ".stp") {
    // Other meshes take a detour through 3DS. FBX sources and STEP targets skip it and go straight
    // to the export below.
    const ScopedFile three_ds(make_temp_name() + ".3ds");
    assimp_export(source, three_ds);
    drop_empty(three_ds);
    if (exists_file(three_ds)) assimp_export(three_ds, output);
  }
  drop_empty(output);
  // The last try for every route that falls through to here: one direct export from the untouched
  // source.
  if (!exists_file(output)) assimp_export(source, output);
  return result_of(said, output);
}

// IGES is written from an STL or a STEP file, so other sources are brought to STEP first. A 3MF
// thus passes through STL and STEP before it becomes IGES.
TResult convert_3d_igs(TPavDirect& d, const std::string& source, const std::string& output) {
  TSaid said;
  const std::string se = own_extension(source);
  if (TResult r = model_readable(source); !r.ok()) return r;
  const ScopedFile middle(make_temp_name() + (se == ".stl" ? ".stl" : ".stp"));
  if (se == ".stl" || is_step(se)) copy_over(source, middle);
  else said(convert_3d_stl(d, source, middle));
  if (exists_file(middle)) pavmesh("anyconvert.exe", {middle, output});
  return result_of(said, output);
}

TResult convert_3d_x3d(TPavDirect& d, const std::string& source, const std::string& output) {
  const TMainSettings& s = *d.pSettings;
  TSaid said;
  const std::string se = own_extension(source);
  if (TResult r = model_readable(source); !r.ok()) return r;
  // The scene is written from the triangles of an STL (a 3MF becomes one first) or from a STEP
  // model; assimp's own X3D export is not well-formed XML.
  const bool mesh = se == ".stl" || se == ".3mf";
  // The name is kept as a string because the scene's name is derived from it below.
  const std::string middle = make_temp_name() + (mesh ? ".stl" : ".stp");
  const ScopedFile middle_file(middle);
  if (se == ".stl" || is_step(se)) copy_over(source, middle);
  else said(convert_3d_stl(d, source, middle));
  if (exists_file(middle)) {
    std::vector<std::string> args{"x3d", middle};
    if (s.x3d_html) args.push_back("--html");
    pavmesh("stp2x3d.exe", args);
    // The tool is given no output name: the scene is looked for beside the middle file, under the
    // same stem. Holding it in a ScopedFile removes it on leaving the block.
    const ScopedFile scene(fs::path(middle).replace_extension(s.x3d_html ? ".html" : ".x3d").string());
    drop_empty(scene);
    if (exists_file(scene) && x3d_set_generator(scene) == 0) copy_over(scene, output);
  }
  return result_of(said, output);
}

TResult convert_stp2stl_shapes(TPavDirect& d, const std::string& source, const std::string& output) {
  const ScopedFile stp(make_temp_name() + ".stp");
  if (copy_over(source, stp))
    pavmesh("stpconvert.exe", {stp, output, model_step_tolerance(d.pSettings->lod_3d), "1"});
  const std::string ext = own_extension(output) == ".stl" ? ".stl" : ".stp";
  // Numbers are probed from 1 until one is missing, so a gap would end the list. With output
  // "a.stl" the first shape is "a.stl_1.stl", listed as page 0.
  for (int n = 1;; ++n) {
    const std::string shape = output + "_" + std::to_string(n) + ext;
    if (!exists_file(shape)) break;
    d.TempFiles.push_back({shape, n - 1, {}});
  }
  if (!d.TempFiles.empty()) return {};
  return TResult::fail("the model holds no shape that could be written");
}

TResult dxf_to_3d(TPavDirect& d, const std::string& source, const std::string& output) {
  const TMainSettings& s = *d.pSettings;
  TSaid said;
  const std::string oe = own_extension(output);
  // An extrusion of 0 means the default height, except for IGES, which keeps the flat faces.
  const int height = (s.extrusion == 0 && !is_iges(oe)) ? 25 : s.extrusion;
  // Each output below starts from `model`, the extruded drawing after a second pass through
  // anyconvert. If either step fails, `model` is missing and the route stops.
  const ScopedFile drawn(make_temp_name() + ".igs"), model(make_temp_name() + ".igs");
  pavmesh("dxf2iges.exe", {"dxf2iges", source, drawn, std::to_string(height)});
  if (exists_file(drawn)) pavmesh("anyconvert.exe", {drawn, model});
  if (!exists_file(model)) return TResult::fail("the drawing holds no closed outline to extrude");
  if (is_iges(oe)) {
    copy_over(model, output);
  } else if (is_step(oe)) {
    pavmesh("anyconvert.exe", {model, output});
  } else if (oe == ".stl") {
    model_to_stl(model, output, s.lod_3d);
  } else if (oe == ".wrl" || is_gltf(oe)) {
    // VRML and glTF are written from triangles, so the solid is meshed first with the job's level
    // of detail.
    const ScopedFile stl(make_temp_name() + ".stl");
    model_to_stl(model, stl, s.lod_3d);
    if (exists_file(stl)) {
      if (oe == ".wrl") said(d.call("convert_stl_to_wrl", stl, output));
      else said(convert_3d_stl(d, stl, output));
    }
  } else if (oe == ".x3d" || oe == ".html") {
    // The model is IGES at this point, so the X3D route turns it into STEP before writing the
    // scene.
    said(convert_3d_x3d(d, model, output));
  }
  return result_of(said, output);
}

TResult convert_stl2dxf(TPavDirect& d, const std::string& source, const std::string& output) {
  if (TResult r = model_readable(source); !r.ok()) return r;
  // The -c switch turns off admesh's own checks of the mesh.
  exec_cmd_timeout(ToolCommand("utl\\admesh.exe", {"-c", "--write-dxf=" + output, source}), kMeshMs);
  return result_of(TSaid{}, output);
}

TResult convert_3d_vec(TPavDirect& d, const std::string& source, const std::string& output) {
  const TMainSettings& s = *d.pSettings;
  TSaid said;
  const std::string se = own_extension(source);
  std::string D = own_extension(output);
  // The dot is cut off because the format sets and the comparisons below use bare names such as
  // "dxf".
  if (!D.empty()) D.erase(0, 1);
  if (D == "dwg") return TResult::fail(routine_unavailable_reason("convert_3d_dwg"), TOutcome::Unsupported);
  if (TResult r = model_readable(source); !r.ok()) return r;
  // The model: STEP with curved surfaces keeps its exact shape for the hidden-line view; every
  // other model is meshed. IFC has no STEP converter here and takes the mesh too.
  std::string model = source;
  // Declared at function level because `model` may name this file until the end. In a narrower
  // scope it would be deleted before the view is drawn.
  ScopedFile meshed(make_temp_name() + ".stl");
  if (se != ".stl" && !(is_step(se) && step_has_curved_surfaces(source))) {
    model_to_stl(source, meshed, s.lod_3d);
    model = meshed;
  }
  if (!exists_file(model)) return TResult::fail("the model could not be meshed");
  // Flat means the mesh's own triangles instead of a projected view. For a format outside
  // ModelViewOutputs, DXF and DGN are flat while stp_2d is off and projected while it is on. Any
  // other such format also comes out flat, and is refused on the next lines.
  const bool flat = !formats::holds(formats::TFormatSet::ModelViewOutputs, D) && (!s.stp_2d || (D != "dxf" && D != "dgn"));
  if (flat) {
    if (D != "dxf" && D != "dgn") return TResult::fail("a 3D model is drawn as ." + D + " only as a projected view");
    // A curved STEP model was left unmeshed above for the hidden-line view, but the flat route
    // needs an STL, so it is meshed now.
    if (model != meshed.path() && is_step(own_extension(model))) {
      model_to_stl(model, meshed, s.lod_3d);
      model = meshed;
    }
    const ScopedFile dxf(make_temp_name() + ".dxf");
    if (said(convert_stl2dxf(d, model, dxf)).ok()) {
      if (D == "dxf") copy_over(dxf, output);
      else said(d.call("convert_dxf_shp2dgn", dxf, output));
    }
    return result_of(said, output);
  }
  const ScopedFile view(make_temp_name() + ".svg");
  projected_view(s, model, view);
  if (!exists_file(view)) return TResult::fail("the projected view was not drawn");
  // The thumbnail is a by-product: it is drawn only while none exists, and a failure here does not
  // fail the conversion.
  if (s.create_any_thumb && !d.thumb_file.empty() && !exists_file(d.thumb_file)) {
    const ScopedFile png(make_temp_name() + ".png");
    if (svg_to_png(view, png, 36, true).ok()) copy_over(png, d.thumb_file);
  }
  if (D == "svg") {
    copy_over(view, output);
  } else if (formats::holds(formats::TFormatSet::AdobeOutputs, D)) {
    d.simple_conversion = true;
    said(d.call("vec2adobe", view, output, 0));
  } else if (D != "dxf") {
    said(d.call("vec2vec", view, output));
  } else {
    const ScopedFile pdf(make_temp_name() + ".pdf"), dxf(make_temp_name() + ".dxf");
    // The steps run in order and stop at the first failure. If only the last one fails, the one
    // that sets the DXF version, the DXF is still delivered as convert_pdf2dxf wrote it.
    if (said(d.call("convert_svg2pdf_for_dxf", view, pdf)).ok() && said(d.call("convert_pdf2dxf", pdf, dxf)).ok() &&
        !said(d.call("convert_dwg_dxf", dxf, output, s.dxf_version)).ok() && exists_file(dxf))
      copy_over(dxf, output);
  }
  // A nested route may leave its result in TempFiles instead of at `output`, so either counts as
  // done.
  if (exists_file(output) || !d.TempFiles.empty()) return {};
  return result_of(said, output);
}

}  // namespace pav
