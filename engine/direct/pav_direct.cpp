/*
 * Carries one source file to one output by way of a table of routes. Direct resets the per-job
 * state, repairs or copies the source, picks a route row for the two format keys, lets run_row
 * carry it out, then checks what was written and removes the working files. The steps share
 * members: s_file is the current working source, TempFiles holds output in several files, made_
 * the intermediates to delete, found a number a routine reports back, and reason_ the last reason
 * given. Routines are looked up by name, so one absent from the table gives an Unsupported result.
 */
#include "engine/direct/pav_direct.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "engine/direct/direct_capabilities.h"
#include "engine/direct/dxf_plt_edits.h"
#include "engine/direct/plt_lines.h"
#include "engine/direct/plt_repairs.h"
#include "engine/direct/route_table.h"
#include "engine/services/content_probes.h"
#include "engine/services/file_utils.h"
#include "engine/services/gdal_vector.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_limits.h"
#include "formats/format_sets.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "settings/option_table.h"

namespace pav {

namespace {

bool non_empty(const std::string& f) { return !f.empty() && exists_file(f) && get_file_size(f) > 0; }

// A layer name as part of a file name: no "/", NUL or control characters.
std::string clean_layer_name(const std::string& name) {
  std::string r;
  // The loop variable is unsigned, so UTF-8 bytes above 127 do not compare as negative and pass
  // unchanged. Each replaced byte becomes one underscore: "A/B" gives "A_B".
  for (unsigned char c : name) r += (c < 32 || c == '/' || c == 127) ? '_' : char(c);
  return r;
}

// Keys and lists carry a semicolon on both sides of each entry, which makes a plain substring
// search exact: ";ps;" is not found in ";eps;pdf;".
bool in_list(std::string_view key, std::string_view list) { return list.find(key) != std::string_view::npos; }

}  // namespace

// Unpacks block by block, so memory use stays at two 64 KiB buffers whatever the size of the
// drawing. Only a stream that reaches its end mark within the cap counts; after a truncated,
// damaged, empty or oversized one the target is removed and why says what happened.
bool gunzip_capped(const std::string& source, const std::string& target, std::uint64_t cap, std::string& why,
                   bool* too_large) {
  if (too_large) *too_large = false;
  std::ifstream in(source, std::ios::binary);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!in || !out) {
    why = "cannot open the drawing to unpack it";
    return false;
  }
  z_stream z{};
  // Adding 16 to the window bits makes zlib accept a gzip header and trailer only, so a bare zlib
  // or deflate stream fails at the first inflate.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&z, inflateEnd);
  std::vector<unsigned char> ib(1 << 16), ob(1 << 16);
  std::uint64_t total = 0;
  int rc = Z_OK;
  bool ok = false;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0) {
      in.read(reinterpret_cast<char*>(ib.data()), std::streamsize(ib.size()));
      z.avail_in = unsigned(in.gcount());
      z.next_in = ib.data();
      if (z.avail_in == 0) break;  // truncated
    }
    z.avail_out = unsigned(ob.size());
    z.next_out = ob.data();
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    const std::size_t got = ob.size() - z.avail_out;
    total += got;
    // Checked before the write, so the target never grows past the cap even when a small file
    // unpacks to a huge one. The shift turns bytes into MiB for the message: 268435456 >> 20 is
    // 256.
    if (total > cap) {
      why = "the unpacked drawing is larger than " + std::to_string(cap >> 20) + " MiB";
      if (too_large) *too_large = true;
      break;
    }
    out.write(reinterpret_cast<const char*>(ob.data()), std::streamsize(got));
    // Set after the last block is written; leaving the loop by any break keeps it false, which
    // sends the call to the failure branch below.
    ok = rc == Z_STREAM_END;
  }
  out.close();
  // The stream is closed before this test so that a write error found while flushing, such as a
  // full disk, also counts as failure.
  if (!ok || !out || total == 0) {
    if (why.empty()) why = "the drawing is no complete gzip stream";
    remove_quiet(target);
    return false;
  }
  return true;
}

