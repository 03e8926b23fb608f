// One save: a finished file (an output, the job's combined file or a thumbnail) put at one
// destination name. At the first save place the file gets its once-only finishing (second-stage
// writer, HPGL extension forms, PDF finishing, metadata); at every place name clashes, the copy
// with its fallback to the Pictures folder, the file info line and the source's file times.
// The finished file is deleted after the last place.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <tuple>
#include <vector>

#include "engine/core/dest_names.h"
#include "engine/core/pipeline_steps.h"
#include "engine/direct/pdf_routes.h"
#include "formats/format_sets.h"
#include "settings/action_line.h"
#include "engine/services/content_probes.h"
#include "engine/services/file_utils.h"
#include "engine/services/gzip_file.h"
#include "engine/services/model_routines.h"
#include "engine/services/pdf_a.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/output_place.h"
#include "engine/services/svg_rewrites.h"
#include "engine/services/png_image_data.h"
#include "engine/services/xmp_embed.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "engine/services/warm_exiftool.h"
#include "platform/atomic_file.h"
#include "platform/product.h"
#include "platform/text.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCrLf = "\r\n";
// A document's XMP packet larger than this goes to the metadata tool as a whole file would.
constexpr std::size_t kMaxCopiedXmpBytes = std::size_t(16) << 20;

std::string change_ext(const std::string& name, const std::string& ext) {
  fs::path p(name);
  p.replace_extension(ext);
  return p.string();
}
// Replaces temp by p when p exists (the finishing step worked).
void replace_by(const std::string& temp, const std::string& p) {
  if (exists_file(p)) place_file(p, temp, false);
}

// A private file (0600) holding qpdf arguments, one a line: passwords stay off the command line.
std::string write_arg_file(const std::vector<std::string>& args) {
  const std::string name = make_temp_name() + ".args";
  std::string text;
  for (const auto& a : args) text += a + "\n";
  platform::write_new_private_file(name, text);
  return name;
}

// True when the file starts as a gzip stream does.
bool is_gzip(const std::string& file) {
  std::ifstream f(file, std::ios::binary);
  char m[2] = {};
  return f.read(m, 2) && m[0] == '\x1f' && m[1] == '\x8b';
}

// The name with an extension of the same letter case as its own (".SVG" becomes ".SVGZ").
std::string with_ext_like(const std::string& name, const std::string& lower_ext) {
  const std::string own = fs::path(name).extension().string();
  const bool upper = !own.empty() && own != lower_ascii(own);
  std::string e = lower_ext;
  if (upper)
    for (char& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return change_ext(name, e);
}

// The SVG packed as SVGZ in place: Tn keeps its name and becomes the gzip stream, so that every
// save place gets it. False when packing failed (the plain SVG stays).
bool pack_svg(const std::string& tn, const std::string& r) {
  const std::string packed = make_temp_name() + ".svgz";
  if (!gzip_file(tn, packed, change_ext(fs::path(r).filename().string(), ".svg"))) return false;
  return !place_file(packed, tn, false);
}

// The files a glTF model of ours names beside it (its buffers: "stem.bin", "stem_0.bin", ...):
// the files of its folder whose names go on from its own stem and that its text names.
std::vector<fs::path> gltf_side_files(const std::string& gltf, const std::string& text) {
  const fs::path p(gltf);
  const std::string stem = p.stem().string();
  std::vector<fs::path> sides;
  std::error_code ec;
  for (fs::directory_iterator it(p.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > stem.size() + 1 && name.compare(0, stem.size(), stem) == 0 &&
        (name[stem.size()] == '.' || name[stem.size()] == '_') && it->path() != p && it->is_regular_file(ec) &&
        text.find("\"" + name + "\"") != std::string::npos)
      sides.push_back(it->path());
  }
  std::sort(sides.begin(), sides.end());
  return sides;
}

// The document information of a finished PDF from the job's settings: the job's own fields, the
// source's when the job copies its metadata, the program as creator and producer.
TPdfDocInfo document_info(const TMainSettings& s, const std::string& source, bool from_raw) {
  TPdfDocInfo info;
  const std::string se = lower_ascii(own_extension(source));
  info.keep_existing = s.copy_exif && (from_raw || (!se.empty() && formats::in_set(formats::TFormatSet::ExifKeepingSources, se)));
  if (info.keep_existing && is_pdf_text(source)) info.copy_from = source;
  const std::tuple<bool, const char*, const std::string*> fields[] = {{s.set_exif_title, "/Title", &s.exif_title},
                                                                      {s.set_exif_author, "/Author", &s.exif_author},
                                                                      {s.set_exif_subject, "/Subject", &s.exif_subject},
                                                                      {s.set_exif_keywords, "/Keywords", &s.exif_keywords}};
  for (const auto& [on, key, value] : fields)
    if (on) info.values.emplace_back(key, *value);
  info.creator = info.producer = std::string("Pictavo ") + product::kVersion;
  if (!s.copy_exif) info.date = pdf_date_now();
  return info;
}

}  // namespace

