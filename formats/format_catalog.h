#pragma once
// The one list of file formats, shared by the engine and the GUI (Qt-free, no image core code):
// for each extension its family, how this build reads it, the source families it can be
// written from, the writer key of the engine's dispatch, the second-stage writer that finishes
// it, whether the picker offers it (a tile, placed in catalogue order). The engine's own tables (writer set, second-stage writers,
// reader chain, image core registry) are checked against it by tests, so the two cannot drift.
//
// Adding a raster format: its folder under imagecore/codecs/ with its descriptor and the
// registration line in imagecore/codecs/register_codecs.cpp, then one row in kOutputs below
// (writer "common_raster") or, read only, its extension in the family's read list.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pav::formats {

enum class TFamily : std::uint8_t { Picture, CameraRaw, Document, Vector, Cad, Gis, Model, Video, Archive };
inline constexpr int kFamilyCount = 9;

using TFamilySet = std::uint16_t;
constexpr TFamilySet bit(TFamily f) { return TFamilySet(1u << unsigned(f)); }
inline constexpr TFamilySet kAnyFamily = TFamilySet((1u << kFamilyCount) - 1);

// "Pictures", "Camera RAW files", ...: the family's name in file filters.
std::string_view family_name(TFamily f);

struct TFormat {
  std::string_view ext;   // lower case, without the dot
  TFamily family;         // what a file of this kind holds
  std::string_view name;  // "Portable Network Graphics"; empty for read-only extensions
  // How a source is read: "chain" (a reader of the engine's chain takes it first), "hub" (no
  // reader of the chain, the image core's registry), "direct" (only the direct converter takes
  // it). Empty: not read. The engine's tests hold this against its chain and registry.
  std::string_view reader;
  TFamilySet written_from = 0;  // source families it can be written from; 0: not an output
  // The key the engine's dispatch picks for the extension ("common_raster" for the image core's
  // writers); empty when only direct conversions or the second-stage writer make the format.
  std::string_view writer;
  std::string_view writer_alt;  // the key a setting picks instead (OCR PDF, embedded SVG, GIMP brush)
  // The second-stage writer that always makes this output from the raster road's TIFF (the job
  // writes a TIFF in its place); empty: none.
  std::string_view finish;
  bool offered = false;  // the output-format picker has a tile for it
  bool pixels = false;   // a raster output: holds the picture as pixels
  // Why no road can write it on this platform (what Debian lacks); empty: its writers decide.
  std::string_view limit = {};

  bool reads() const { return !reader.empty(); }
  bool writes() const { return written_from != 0; }
};

// The lower-case extension of an extension (with or without its dot), a file name or a ";ext;" key.
std::string bare_extension(std::string_view ext_or_name);

// Every format, outputs first; the picker shows the offered ones in this order within a letter.
const std::vector<TFormat>& catalogue();
// The row of an extension, a file name or a ";ext;" key (case ignored, leading dot allowed);
// null when the catalogue has none.
const TFormat* find_format(std::string_view ext_or_name);

// Raster outputs: the formats that hold the picture as pixels (a renderer draws into them).
bool is_raster_output(std::string_view ext_or_name);

// The extension's row is of that family (camera RAW files, videos, ...).
bool in_family(std::string_view ext_or_name, TFamily f);

// The readable extensions of a family, in catalogue order.
std::vector<std::string_view> read_extensions(TFamily f);
// The same as a list key text (";orf;nrw;...;") for the engine's list-matching tables, without
// the extensions in `except` (";"-separated).
std::string family_list(TFamily f, std::string_view except = {});

// HP-GL plot files under the names plotter drivers give them; all of them read as ".plt".
bool is_plotter_name(std::string_view ext_or_name);
// The plain pictures every reader opens as they are (JPEG, BMP, GIF, PCX, PNG, Targa, TIFF, icons,
// PPM/PBM/PGM): a member of an archive or a web page's image needs no conversion first.
bool is_plain_picture(std::string_view ext_or_name);
// The pictures the image core opens only through an outside decoder (WebP, AVIF, HEIF, JPEG XL,
// JPEG XR): a program that loads a picture itself decodes these first.
bool decoded_by_tool(std::string_view ext_or_name);

// A writer the engine registers, or a second-stage writer: its key, the outside tool it cannot
// work without (platform tool name, empty: none), and a standing reason when it always fails on
// this platform (empty: it works).
struct TWriterKey {
  std::string_view key;
  std::string_view tool;
  std::string_view reason;
};
// The keys of the engine's writer set, and of its second-stage writers: a key the engine
// registers is listed here, and a listed key without a standing reason is registered (a test
// of the engine holds both).
const std::vector<TWriterKey>& writer_keys();
const std::vector<TWriterKey>& second_stage_keys();
const TWriterKey* find_writer_key(std::string_view key);
const TWriterKey* find_second_stage_key(std::string_view key);

// Whether a tool is found; default: platform::find_tool.
using TToolProbe = std::function<bool(std::string_view tool)>;

struct TAvailability {
  bool ok = true;
  std::string reason;  // why not, as the picker and the log show it
};

// A writer key: registered, no standing reason, its tool found.
TAvailability writer_availability(std::string_view key, const TToolProbe& probe = {});
TAvailability second_stage_availability(std::string_view key, const TToolProbe& probe = {});
// An output written from a picture through the raster road (the picker's question): its main
// writer and its second-stage writer. Formats written only by direct routes say so.
TAvailability output_availability(std::string_view ext, const TToolProbe& probe = {});
// The format the job writes a destination as: HP-GL ("hpg", "hpgl") as a PLT plot (in HP-GL/2),
// X3D as its HTML page when `x3d_html`; any other as itself. Lower-case extensions, no dot.
std::string_view written_as(std::string_view ext, bool x3d_html);
// A format only direct routes write: no raster writer, no second stage, no standing limit.
bool written_only_direct(std::string_view ext);
// What the output-format picker shows: as output_availability, except that a format written
// only by direct routes is offered (its sources decide).
TAvailability offer_availability(std::string_view ext, const TToolProbe& probe = {});

}  // namespace pav::formats