// Tells whether a path holds a character outside a small plain set. "/tmp/a_1.plt" may stay, while
// "/tmp/my plan.plt" and "/tmp/a-1.plt" need a copy, as does any name with non-ASCII letters. A
// .dgn gets false here because Direct has its own test that copies it whatever its name.
bool needs_safe_copy(const std::string& path) {
  if (own_extension(path) == ".dgn") return false;
  if (path.empty()) return true;
  for (unsigned char c : path) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ':' ||
                    c == '/' || c == '.' || c == '_';
    if (!ok) return true;
  }
  return false;
}

bool TPavDirect::has(std::string_view routine) const { return set().find(routine) != set().end(); }

// Entry for a single routine outside a route: the old reason is cleared first, and the routine's
// own reason travels in the result. Steps inside a conversion go through call instead, which also
// keeps the reason in reason_.
TResult TPavDirect::run(std::string_view routine, const std::string& src, const std::string& out, int arg) {
  reason_.clear();
  return dispatch(routine, src, out, arg);
}

TResult TPavDirect::dispatch(std::string_view routine, const std::string& src, const std::string& out, int arg) {
  const auto it = set().find(routine);
  if (it == set().end()) {
    return TResult::fail(routine_unavailable_reason(routine), TOutcome::Unsupported);
  }
  return it->second(*this, src, out, arg);
}

// Callers often ignore the result and look for the output file instead, so the reason is stored
// here, where Direct can still report it at the end.
TResult TPavDirect::call(std::string_view routine, const std::string& src, const std::string& out, int arg) {
  TResult r = dispatch(routine, src, out, arg);
  // A routine that gives no reason leaves the one already said standing for the log line.
  if (!r.ok() && !r.reason.empty()) reason_ = r.reason;
  return r;
}

TResult TPavDirect::pdf_page(const std::string& source, const std::string& output, int page) {
  return call("pdf_page", source, output, page);
}

// The reference drawing (adobe2plt_pdf_file) gives the width the plot keeps; a width the plotter
// converter handed wins over it.
int TPavDirect::change_plt(const std::string& file, const std::string&) {
  return finish_plt(file, *pSettings, plt_reference_width(adobe2plt_pdf_file, *pSettings), false);
}

int TPavDirect::change_plt_from_sc(const std::string& file) {
  // Direct sets width_for_plt to -1 at its start, so a value above 0 means a converter handed one
  // over. It is multiplied by 40 and rounded to a whole number: 210 becomes 8400.
  const double w = width_for_plt > 0 ? std::nearbyint(40.0 * width_for_plt)
                                     : plt_reference_width(adobe2plt_pdf_file, *pSettings);
  return finish_plt(file, *pSettings, w, true);
}

// Registers the name before any file exists; Direct removes whatever is behind it once the row has
// run. Some rows read the name back with made_.back(), so no other temp call may come between the
// two uses.
std::string TPavDirect::temp(const std::string& ext) {
  made_.push_back(make_temp_name() + ext);
  return made_.back();
}

