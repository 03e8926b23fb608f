/*
 * Converts 3D models by running external tools and patches small parts of model and EMF files
 * directly. The conversions don't look at the tools' results: empty outputs are removed, and
 * whether a file then exists is what counts as success. Formats without a route of their own go
 * through 3DS first and directly to the destination if that yields nothing. The EMF routines work
 * on header fields at fixed offsets, read as little-endian numbers.
 */
#include "engine/services/model_routines.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "engine/services/file_utils.h"
#include "engine/services/line_file.h"
#include "engine/services/tool_sandbox.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "engine/services/tool_sandbox.h"
#include "platform/atomic_file.h"
#include "platform/text.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

// A file name as the text of a glTF URI string: as it is (readers take the name itself; assimp
// decodes no %XX), with the characters a URI would take for something else encoded, and JSON's
// escapes.
std::string uri_text(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes from 0x80 up out of the control-character branch, so UTF-8 names
  // pass through unchanged.
  for (unsigned char c : name) {
    // The percent sign is encoded as well, or a name that really holds "%20" would read as an
    // escape: "a%20b" becomes "a%2520b".
    if (c == '%' || c == '#' || c == '?') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

// The STEP file tessellated at the tolerance into the destination.
void step_to_stl(const std::string& step, const std::string& destination, const std::string& tolerance) {
  run_and_wait(ToolCommand("utl\\openc\\stpconvert.exe", {step, destination, tolerance}));
  drop_empty(destination);
}

// Returns fewer than `limit` bytes for a short file and none for one that cannot be opened, so
// callers check the size before reading fields.
std::string read_bytes(const std::string& file, std::size_t limit) {
  std::ifstream f(file, std::ios::binary);
  std::string b(limit, '\0');
  f.read(b.data(), static_cast<std::streamsize>(limit));
  b.resize(static_cast<std::size_t>(f.gcount()));
  return b;
}

// Reads four bytes, lowest first, as a signed number: FE FF FF FF gives -2. The caller makes sure
// that `at` + 4 lies within `b`.
std::int32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  std::int32_t s;
  std::memcpy(&s, &v, sizeof s);
  return s;
}

}  // namespace

std::string gltf_rename_uri(const std::string& text, const std::string& old_name, const std::string& new_name) {
  // The quotes are part of the search, so only whole strings match: renaming "a.bin" leaves
  // "data.bin" alone.
  const std::string from = "\"" + uri_text(old_name) + "\"", to = "\"" + uri_text(new_name) + "\"";
  std::string out;
  std::size_t p = 0;
  // The search goes on behind each match in the input, so a new name that contains the old one is
  // not replaced again.
  for (std::size_t at; (at = text.find(from, p)) != std::string::npos; p = at + from.size())
    out.append(text, p, at - p).append(to);
  return out.append(text, p, std::string::npos);
}

// Lets callers use the file's existence as their test for output; a file whose size cannot be read
// is kept.
void drop_empty(const std::string& file) {
  std::error_code ec;
  if (fs::is_regular_file(file, ec) && fs::file_size(file, ec) == 0 && !ec) fs::remove(file, ec);
}

void assimp_export(const std::string& from, const std::string& to) {
  // A model names its buffers, materials and textures: in the sandbox only those beside it exist.
  std::string why;
  run_confined(ToolCommand("utl\\assimp64\\assimp.exe", {"export", from, to}), {{from}, {to}, true}, why);
}

std::string model_3mf_detail(int level) {
  static const char* const kDetail[] = {"4", "8", "12", "16", "22", "28", "32"};
  // Levels run from 1 to 7; any other gives "16", the same as level 4.
  return level >= 1 && level <= 7 ? kDetail[level - 1] : "16";
}

std::string model_step_tolerance(int level) {
  static const char* const kTolerance[] = {"0.1", "0.04", "0.02", "0.01", "0.004", "0.002", "0.001"};
  // Higher levels mean a finer tolerance; a level outside 1 to 7 gives "0.01", the same as level
  // 4.
  return level >= 1 && level <= 7 ? kTolerance[level - 1] : "0.01";
}

// The routes chosen by extension return 0 even when no output was made, so the caller has to look
// for the destination; only the catch-all at the end returns 1 for a missing one.
int model_to_stl(const std::string& source, const std::string& destination, int level) {
  // 3MF and IFC have no converter of their own here: both take the catch-all route, whose
  // reader handles them (the level of detail has no effect there).
  const std::string e = own_extension(source);
  if (e == ".stp" || e == ".step") {
    // The converter gets a temporary copy ending in .stp, whichever of the two extensions the
    // source has. If the copy fails, no conversion runs.
    const std::string copy = make_temp_name() + ".stp";
    std::error_code ec;
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec);
    if (!ec) step_to_stl(copy, destination, model_step_tolerance(level));
    remove_quiet(copy);
    return 0;
  }
  if (e == ".glb") {
    assimp_export(source, destination);
    drop_empty(destination);
    return 0;
  }
  if (e == ".stl") {
    // A destination that already exists is kept as the result, unless it is empty.
    if (!exists_file(destination)) assimp_export(source, destination);
    drop_empty(destination);
    return 0;
  }
  if (e == ".igs" || e == ".iges") {
    const std::string step = make_temp_name() + ".stp";
    run_and_wait(ToolCommand("utl\\openc\\anyconvert.exe", {source, step}));
    // IGES passes through a temporary STEP file and is tessellated at a fixed tolerance, so
    // `level` has no effect here.
    if (exists_file(step)) step_to_stl(step, destination, "0.01");
    remove_quiet(step);
    return 0;
  }
  const std::string three_ds = make_temp_name() + ".3ds";
  assimp_export(source, three_ds);
  // An empty intermediate file counts as a failed first step and leads to the direct export below.
  drop_empty(three_ds);
  if (exists_file(three_ds)) {
    assimp_export(three_ds, destination);
    remove_quiet(three_ds);
    drop_empty(destination);
  }
  if (!exists_file(destination)) assimp_export(source, destination);
  drop_empty(destination);
  return exists_file(destination) ? 0 : 1;
}