bool TPavSteps::try_to_copy(TPThread& w, const std::string& temp, const std::string& result, int attempt, bool move) {
  const TJobMessages& m = w.msg();
  if (is_url(w.source.file_name) && attempt == 1) return false;
  std::error_code ec;
  fs::create_directories(fs::path(result).parent_path(), ec);
  // The old result stays until the new one is complete: it is replaced by a rename.
  if (w.file_settings().svg_linked_images && own_extension(temp) == ".svg") {
    // Embedded images move into files beside the result, which links them by name.
    ec = svg_copy_extracting_images(temp, result) ? std::error_code() : std::make_error_code(std::errc::io_error);
    if (!ec && move) remove_quiet(temp);
  } else {
    if (move) set_new_file_mode(temp);
    ec = place_file(temp, result, !move);
  }
  if (!ec) {
    w.append("     " + result + "..." + m.done + kCrLf);
    return true;
  }
  // A full or read-only disk says so; anything else is most likely a folder the user may not write.
  const bool named = ec == std::errc::no_space_on_device || ec.value() == EDQUOT || ec == std::errc::read_only_file_system;
  w.append("     " + result + "..." + m.fail + " " + (named ? "(" + placement_reason(ec) + ")" : m.no_permission) + kCrLf);
  return false;
}

