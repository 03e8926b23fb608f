// The walk over the save places: for each place in order, which finished files go to which
// destination names. Each single save is the steps' Save. Names are built under the job lock
// together with the place's folder fields and the counter, so parallel workers never build a
// name with another worker's values.
#include <filesystem>
#include <optional>
#include <system_error>

#include "engine/core/pipeline_steps.h"
#include "engine/core/worker.h"
#include "engine/services/dwf_packaging.h"
#include "engine/services/file_utils.h"
#include "engine/services/output_place.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "formats/format_sets.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCrLf = "\r\n";


// The place's folder rules on the destination fields of the name builder.
void apply_place(TMainSettings& s, const TSavePlace& place) {
  if (place.place_type == "local" || place.place_type == "custom") {
    if (place.option == 0) {
      s.same_as_source = true;
      s.subfolder.clear();
    } else if (place.option == 1) {
      s.same_as_source = true;
      s.subfolder = place.subfolder;
    } else if (place.option == 2) {
      s.same_as_source = false;
      s.dest_path = place.folder;
      s.subfolder.clear();
    }
  } else {
    s.same_as_source = false;
    s.dest_path = place.folder;
    s.subfolder.clear();
  }
}

// Replaces the extension of the name's last element only; a folder name is never touched.
std::string with_extension_of(const std::string& name, const std::string& from_file) {
  const std::string ext = fs::path(from_file).extension().string();
  fs::path p(name);
  p.replace_extension(ext);
  return p.string();
}

}  // namespace

// One name for `source_name`: place fields, optional suffix, counter, as one step under the lock.
// The thumbnail names that belong to it are kept in thumb_names_.
struct NameRequest {
  const TSavePlace* place = nullptr;
  std::string source_name;
  int page = 0;
  bool use_counter = true;
  std::optional<std::string> suffix;  // mask_suffix for this name only
  std::optional<std::string> ext;     // dest_ext for this name only (the files of a shapefile set)
};

static std::string build_name(TPThread& w, TMainSettings& s, const NameRequest& r, std::array<std::string, 5>& thumbs,
                              const DestNameContext& ctx) {
  std::lock_guard<std::mutex> g(w.job.job_lock);
  if (r.place) apply_place(s, *r.place);
  const std::string keep_suffix = s.mask_suffix, keep_ext = s.dest_ext;
  if (r.suffix) s.mask_suffix = *r.suffix;
  if (r.ext) s.dest_ext = *r.ext;
  std::string name = create_dest_filename(s, r.source_name, r.use_counter ? s.counter : 0, r.page, s.dest_path,
                                          w.work.exif_file, w.work.xmp_file, ctx);
  if (r.use_counter) ++s.counter;
  s.mask_suffix = keep_suffix;
  s.dest_ext = keep_ext;
  thumbs = s.thumb_filename_arr;
  return name;
}

void TPThread::save_one(const std::string& temp, std::string& result, bool thumb, bool first, bool last) {
  try {
    steps_->Save(*this, temp, result, thumb, first, last);
  } catch (...) {
    append_failure(thumb ? "saving a thumbnail" : "saving the result");
    outcome = TOutcome::SaveFailed;
  }
  {
    std::lock_guard<std::mutex> g(job.job_lock);
    job.reservations.release(result);
    if (!thumb && exists_file(result) && job.first_output_folder.empty())
      job.first_output_folder = fs::path(result).parent_path().string();
  }
  flush();
}

void TPThread::save_thumbs(const std::array<std::string, 5>& made, bool first, bool last) {
  const TMainSettings& s = settings();
  for (int k = 0; k < 5; ++k) {
    if (!s.create_thumb_arr[static_cast<std::size_t>(k)] || !exists_file(made[static_cast<std::size_t>(k)])) continue;
    std::string dest = thumb_names_[static_cast<std::size_t>(k)];
    if (dest.empty()) continue;
    save_one(made[static_cast<std::size_t>(k)], dest, true, first, last);
  }
}

void TPThread::thumbs_of(const std::string& file, std::array<std::string, 5>& made) {
  const TMainSettings& s = settings();
  for (auto& t : made) t.clear();
  if (!s.create_any_thumb) return;
  for (int k = 0; k < 5; ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (!s.create_thumb_arr[i]) continue;
    made[i] = make_temp_name() + "." + s.thumb_ext_arr[i];
    try {
      steps_->create_thumb(*this, k, file, made[i]);
    } catch (...) {
      append_failure("thumbnail " + std::to_string(k + 1));
    }
  }
}