// Expects s_file, o_file and pSettings to be set. Success means a non-empty o_file or at least one
// non-empty file in TempFiles. s_file moves on to each working copy and is not set back, so a
// caller sets it again before reusing the object.
TResult TPavDirect::Direct() {
  TResult r = TResult::fail("");  // nothing made yet
  bool no_route = false;
  simple_conversion = svg_without_wh = adobe2plt = from_cdr = compress_pdf = sc_plt_mono = false;
  width_for_plt = -1.0f;
  height_for_plt = -1;
  sc_paper_size = -1;
  param2 = 0;
  route_row = 0;
  reason_.clear();
  clear_tool_limit_reason();
  notes.clear();
  made_.clear();
  TempFiles.clear();
  if (!pSettings) throw std::logic_error("TPavDirect: no settings");
  const TMainSettings& s = *pSettings;

  apppath = include_backslash(platform::program_dir().string());
  g_ext1 = own_extension(s_file);
  g_ext2 = own_extension(o_file);
  std::string src_key = extension_key(s_file);
  // What the source is: the worker's kind of it, or (an inner conversion) looked at here once.
  std::optional<TSourceKind> own_kind;
  // A handed-over kind holds only for the file it was made from, hence the path comparison. The
  // optional outside the expression keeps an own kind alive for the reference. Both are settled
  // before any repair, so kind describes the source as it came in.
  const TSourceKind& kind = source_kind && source_kind->path() == s_file
                                ? *source_kind
                                : own_kind.emplace(TSourceKind::of_file(s_file, original_filename));
  const std::string dst_key = extension_key(o_file);
  // Filled before the repairs move s_file into the temporary folder, so it names the folder of the
  // incoming source. A value already present, as in nested_dxf, wins.
  if (path_source.empty()) path_source = include_backslash(fs::path(s_file).parent_path().string());
  const std::string job_name = original_filename.empty() ? s_file : original_filename;
  job_source = job_name;

  // True once s_file no longer names the incoming file. It stops a second copy being made for the
  // sake of a plain name, and it lets the clean-up at the end delete the adopted files.
  bool changed = false;
  std::vector<std::string> adopted;         // temporary sources, deleted at the end
  std::vector<std::string> trees;           // temporary folders, deleted at the end
  auto adopt = [&](const std::string& f) {
    changed = true;
    s_file = f;
    adopted.push_back(f);
  };
  auto fresh = [](const std::string& ext) { return make_temp_name() + ext; };

  // Source repairs, each one optional: a step whose output is missing leaves the source as it was.
  if (src_key == ";ai;" && has("adobe")) {
    const std::string t = fresh(".pdf");
    call("adobe", s_file, t);
    if (exists_file(t)) {
      adopt(t);
      // The key decides the route from here on, so the AI file now takes the PDF rows; the
      // extension is kept in step for later temporary names and messages.
      g_ext1 = ".pdf";
      src_key = ";pdf;";
    }
  }
  // A Unigraphics CGM would be repaired by a converter that has no Linux counterpart; it goes on
  // as it is.
  if (src_key == ";svg;") {
    const std::string steps[] = {"svg_normalize", "svg_move_style_to_top", "svg_remove_background",
                                 "svg_resolve_light_dark"};
    for (const std::string& step : steps) {
      if (step == "svg_remove_background" && !s.svg_remove_back) continue;
      if (!has(step)) continue;
      const std::string t = fresh(".svg");
      // found is how svg_normalize answers besides its file. It is zeroed before each step so that
      // a value left by an earlier routine cannot be read as this one's answer; -1 leaves
      // svg_without_wh false.
      found = 0;
      call(step, s_file, t);
      if (!exists_file(t)) continue;
      if (step == "svg_normalize") svg_without_wh = found != -1;
      // The copy from the previous step has served its purpose once the next one exists. On the
      // first step adopted is empty, so the incoming file itself is not deleted.
      if (!adopted.empty() && adopted.back() == s_file) {
        remove_quiet(s_file);
        adopted.pop_back();
      }
      adopt(t);
    }
  }
  if (src_key == ";pxl;" || src_key == ";prn;") {
    const std::string t = fresh(".pcl");
    if (copy_file_over(s_file, t)) {
      adopt(t);
      src_key = ";pcl;";
    }
  }
  // The source's PDF version is a fact of its kind; a PDF made here from an AI is looked at.
  if (!in_list(dst_key, formats::set_list(formats::TFormatSet::Pdf14Outputs)) && src_key == ";pdf;" &&
      (changed ? is_pdf1_567(s_file) : kind.fact(TSourceFact::Pdf16Or17)) &&
      has("ps_to_pdf14")) {
    const std::string t = fresh(".pdf");
    if (call("ps_to_pdf14", s_file, t).ok() && exists_file(t)) adopt(t);
    else remove_quiet(t);
  }
  std::vector<std::string> companions;
  // Slides go to a library by name, whatever its characters: a copy of gigabytes would buy
  // nothing. Web pages go to the browser as a file address, which carries any name: a copy
  // beside no folder would leave the page's pictures behind.
  if (!in_list(src_key, formats::set_list(formats::TFormatSet::NamedInPlace)) && !changed &&
      (src_key == ";dgn;" || needs_safe_copy(s_file))) {
    // The original path is kept because adopt changes s_file, while the files that belong to the
    // source still have to be found beside it.
    const fs::path p(s_file);
    std::error_code ec;
    if (src_key == ";gltf;") {
      // A glTF refers to its binary data by file name, so both go into a fresh folder under their
      // own names instead of getting new ones. Only a .bin with the same stem is taken along.
      const std::string folder = make_temp_name();
      fs::create_directories(folder, ec);
      const std::string copy = folder + "/" + p.filename().string();
      if (copy_file_over(s_file, copy)) {
        fs::path bin = p;
        bin.replace_extension(".bin");
        if (exists_file(bin.string())) copy_file_over(bin.string(), folder + "/" + bin.filename().string());
        trees.push_back(folder);
        changed = true;
        s_file = copy;
      } else {
        delete_tree(folder);
      }
    } else {
      const std::string copy = fresh(g_ext1);
      if (copy_file_over(s_file, copy)) {
        if (src_key == ";shp;")
          for (const char* ext : {".cpg", ".dbf", ".prj", ".shx"}) {
            // A shapefile is a set of files sharing one stem, so each companion follows the new
            // name: a copy called x1.shp gets x1.dbf and x1.shx. Those missing beside the source
            // are skipped.
            fs::path c = p;
            c.replace_extension(ext);
            fs::path to(copy);
            to.replace_extension(ext);
            if (exists_file(c.string()) && copy_file_over(c.string(), to.string())) companions.push_back(to.string());
          }
        adopt(copy);
      }
    }
  }
  if (src_key == ";wmz;" || src_key == ";emz;") {
    const std::string folder = make_temp_name();
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Listed before unpacking, so the folder goes on both the good and the failing path. The
    // unpacked file lies inside it and needs no entry in adopted.
    trees.push_back(folder);
    fs::path name = fs::path(s_file).filename();
    name.replace_extension(src_key == ";wmz;" ? ".wmf" : ".emf");
    const std::string unpacked = folder + "/" + name.string();
    std::string why;
    if (gunzip_capped(s_file, unpacked, kMaxUnpackedDrawing, why)) {
      changed = true;
      // src_key keeps its packed form, so the route is still looked up under wmz or emz although
      // the working file is now a plain metafile.
      s_file = unpacked;
    } else {
      // This return leaves before the common clean-up at the end, so it has to remove the working
      // files itself.
      for (const std::string& f : adopted) remove_quiet(f);
      for (const std::string& t : trees) delete_tree(t);
      reason_ = why;
      return TResult::fail(reason_);
    }
  }
  if (src_key == ";plt;") {
    const std::string t1 = fresh(g_ext1), t2 = fresh(g_ext1);
    plt_fix_sp(s_file, t1, job_name);
    // The second repair works on the result of the first when there is one, otherwise on the
    // source. The last file made is adopted, and a first one that was replaced is removed at once.
    plt_fix_aa(exists_file(t1) ? t1 : s_file, t2, s.plt_font_scale);
    if (exists_file(t2)) {
      remove_quiet(t1);
      adopt(t2);
    } else if (exists_file(t1)) {
      adopt(t1);
    }
  }
  // A .dat file whose content was recognised as PostScript gets a .ps copy and key, so the route
  // and the tools that go by the extension both see PostScript.
  if (src_key == ";dat;" && kind.key() == ";ps;") {
    const std::string t = fresh(".ps");
    if (copy_file_over(s_file, t)) {
      adopt(t);
      src_key = ";ps;";
    }
  }

  dxf_units = -99;
  // The repairs above run routines that may add page files here; without this, their entries would
  // pass for output of the route.
  TempFiles.clear();

  // The route walk: the first row that takes the pair. The first row hands on to the rows after
  // it when it fails.
  try {
    std::size_t from = 0;
    while (true) {
      const TRoute* row = route_of(src_key, dst_key, s, from);
      // Rows are numbered from 1 so that 0 can mean no usable row: the third entry of the table,
      // at offset 2, becomes 3. A refused row counts as none.
      route_row = row && !row->refused() ? int(row - routes().data()) + 1 : 0;
      if (route_row == 0) {
        // Only a first search that finds nothing makes the pair unsupported. When the first row
        // ran and failed and no later row fits, its failure and reason stand.
        if (from == 0) {
          no_route = true;
          reason_ = no_route_reason(g_ext1, g_ext2);
        }
        break;
      }
      r = run_row(route_row, src_key, dst_key);
      // Cleared between rows as well, so a second attempt starts with no intermediates of the
      // first.
      for (const std::string& f : made_) remove_quiet(f);
      made_.clear();
      // Only row 1 hands on, and the new search starts at offset 1, just behind it. With
      // source_refused set no other row is tried.
      if (route_row == 1 && !r.ok() && !source_refused) {
        from = 1;
        continue;
      }
      break;
    }
  } catch (const std::exception& e) {
    reason_ = e.what();
  } catch (...) {
    reason_ = "the conversion stopped with an unknown error";
  }
  // An exception skips the removal inside the loop, so it is repeated here; after a normal run the
  // list is already empty.
  for (const std::string& f : made_) remove_quiet(f);
  made_.clear();

  // End steps.
  if (exists_file(o_file) && own_extension(o_file) == ".pdf" && s.skip_blank && has("remove_blank_pdf_pages"))
    call("remove_blank_pdf_pages", o_file, "", s.skip_blank_accuracy);
  // An empty file is no result even when the routine reported success. Clearing no_route makes the
  // outcome Failed rather than Unsupported.
  if (exists_file(o_file) && get_file_size(o_file) == 0) {
    remove_quiet(o_file);
    r = TResult::fail("");
    no_route = false;
  }
  std::erase_if(TempFiles, [](const TTempFile& t) { return !non_empty(t.name); });
  // A missing o_file alone is no failure: splitting into pages removes it on purpose, and a layer
  // split lacks it when the first layer is empty.
  if (r.ok() && !non_empty(o_file) && TempFiles.empty()) {
    r = TResult::fail("");
    if (reason_.empty()) reason_ = "the conversion wrote no output";
  }
  // A tool stopped at a limit is why the file failed, whatever its caller made of it.
  if (!r.ok() && !tool_limit_reason().empty()) reason_ = tool_limit_reason();

  // Clean-up of the repaired and unpacked sources.
  if (changed) {
    for (const std::string& f : adopted) remove_quiet(f);
    for (const std::string& c : companions) remove_quiet(c);
  }
  for (const std::string& t : trees) delete_tree(t);
  if (r.ok()) return {};
  // The text comes from reason_, not from r, because many steps return an empty reason after call
  // has already stored the real one.
  return TResult::fail(reason_, no_route ? TOutcome::Unsupported : TOutcome::Failed);
}

