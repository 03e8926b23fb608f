/*
 * Joins the outside tracer and the text files to the ring geometry. One routine has the picture
 * traced into an intermediate GeoJSON file, passes its lines through the ring reader and writer,
 * and saves the result. The other rewrites the lines of an existing Gerber file in place.
 */
#include "engine/services/gerber_routines.h"

#include <filesystem>
#include <optional>

#include "engine/services/file_utils.h"
#include "engine/services/line_file.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"

namespace pav {

namespace fs = std::filesystem;

int bitmap_to_gerber(const std::string& image_file, const std::string& gerber_file, int resolution, int, int) {
  const std::string geojson = fs::path(image_file).replace_extension(".ply").string();
  // Removes what an earlier run left under this name, so old rings cannot be taken for new ones.
  remove_quiet(geojson);
  const int rc =
      run_and_wait(ToolCommand("tovec1.exe", {"-a", "0.1", "--tight", "-b", "geojson", "-o", geojson, image_file}));
  // The tracer opens its output before it reads the image: only a clean exit counts.
  const std::optional<LineFile> f = rc == 0 ? load_line_file(geojson) : std::nullopt;
  // The resolution divides the coordinates, so zero or less ends here with no Gerber file written.
  if (!f || resolution <= 0) {
    remove_quiet(geojson);
    return 0;
  }
  std::vector<MyPolygon> rings = gerber_read_rings(f->lines);
  LineFile out = lines_like(*f, gerber_write_rings(rings, static_cast<float>(resolution)));
  save_line_file(gerber_file, out);
  remove_quiet(geojson);
  return 0;
}

int gerber_set_generator(const std::string& gerber_file) {
  std::optional<LineFile> f = load_line_file(gerber_file);
  if (f) {
    std::vector<std::string> lines;
    lines.reserve(f->lines.size());
    for (const std::string& l : f->lines) {
      const std::string_view t = trim_blanks(l);
      if (t.empty()) continue;
      const bool foreign = t == "G04 Created by ViewCompanion by Software Companions*" ||
                           t == "G04 Created by GerbView*" ||
                           (t.starts_with("G04 ") && t.ends_with(" Products RS-274X Output*"));
      // The trimmed text is a view into the old lines, so it is copied before they are replaced.
      lines.push_back(foreign ? gerber_generator_comment() : std::string(t));
    }
    f->lines = std::move(lines);
    f->encoding = platform::TextEncoding::Utf8;
    save_line_file(gerber_file, *f);
  }
  return exists_file(gerber_file) ? 0 : 1;
}

}  // namespace pav