void TPThread::save_places() {
  TMainSettings& s = settings();
  std::vector<TSavePlace> places = s.save_places;
  const bool no_places = places.empty();
  if (no_places) places.push_back({});
  DestNameContext ctx;
  ctx.reservations = &job.reservations;
  ctx.image_size = [this](const std::string& f, int& w, int& h) { return steps_->image_size(f, w, h); };
  const int n = static_cast<int>(places.size());
  const int ind = ind_;
  const bool last_file = ind == counts.files_count - 1;
  std::array<std::string, 5> made{};

  for (int p = 0; p < n; ++p) {
    const TSavePlace* place = no_places ? nullptr : &places[static_cast<std::size_t>(p)];
    const bool first = p == 0, last = p == n - 1;
    NameRequest req;
    req.place = place;
    req.source_name = source.more_original_file_name;
    auto name = [&](NameRequest r) { return build_name(*this, s, r, thumb_names_, ctx); };

    if (road.copy_same) {
      if (s.changed_multipage_option) req.suffix = s.prev_suffix;
      out.result_name = name(req);
      append("   " + msg().copying_result + kCrLf);
      std::error_code ec;
      fs::create_directories(fs::path(out.result_name).parent_path(), ec);
      const std::error_code placed = place_file(source.original_file_name, out.result_name, true);
      const bool ok = !placed;
      append("     " + out.result_name + "..." + (ok ? msg().done : msg().fail + " (" + placement_reason(placed) + ")") + kCrLf);
      if (!ok) outcome = TOutcome::Failed;
      {
        std::lock_guard<std::mutex> g(job.job_lock);
        job.reservations.release(out.result_name);
      }
      flush();
      continue;
    }

    // One-file modes: every place gets its own name for the combined file.
    if (place_multi_.size() != places.size()) place_multi_.assign(places.size(), std::string());
    std::string& multi = place_multi_[static_cast<std::size_t>(p)];
    auto set_multi = [&](const std::string& source_name) {
      NameRequest r = req;
      r.source_name = source_name;
      r.use_counter = false;
      multi = name(r);
      if (s.one_dwf) multi = fs::path(multi).replace_extension(".dwf").string();
      std::lock_guard<std::mutex> g(job.job_lock);
      s.result_multi_file = multi;
    };
    if (ind == 0 && (s.one_pdf || s.one_dwf || (!road.direct && (s.multipage_option == 2 || s.multipage_option == 4))))
      set_multi(source.more_original_file_name);

    if (road.direct) {
      req.suffix = s.prev_suffix;
      if (s.one_pdf) {
        if (!last_file) continue;
        thumbs_of(s.temp_multi_file, made);
        out.result_name = multi;
        save_one(s.temp_multi_file, out.result_name, false, first, last);
        save_thumbs(made, first, last);
      } else if (out.outputs.empty()) {
        thumbs_of(work.output, made);
        out.result_name = name(req);
        save_one(work.output, out.result_name, false, first, last);
        save_thumbs(made, first, last);
      } else if ((s.multipage_option == 1 || s.multipage_option == 2) && lower_ascii(s.dest_ext) == "dwf") {
        // One-sheet packages merged into one DWF. The entries stay for the next place; they are
        // temporary files of this worker and go with its clean-up.
        thumbs_of(out.outputs[0].name, made);
        const std::string merged = make_temp_name() + ".dwf";
        dwf_append_sheet(merged, out.outputs[0].name, 1);
        for (std::size_t j = out.outputs.size() - 1; j >= 1; --j)
          if (dwf_append_sheet(merged, out.outputs[j].name, static_cast<int>(j) + 1) != 0)
            append("     sheet " + std::to_string(j + 1) + " could not be added to the DWF" + kCrLf);
        out.result_name = (s.multipage_option == 2 && !multi.empty()) ? multi : name(req);
        save_one(merged, out.result_name, false, first, last);
        remove_quiet(merged);
        save_thumbs(made, first, last);
      } else {
        // Several outputs: each under its page (or shape, or layer) name. The files of a
        // shapefile set share the set's name, without a page number, or GDAL cannot read them.
        const std::size_t k = out.outputs.size();
        const bool shapefile_sets = lower_ascii(s.dest_ext) == "shp";
        std::string suffix = shapefile_sets && s.changed_multipage_option ? s.prev_suffix : s.mask_suffix;
        if (k > 1 && !shapefile_sets && (s.mask_prefix + s.mask + s.mask_suffix).find('#') == std::string::npos) {
          const std::string key = ";" + lower_ascii(s.dest_ext) + ";";
          suffix += formats::set_list(formats::TFormatSet::ShapeOutputs).find(key) != std::string_view::npos
                        ? "<PAGE:_shape_##>"
                        : "<PAGE:_page_##>";
        }
        for (std::size_t j = 0; j < k; ++j) {
          NameRequest r = req;
          r.page = static_cast<int>(j);
          r.suffix = (k > 1 && !out.outputs[j].dxf_layer.empty()) ? suffix + "_" + out.outputs[j].dxf_layer : suffix;
          if (shapefile_sets) {
            r.use_counter = false;
            r.ext = fs::path(out.outputs[j].name).extension().string().substr(1);
          }
          thumbs_of(out.outputs[j].name, made);
          out.result_name = with_extension_of(name(r), out.outputs[j].name);
          save_one(out.outputs[j].name, out.result_name, false, first, last);
          save_thumbs(made, first, last);
        }
      }
      continue;
    }

    if (s.multipage_option == 2) {
      if (!last_file) continue;
      out.result_name = multi;
      save_one(s.temp_multi_file, out.result_name, false, first, last);
      for (int k = 0; k < 5; ++k) {
        const auto i = static_cast<std::size_t>(k);
        if (s.create_thumb_arr[i] && !out.thumb_files[i].empty() && exists_file(out.thumb_files[i][0])) {
          std::string dest = thumb_names_[i];
          save_one(out.thumb_files[i][0], dest, true, first, last);
        }
      }
      continue;
    }

    if (s.multipage_option == 4) {
      const int group = std::max(1, s.multipage_group);
      bool saved_here = false;
      if (ind > 0 && (ind + 1) % group == 0) {
        out.result_name = multi;
        save_one(s.temp_multi_file, out.result_name, false, first, last);
        saved_here = true;
        set_multi(source.more_next_file_name);
      }
      if (last_file && !saved_here) {
        out.result_name = multi;
        save_one(s.temp_multi_file, out.result_name, false, first, last);
      }
      continue;
    }

    if (s.one_pdf || s.one_dwf) continue;
    // The files of a shapefile set follow its ".shp" under that name, or GDAL cannot read them;
    // thumbnails go with the main files only.
    const bool shapefile_sets = lower_ascii(s.dest_ext) == "shp";
    std::string set_name;
    std::size_t main_files = 0;
    for (std::size_t j = 0; j < out.outputs.size(); ++j) {
      try {
        const bool set_part = shapefile_sets && !set_name.empty() && own_extension(out.outputs[j].name) != ".shp";
        if (set_part) {
          out.result_name = with_extension_of(set_name, out.outputs[j].name);
          save_one(out.outputs[j].name, out.result_name, false, first, last);
          continue;
        }
        NameRequest r = req;
        r.page = out.outputs[j].page;
        const std::size_t shown = main_files++;
        const bool alone = out.outputs.size() == 1 || (shapefile_sets && out.outputs.back().page == 0);
        if (s.changed_multipage_option && alone) r.suffix = s.prev_suffix;
        out.result_name = name(r);
        save_one(out.outputs[j].name, out.result_name, false, first, last);
        set_name = out.result_name;
        for (int k = 0; k < 5; ++k) {
          const auto i = static_cast<std::size_t>(k);
          if (s.create_thumb_arr[i] && out.thumb_files[i].size() > shown) {
            std::string dest = thumb_names_[i];
            save_one(out.thumb_files[i][shown], dest, true, first, last);
          }
        }
      } catch (...) {
        // Naming the result failed: nothing of this output was saved.
        append_failure("naming the result");
        outcome = TOutcome::SaveFailed;
      }
    }
  }
}

}  // namespace pav