// Runs a whole second conversion, source to DXF, with its own object and a copy of the settings.
// The copy is declared before the inner object, so the pointer to it stays valid. from_raster
// switches off the PDF end steps inside, and path_source is passed on because s_file may already
// be a temporary copy.
TResult TPavDirect::nested_dxf(const std::string& out) {
  // The intermediate DXF is asked for in version code 3 without touching the job's own setting.
  TMainSettings copy = *pSettings;
  copy.dxf_version = 3;
  TPavDirect inner;
  inner.pSettings = &copy;
  inner.routines = routines;
  inner.from_raster = true;
  inner.path_source = path_source;
  inner.CS_pstoedit = CS_pstoedit;
  inner.s_file = s_file;
  inner.o_file = out;
  TResult r = inner.Direct();
  if (!r.ok() && !r.reason.empty()) reason_ = r.reason;
  notes.insert(notes.end(), inner.notes.begin(), inner.notes.end());
  // The outer pair did have a route, so an inner Unsupported must not be reported as if it had
  // none.
  if (!r.ok()) r.outcome = TOutcome::Failed;
  return r;
}

// Turns the drawing into one DXF, lists its layers, then extracts and converts them one by one.
// Layers that are empty or fail are left out, and the split succeeds when at least one file was
// made. Failures return an empty reason since call has kept the real one.
TResult TPavDirect::layer_split(const std::string& ext, int version) {
  const std::string folder = make_temp_name();
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Deletes the folder on every way out, including the early returns and exceptions.
  struct Tree {
    std::string f;
    ~Tree() { delete_tree(f); }
  } tree{folder};
  const std::string all = folder + "/qvp123.dxf";
  if (!call("convert_dwg_dxf", s_file, all, 4).ok() || !exists_file(all)) return TResult::fail("");
  const std::string list = folder + "/layers.txt";
  if (!call("dxf_list_layers", all, list).ok()) return TResult::fail("");
  const std::vector<std::string> names = read_plt_lines(list);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string one = make_temp_name() + ".dxf";
    // A layer without entities gives no file.
    if (call("dxf_extract_layer", all, one, int(i)).ok() && exists_file(one) && vector_feature_count(one) != 0) {
      // The first layer takes the job's own output name and the rest get temporary ones. The entry
      // keeps the layer's place in the list, so with an empty second layer the numbers run 0, 2,
      // 3.
      const std::string target = i == 0 ? o_file : make_temp_name() + ext;
      if (call("convert_dwg_dxf", one, target, version).ok() && exists_file(target))
        TempFiles.push_back({target, int(i), clean_layer_name(names[i])});
    }
    remove_quiet(one);
  }
  return TempFiles.empty() ? TResult::fail("") : TResult{};
}