int ifc_to_step(const std::string&, const std::string& step_file) { return exists_file(step_file) ? 0 : 1; }

// Stops at the first line that names a curved surface. The names match as parts of longer ones, so
// B_SPLINE_SURFACE_WITH_KNOTS counts too; a file that cannot be opened gives false.
bool step_has_curved_surfaces(const std::string& step_file) {
  std::ifstream f(step_file, std::ios::binary);
  std::string line;
  static constexpr const char* kCurved[] = {"B_SPLINE_SURFACE", "CYLINDRICAL_SURFACE", "CONICAL_SURFACE",
                                            "SPHERICAL_SURFACE", "TOROIDAL_SURFACE"};
  while (std::getline(f, line)) {
    const std::string up = upper_ascii(line);
    for (const char* k : kCurved)
      if (up.find(k) != std::string::npos) return true;
  }
  return false;
}

int x3d_set_generator(const std::string& x3d_file) {
  if (std::optional<LineFile> f = load_line_file(x3d_file)) {
    std::vector<std::string> lines;
    lines.reserve(f->lines.size());
    bool named = false;
    for (const std::string& l : f->lines) {
      // Empty lines are not carried over into the saved file.
      if (l.empty()) continue;
      lines.push_back(replace_all(l, "NIST STP2X3D Translator 1.02", "Pictavo"));
      const std::string low = lower_ascii(l);
      named = named || low.find("name='generator'") != std::string::npos ||
              low.find("name=\"generator\"") != std::string::npos;
    }
    // A scene whose writer did not name itself gets the product's name in its head.
    if (!named)
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (lower_ascii(lines[i]).find("<head>") != std::string::npos) {
          // Inserting invalidates the loop's view of the list, and one entry is enough, so the
          // loop ends here. Without a <head> line nothing is added.
          lines.insert(lines.begin() + std::ptrdiff_t(i) + 1, "<meta name='generator' content='Pictavo'/>");
          break;
        }
    f->lines = std::move(lines);
    save_line_file(x3d_file, *f);
  }
  return exists_file(x3d_file) ? 0 : 1;
}

void emf_fix_bounds(const std::string& source, const std::string& destination) {
  try {
    std::error_code ec;
    if (fs::file_size(source, ec) > kLineFileMaxBytes || ec) return;
    std::string bytes = platform::read_file_bytes(source);
    if (bytes.size() < 24) return;
    // Left and top of the bounds sit at offsets 8 and 12. If either is negative both become 0,
    // while right and bottom stay: (-5, 10, 200, 100) becomes (0, 0, 200, 100).
    if (le32(bytes, 8) < 0 || le32(bytes, 12) < 0) std::memset(bytes.data() + 8, 0, 8);
    platform::write_file_atomic(destination, bytes);
  } catch (...) {
    // An unreadable source leaves the destination unwritten, which is how the caller sees it.
  }
}

bool emf_set_frame(const std::string& emf_file, double width_mm, double height_mm) {
  try {
    // The last field used starts at offset 84, so the header must supply 88 bytes.
    std::string b = read_bytes(emf_file, 88);
    // Type 1, the " EMF" signature, then the reference device in pixels and in millimetres.
    if (b.size() < 88 || le32(b, 0) != 1 || b.compare(40, 4, " EMF") != 0) return false;
    const double dev_w = le32(b, 72), dev_h = le32(b, 76), mm_w = le32(b, 80), mm_h = le32(b, 84);
    if (!(dev_w > 0 && dev_h > 0 && mm_w > 0 && mm_h > 0 && width_mm > 0 && height_mm > 0)) return false;
    // Both rectangles are inclusive: right and bottom are the last unit inside the picture.
    const double extents[] = {width_mm * dev_w / mm_w, height_mm * dev_h / mm_h, width_mm * 100, height_mm * 100};
    // Right and bottom of the bounds (pixels) and of the frame (0.01 mm); the matching left or top
    // lies 8 bytes earlier. With 1000 pixels over 250 mm, a width of 100 mm is 400 pixels: from
    // left 0, the bounds end at 399 and the frame at 9999.
    const std::size_t at[] = {16, 20, 32, 36};
    for (int i = 0; i < 4; ++i) {
      const double end = le32(b, at[i] - 8) + std::round(extents[i]) - 1;
      // Checked before the cast, since converting an out-of-range double to an integer is
      // undefined; the negated form also rejects NaN.
      if (!(end >= INT32_MIN && end <= INT32_MAX)) return false;
      const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(end));
      for (int k = 0; k < 4; ++k) b[at[i] + static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
    }
    // Opening for both reading and writing keeps the existing content; output alone would truncate
    // the file. All four values have passed their checks by now, and only these two pairs are
    // overwritten.
    std::fstream f(emf_file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(16);
    f.write(b.data() + 16, 8);
    f.seekp(32);
    f.write(b.data() + 32, 8);
    return static_cast<bool>(f);
  } catch (...) {
    return false;
  }
}

// Both results are 0 when the file is missing or shorter than 24 bytes; the signature is not
// checked here.
void emf_read_bounds(const std::string& emf_file, int& right, int& bottom) {
  right = bottom = 0;
  const std::string b = read_bytes(emf_file, 24);
  if (b.size() < 24) return;
  right = le32(b, 16);
  bottom = le32(b, 20);
}

}  // namespace pav