void TPavSteps::finish_pdf(TPThread& w, std::string& tn) {
  const TMainSettings& s = w.file_settings();
  const TJobMessages& m = w.msg();
  // A finishing that was asked for and cannot be done fails the file: no silent success.
  auto failed = [&](const std::string& why) {
    w.append("     " + m.fail + " (" + why + ")" + kCrLf);
    w.outcome = TOutcome::Failed;
    remove_quiet(tn);
  };
  if (s.curves_pdf && own_extension(tn) == ".pdf") {
    // Each page through SVG and back: its text becomes outlines. A page that cannot be turned
    // fails the file rather than leaving text in a PDF that promises none.
    if (const TResult r = pdf_text_to_curves(tn); !r.ok())
      return failed("text to curves: " + (r.reason.empty() ? std::string("no outlines written") : r.reason));
  }
  if (s.pdf_cmyk || s.image_res_pdf > 0) {
    const std::string p = make_temp_name() + ".pdf";
    ToolCommand gs("pdfpsai.exe", {"-dSAFER", "-dAutoRotatePages=/None", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite"});
    if (s.pdf_cmyk)
      gs.arg("-sColorConversionStrategyForImages=CMYK").arg("-sColorConversionStrategy=CMYK").arg(
          "-dProcessColorModel=/DeviceCMYK");
    static const char* kSettings[] = {"", "-dPDFSETTINGS=/screen", "-dPDFSETTINGS=/ebook", "-dPDFSETTINGS=/printer"};
    if (s.image_res_pdf >= 1 && s.image_res_pdf <= 3) gs.arg(kSettings[s.image_res_pdf]);
    gs.arg("-sOutputFile=" + p).arg(tn);
    run_and_wait(gs);
    replace_by(tn, p);
  }
  // The document information goes in before encryption and linearisation, which a later rewrite
  // would undo. A PDF/A file gets it after the interpreter's PDF/A run, which drops text it cannot
  // carry into its XMP packet, with a packet of the same information.
  TPdfDocInfo info = document_info(s, w.source.file_name, w.road.from_raw);
  if (s.create_pdf_a) {
    const std::string p = make_temp_name() + ".pdf";
    const std::string why = make_pdf_a(tn, p);
    if (!why.empty()) return failed("PDF/A: " + why);
    replace_by(tn, p);
    info.pdfa_part = kPdfAPart;
  }
  {
    const std::string p = make_temp_name() + ".pdf";
    if (pdf_set_document_info(tn, p, info) == 0) {
      replace_by(tn, p);
    } else if (s.create_pdf_a) {
      remove_quiet(p);
      return failed("PDF/A: the document information could not be written");
    } else {
      w.append("     the document information could not be written into the PDF" + std::string(kCrLf));
    }
    remove_quiet(p);
  }
  // A PDF/A file may not be encrypted: the passwords are not applied to it.
  const bool user_pw = s.pdf_set_user_password && !trim_blanks(s.pdf_user_password).empty();
  const bool owner_pw = s.pdf_set_owner_password && !trim_blanks(s.pdf_owner_password).empty();
  if ((user_pw || owner_pw) && !s.create_pdf_a) {
    // qpdf reads the passwords from a private argument file; nothing secret on its command line.
    const std::string p = make_temp_name() + ".pdf";
    std::vector<std::string> a{tn, "--encrypt", user_pw ? s.pdf_user_password : std::string(),
                               owner_pw ? s.pdf_owner_password : std::string(), "256",
                               std::string("--print=") + (s.pdf_allow_printing ? "full" : "none"),
                               std::string("--modify=") + (s.pdf_allow_editing ? "all" : "none"),
                               std::string("--extract=") + (s.pdf_allow_copying ? "y" : "n"), "--", p};
    const std::string args = write_arg_file(a);
    run_and_wait(ToolCommand("qpdf.exe", {"@" + args}));
    remove_quiet(args);
    if (!exists_file(p)) return failed("PDF encryption: qpdf wrote no encrypted file");
    replace_by(tn, p);
  }
  if (s.rotate_pdf > 0) {
    const std::string p = make_temp_name() + ".pdf";
    pdf_rotate_pages(tn, p, s.rotate_pdf);
    replace_by(tn, p);
  }
  if (s.create_linearized_pdf) {
    const std::string p = make_temp_name() + ".pdf";
    run_and_wait(ToolCommand("qpdf.exe", {"--linearize", tn, p}));
    replace_by(tn, p);
  }
}

namespace {

// True when the source's tags go over to an output whose extension key is `x`.
bool tag_copy_wanted(TPThread& w, const std::string& x) {
  const TMainSettings& s = w.file_settings();
  // A source the image core read carries its tags in the page's record, and every writer puts
  // them in; only the sources outside tools read (camera raw) still need the tool.
  const bool run = (w.road.from_raw && s.copy_iptc && s.copy_exif && key_in_list(x, formats::set_list(formats::TFormatSet::IptcOutputs))) ||
                   (s.copy_exif && w.road.from_raw && key_in_list(x, formats::set_list(formats::TFormatSet::ExifOnlyOutputs)));
  // A source with nothing to copy would only cost the tool's start-up (about a second a file);
  // the writer has already put the job's own tags and orientation into the result.
  return run && may_carry_metadata(w.source.file_name);
}

// The tags the job sets itself, which the copy leaves out.
std::vector<std::string> excluded_tags(const TMainSettings& s) {
  std::vector<std::string> excluded;
  if (s.icc_option == 3 && lower_ascii(s.icc_file).find("srgb") != std::string::npos) excluded.push_back("colorspace");
  const std::pair<bool, const char*> ex[] = {{s.set_exif_title, "xptitle"},     {s.set_exif_subject, "xpsubject"},
                                             {s.set_exif_keywords, "xpkeywords"}, {s.set_exif_comment, "xpcomment"},
                                             {s.set_exif_author, "xpauthor"},   {s.set_exif_copyright, "copyright"},
                                             {s.set_exif_color, "colorspace"}};
  for (const auto& [on, tag] : ex)
    if (on) excluded.push_back(tag);
  return excluded;
}

// exiftool's arguments before the target of the copy from `source_arg` to an output of key `x`.
std::vector<std::string> tag_copy_head(TPThread& w, const std::string& source_arg, const std::string& x) {
  std::vector<std::string> a{"-TagsFromFile", source_arg, "-all:all", "-createdate<datetimeoriginal"};
  if (!(extension_key(w.source.file_name) == ";cr3;" && x == ";jpg;")) a.push_back("-orientation#=1");
  for (const std::string& t : excluded_tags(w.file_settings())) a.insert(a.end(), {"-x", t});
  return a;
}

const std::vector<std::string> kTagCopyTail{"-overwrite_original", "-m"};

}  // namespace

void TPavSteps::warm_up_tag_copy(TPThread& w, const std::string& output) {
  warm_tags_.reset();
  // Only a PNG output: its tags go over through a stand-in without the image data, a run so short
  // that the tool's own start-up is most of it. A source exiftool takes through a link of its own
  // (a "%" in its name) or a PDF's packet keep the usual way.
  const std::string x = extension_key(output);
  if (x != ";png;" || !tag_copy_wanted(w, x) || (w.road.from_raw && is_pdf_text(w.source.file_name))) return;
  const ExiftoolSource source(w.source.file_name);
  if (!source.folder().empty()) return;
  auto warm = std::make_unique<WarmExiftool>(tag_copy_head(w, source.arg(), x), kTagCopyTail);
  if (warm->started()) warm_tags_ = std::move(warm);
}

void TPavSteps::copy_metadata(TPThread& w, const std::string& tn) {
  const TMainSettings& s = w.file_settings();
  const std::string x = extension_key(tn);
  std::unique_ptr<WarmExiftool> warm = std::move(warm_tags_);
  // Already tagged by the run made for an earlier output of the same source.
  if (w.out.tags_copied.count(tn) || !tag_copy_wanted(w, x)) return;
  const std::vector<std::string> excluded = excluded_tags(s);
  // A PDF has nothing for these formats but its XMP packet: its document fields have no place
  // in them. The packet is read once for the source and put into each TIFF or PNG page file
  // here, where the tool would start once a file; a packet that the tool would also filter or
  // map (a DateTimeOriginal, an excluded tag) and other formats still go to the tool.
  if (w.road.from_raw && is_pdf_text(w.source.file_name)) {
    if (!w.source.xmp_read) {
      w.source.xmp = pdf_xmp_packet(w.source.file_name, kMaxCopiedXmpBytes);
      w.source.xmp_read = true;
    }
    if (w.source.xmp.empty()) return;
    const std::string lower = lower_ascii(w.source.xmp);
    const bool mapped = lower.find("datetimeoriginal") != std::string::npos ||
                        std::any_of(excluded.begin(), excluded.end(),
                                    [&](const std::string& t) { return lower.find(t) != std::string::npos; });
    if (!mapped && embed_xmp_packet(tn, w.source.xmp)) return;
  }
  const ExiftoolSource source(w.source.file_name);
  const std::vector<std::string> head = tag_copy_head(w, source.arg(), x);
  // The first "Error" line of the tool's messages.
  auto error_line = [](const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
      if (line.find("Error") != std::string::npos) return std::string(trim_blanks(line));
    return std::string();
  };
  // One run of the tool over `targets`: its error text, empty when the tags went over.
  auto tag = [&](const std::vector<std::string>& targets) {
    const std::string abs_target = fs::absolute(targets.front()).string();
    std::string why;
    int rc = kRunNotStarted;
    // The session started with the conversion takes the command when it was started for it.
    if (targets.size() == 1 && warm && warm->runs(head, kTagCopyTail)) {
      std::vector<std::string> messages;
      rc = warm->finish(abs_target, messages);
      warm.reset();
      if (rc != kRunNotStarted) why = error_line(messages);
    }
    if (rc == kRunNotStarted) {
      ToolCommand c("exiftool.exe");
      c.args = head;
      for (const std::string& t : targets) c.arg(fs::absolute(t).string());
      for (const std::string& a : kTagCopyTail) c.arg(a);
      // A source it cannot open is only a warning with exit code 0: its messages tell.
      c.stderr_file = make_temp_name() + ".txt";
      rc = source.folder().empty() ? run_and_wait(c) : exec_cmd_in_dir(c, source.folder());
      try {
        why = error_line(platform::read_text_file(c.stderr_file).lines);
      } catch (...) {
        // exiftool left no messages to read: its exit code alone tells below.
      }
      remove_quiet(c.stderr_file.string());
    }
    // exiftool replaces the file itself when it succeeds; a file it left behind belongs to a failed
    // run and is never taken as the result.
    for (const std::string& t : targets) remove_quiet(t + "_exiftool_tmp");
    if (rc != 0 && why.empty()) why = "exit code " + std::to_string(rc);
    return why;
  };
  // One run for every output of the file that is still to be tagged (the pages of a source
  // written one a file): the tool starts once a source, not once a page.
  std::vector<std::string> targets{tn};
  if (std::any_of(w.out.outputs.begin(), w.out.outputs.end(), [&](const TWorkerOutput& o) { return o.name == tn; }))
    for (const TWorkerOutput& o : w.out.outputs)
      if (o.name != tn && extension_key(o.name) == x && !w.out.tags_copied.count(o.name) && exists_file(o.name))
        targets.push_back(o.name);
  w.out.tags_copied.insert(targets.begin(), targets.end());
  // A single PNG goes to the tool without its image data, which are put back afterwards; only
  // when that cannot be done does the tool take the whole file.
  std::string why;
  bool done = false;
  if (x == ";png;" && targets.size() == 1) {
    const std::string stand_in = make_temp_name() + ".png";
    if (png_write_stand_in(tn, stand_in)) {
      why = tag({stand_in});
      done = !why.empty() || png_take_back_image_data(stand_in, tn);
    }
    remove_quiet(stand_in);
  }
  if (!done) why = tag(targets);
  if (!why.empty()) w.append("     exiftool could not copy the metadata (" + why + ")" + kCrLf);
}

void TPavSteps::Save(TPThread& w, std::string tn, std::string& r, bool thumb, bool first, bool last) {
  const TJobMessages& m = w.msg();
  TMainSettings& s = w.file_settings();
  w.sleep_step();
  w.append("   " + (thumb ? m.saving_thumb : w.road.copy_same ? m.copying_result : m.saving_result) + kCrLf);
  if (first) {
    if (s.dest_png_psd_webp && !thumb && own_extension(tn) != ".webp") {
      const std::string x = make_temp_name() + "." + s.orig_dest_ext;
      convert_tif_to_psd_png_webp(w, tn, x);
      remove_quiet(tn);
      tn = x;
      r = change_ext(r, "." + s.orig_dest_ext);
    }
    const std::string ode = lower_ascii(s.orig_dest_ext);
    if (lower_ascii(s.dest_ext) == "plt" && ode == "hpg") {
      const std::string e = s.hpg_save_hpgl ? ".hpgl" : ".hpg";
      r = change_ext(r, s.lower_case_ext ? e : [&] {
        std::string u = e;
        for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
      }());
    } else if (lower_ascii(s.dest_ext) == "plt" && ode == "hpgl") {
      r = change_ext(r, s.lower_case_ext ? ".hpgl" : ".HPGL");
    }
    if (!s.svg_linked_images && s.svg_compressed && own_extension(tn) == ".svg" && exists_file(tn) && !pack_svg(tn, r))
      w.append("     the SVG could not be compressed: it is saved as plain SVG" + std::string(kCrLf));
    if (own_extension(tn) == ".pdf" && exists_file(tn)) finish_pdf(w, tn);
  }
  // A packed SVG goes out as SVGZ at every place.
  if (own_extension(tn) == ".svg" && own_extension(r) == ".svg" && is_gzip(tn)) r = with_ext_like(r, ".svgz");
  std::error_code ec;
  fs::create_directories(fs::path(r).parent_path(), ec);
  if (exists_file(r) && s.replace_ask_skip == 3) {
    w.append("     " + r + "..." + m.was_skipped + kCrLf);
  } else {
    if (first && !thumb && exists_file(tn)) copy_metadata(w, tn);
    w.sleep_step();
    if (exists_file(tn)) {
      // The last save of a file of our own moves it; the user's source is always copied.
      bool move = last && tn != w.source.original_file_name && tn != w.source.file_name;
      // A glTF model names its buffer files: each place gets a copy that names them as they are
      // saved beside it, under the model's own name.
      std::string placed = tn;
      const bool gltf = own_extension(tn) == ".gltf";
      std::string text = gltf ? platform::read_file_bytes(tn) : std::string();
      const std::vector<fs::path> sides = gltf ? gltf_side_files(tn, text) : std::vector<fs::path>();
      const std::string stem = fs::path(tn).stem().string();
      auto side_name = [&](const fs::path& side) {
        return fs::path(r).stem().string() + side.filename().string().substr(stem.size());
      };
      if (!sides.empty()) {
        for (const fs::path& side : sides) text = gltf_rename_uri(text, side.filename().string(), side_name(side));
        placed = make_temp_name() + ".gltf";
        platform::write_file_atomic(placed, text);
        move = true;
      }
      if (!try_to_copy(w, placed, r, 1, move)) {
        const std::string fallback = get_special_folder_nospace(39) + "Converted/" + fs::path(r).filename().string();
        r = fallback;
        if (!try_to_copy(w, placed, r, 2, move)) w.outcome = TOutcome::Failed;
      }
      if (!sides.empty()) remove_quiet(placed);
      for (const fs::path& side : sides) {
        const std::string to = (fs::path(r).parent_path() / side_name(side)).string();
        if (last) set_new_file_mode(side);
        if (w.outcome == TOutcome::Ok)
          if (const std::error_code ec_side = place_file(side, to, !last)) {
            w.append("     " + to + "..." + m.fail + " (" + placement_reason(ec_side) + ")" + kCrLf);
            w.outcome = TOutcome::Failed;
          }
        if (last) remove_quiet(side.string());
      }
    } else {
      w.append("     " + r + "..." + m.fail + " (error 1)" + kCrLf);
      w.outcome = TOutcome::Failed;
    }
    if (w.outcome == TOutcome::Ok) {
      try {
        if (auto f = w.out.written.find(tn); f != w.out.written.end()) w.out.written[r] = f->second;
        set_file_info(w, r);
        const std::string info = w.file_info.joined();
        if (!info.empty()) w.append("     " + m.file_info + " " + info + kCrLf);
      } catch (...) {
        // Only the info line of a result already saved is lost.
      }
    }
    if (exists_file(r) && s.same_file_date == 1 && w.source.has_time) {
      fs::last_write_time(r, w.source.time, ec);
    }
  }
  w.sleep_step();
  // Never the user's source, whatever road made it the finished file.
  if (last && tn != w.source.original_file_name) remove_quiet(tn);
}

}  // namespace pav