// The shape routine fills TempFiles, one entry per shape, and the second step replaces those files
// in place. The result is that of the shape step alone; a shape whose second step makes no file
// keeps its first one.
TResult TPavDirect::stp_shapes(const std::string& dst_key) {
  TResult r = TResult::fail("");
  // Every shape file through one more routine; the entry then names the new file.
  auto each = [&](const char* routine, const std::string& ext) {
    for (TTempFile& t : TempFiles) {
      const std::string n = make_temp_name() + ext;
      call(routine, t.name, n);
      if (exists_file(n)) {
        remove_quiet(t.name);
        t.name = n;
      }
    }
  };
  // Destinations whose shapes go through one more routine: (list, the shapes' format, routine).
  static const struct {
    std::string_view dst, ext, routine;
  } through[] = {{";glb;gltf;", ".stl", "convert_3d_stl"}, {";x3d;html;", ".stp", "convert_3d_x3d"},
                 {";iges;igs;", ".stp", "convert_3d_igs"}, {";dxf;dwg;", ".stl", "convert_3d_vec"}};
  if (in_list(dst_key, formats::set_list(formats::TFormatSet::StepShapeOutputs))) r = call("convert_stp2stl_shapes", s_file, o_file);
  for (const auto& t : through)
    if (in_list(dst_key, t.dst)) {
      // The output name is only an intermediate here, so it comes from temp and is removed after
      // the row; the shapes in TempFiles are separate files and stay.
      r = call("convert_stp2stl_shapes", s_file, temp(std::string(t.ext)));
      each(std::string(t.routine).c_str(), g_ext2);
    }
  if (in_list(dst_key, ";wrl;")) {
    r = call("convert_stp2stl_shapes", s_file, temp(".stl"));
    each("convert_stl_to_wrl", g_ext2);
  }
  return r;
}

// Applies the paper size first and splits afterwards, so the single pages carry the new size too.
// Inner conversions skip both steps, since their output is only an intermediate.
void TPavDirect::pdf_end_steps(TResult& r, const std::string& src_key, const std::string& dst_key) {
  if (from_raster) return;
  const TMainSettings& s = *pSettings;
  if (r.ok() && dst_key == ";pdf;" && s.pdf_paper != options::kOwnSizePaper && !in_list(src_key, formats::set_list(formats::TFormatSet::PaperlessPdfSources)) &&
      has("pdf_set_paper_size")) {
    const std::string t = temp(".pdf");
    if (call("pdf_set_paper_size", o_file, t, s.pdf_paper).ok()) {
      // The resized file replaces the output by copy, as the temporary one is removed with made_
      // anyway. If the copy leaves nothing behind, the job has lost its output and must fail.
      remove_quiet(o_file);
      copy_file_over(t, o_file);
      if (!exists_file(o_file)) r = TResult::fail("");
    }
  }
  if (s.multipage_option == 3 && dst_key == ";pdf;" && r.ok() && has("pdf_page_count")) {
    // The page count comes from the file itself: the interpreter writes a blank page for a
    // page number past the end, so "until it fails" would never stop at the right page.
    found = 0;
    // The routine reports the count through found, which is read only after success; otherwise the
    // count is 0 and the PDF stays whole.
    const int pages = call("pdf_page_count", o_file, "").ok() ? found : 0;
    for (int n = 1; n <= pages; ++n) {
      const std::string t = make_temp_name() + ".pdf";
      if (!pdf_page(o_file, t, n).ok() || !exists_file(t)) {
        remove_quiet(t);
        break;
      }
      TempFiles.push_back({t, n, {}});
    }
    // The page files now stand for the output. The whole PDF goes only when at least one page was
    // made, so a failed split still leaves a result.
    if (!TempFiles.empty()) remove_quiet(o_file);
  }
}

// Carries out one row, numbered from 1. A handler without the "row:" prefix is itself a routine
// name and is called directly; the others are short procedures below. Unless a branch sets it, r
// stays a failure.
TResult TPavDirect::run_row(int row, const std::string& src_key, const std::string& dst_key) {
  const TMainSettings& s = *pSettings;
  const std::string_view h = routes().at(std::size_t(row - 1)).handler;
  const std::string& src = s_file;
  const std::string& out = o_file;
  TResult r = TResult::fail("");  // nothing made
  auto is = [&](std::string_view n) { return h == n; };
  // first(source, T) into an intermediate file, then second(T, output): when T exists, or
  // (kWhenDone) only when the first step reported success.
  enum Gate { kWhenMade, kWhenDone };
  auto two_steps = [&](std::string_view first, const char* ext, std::string_view second, Gate gate,
                       int first_arg = 0, int second_arg = 0) {
    // When the gate stays shut the second step is not run and r keeps its failure. kWhenMade
    // accepts a file even from a first step that reported an error.
    const std::string t = temp(ext);
    const TResult a = call(first, src, t, first_arg);
    if (gate == kWhenDone ? a.ok() : exists_file(t)) r = call(second, t, out, second_arg);
  };

  if (h.substr(0, 4) != "row:") return call(h, src, out);
  if (is("row:2d_to_3d")) {
    const std::string t = temp(".dxf");
    nested_dxf(t);
    if (exists_file(t)) r = call("dxf_to_3d", t, out);
  } else if (is("row:copy") || is("row:replace_copy")) {
    if (is("row:replace_copy") && exists_file(out)) remove_quiet(out);
    if (copy_file_over(src, out)) r = {};
  } else if (is("row:dwg_layers") || is("row:dxf_layers")) {
    const bool dwg = is("row:dwg_layers");
    const int version = dwg ? s.dwg_version : s.dxf_version;
    r = s.dxf_dwg_extract_layers ? layer_split(dwg ? ".dwg" : ".dxf", version) : call("convert_dwg_dxf", src, out, version);
  } else if (is("row:skp_to_3d")) {
    two_steps("skp2dxf", ".dxf", "dxf_to_3d", kWhenDone);
  } else if (is("row:skp_to_2d")) {
    const std::string t = temp(".dxf"), t2 = temp(".stl");
    if (call("skp2dxf", src, t).ok() && call("dxf_to_3d", t, t2).ok()) r = call("convert_3d_vec", t2, out);
  } else if (is("row:stp_shapes")) {
    r = stp_shapes(dst_key);
  } else if (is("row:3d_to_wrl")) {
    two_steps("convert_3d_stl", ".stl", "convert_stl_to_wrl", kWhenDone);
  } else if (is("row:3d_to_gltf")) {
    if (src_key == ";stp;" || src_key == ";step;") two_steps("convert_3d_stl", ".stl", "convert_3d_stl", kWhenMade);
    else r = call("convert_3d_stl", src, out);
  } else if (is("row:vec_to_svg")) {
    // Goes through a PDF and back to vectors; if that fails, the SVG is made straight from the
    // source instead.
    call("vec2adobe", src, temp(".pdf"), 1);
    r = call("adobe2vec", made_.back(), out);
    if (!r.ok()) r = call("inkscape2svg", src, out);
  } else if (is("row:text_to_pdf")) {
    if (src_key == ";wpd;") two_steps("wpd2txt", ".txt", "text2pdf", kWhenMade);
    else r = call("text2pdf", src, out);
  } else if (is("row:gbr_to_dxf")) {
    // Without an intermediate DXF the result of gbr2dxf stands. With one, the second step decides,
    // since it also sets the DXF or DWG version asked for.
    r = call("gbr2dxf", src, temp(".dxf"));
    if (exists_file(made_.back()))
      r = call("convert_dwg_dxf", made_.back(), out, dst_key == ";dxf;" ? s.dxf_version : s.dwg_version);
  } else if (is("row:pdf_to_pdf")) {
    if (s.create_searchable_pdf) {
      r = call("pdf2pdf_with_ocr", src, out);
    } else {
      if (s.pdf_compression == options::kJpegCompression) compress_pdf = true;
      r = call("pdf2pdf", src, out);
    }
  } else if (is("row:adobe_to_adobe")) {
    if (s.pdf_compression == options::kJpegCompression) compress_pdf = true;
    if (dst_key == ";eps;" || dst_key == ";ps;") {
      call("adobe", src, temp(".pdf"));
      r = call("adobe", made_.back(), out);
    } else {
      r = call("adobe", src, out);
    }
  } else if (is("row:xml_to_adobe") || is("row:xml_to_vec")) {
    two_steps("xml2pdf", ".pdf", is("row:xml_to_adobe") ? "adobe" : "adobe2vec", kWhenMade);
  } else if (is("row:doc_to_pdf")) {
    // An inner conversion takes the PDF as it comes; a job of its own passes it through pdf2pdf
    // once more.
    if (from_raster) r = call("doc2pdf", src, out);
    else two_steps("doc2pdf", ".pdf", "pdf2pdf", kWhenMade);
  } else if (is("row:vec_to_adobe")) {
    if (src_key == ";svg;") simple_conversion = true;
    r = call("vec2adobe", src, out, 0);
    pdf_end_steps(r, src_key, dst_key);
  } else if (is("row:svs_levels")) {
    // Steps down until a level works: a setting of 2 tries 2, 1, 0 and then -1. A setting below -1
    // tries nothing and leaves the failure.
    for (int level = s.svs_level; level >= -1; --level)
      if ((r = call("convert_svs", src, out, level)).ok()) break;
  } else if (is("row:ofx")) {
    if (dst_key == ";pdf;") r = call("ofx2pdf", src, out);
    else two_steps("ofx2pdf", ".pdf", formats::holds(formats::TFormatSet::PostScriptPages, dst_key) ? "adobe" : "adobe2vec", kWhenDone);
  } else {
    // Reached when the table names a procedure this chain does not have. Direct catches it and
    // reports the text as the reason, so a new "row:" name needs a branch here.
    throw std::logic_error("route row " + std::to_string(row) + " has no procedure " + std::string(h));
  }
  return r;
}

}  // namespace pav
