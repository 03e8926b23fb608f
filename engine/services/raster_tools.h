#pragma once
// Small routines for raster files around the readers and writers: the portable grey and colour
// map writers, the unpacking of containers the engine meets (tiled SIS images, zlib-packed .cbm
// files, a TIFF buried in another file), in-place patches of JPEG and FlashPix files, the
// pictures of an RTF document, and the outside encoders, decoders and optimisers.
// Every routine is private to its call: temporary files carry thread-specific names.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/services/sis_tiles.h"

namespace pav {

class TPxBitmap;

// P3 (mode 0) or P6 (mode 1) of a px24RGB image; 0 written (or another mode: nothing written),
// 1 on any failure.
int save_ppm(TPxBitmap& image, const std::string& file, int mode);
// P2 (mode 0) or P5 (mode 1), both with grey = round(0.299 R + 0.587 G + 0.114 B).
int save_pgm(TPxBitmap& image, const std::string& file, int mode);

// Loads the first page and saves it as an uncompressed TIFF. Read and write errors raise.
int save_as_plain_tif(const std::string& source, const std::string& target);
// The colour count of the first page (distinct colours of a 24-bit page, 2 for 1-bit, 0 for
// other formats), at most 256. Read errors raise.
int count_image_colors(const std::string& file);

// Sets the density-units byte of a JFIF APP0 segment to 0 (pixel aspect only). A file that is
// not a JFIF JPEG (an EXIF one, say) stays byte for byte. Read and write errors raise.
void clear_jfif_units(const std::string& file);
// Turns the "Resolution 000n" storage names of a FlashPix file into "Resolution xxxn", so that
// its reader takes the full-resolution image only. Read and write errors raise.
void fpx_mask_resolution(const std::string& file);

// Writes the level-0 tiles of a tiled SIS image as folder + "XXXX_YYYY.jpg" and gives the number
// of columns and rows. 1 when the file has no "SIS" magic, else 0; a damaged table ends the walk
// with the counts found so far (without the final increment).
int sis_image_size(const std::string& file, const std::string& folder, int& columns, int& rows);
// Inflates the zlib stream of a .cbm file into the output (its declared length, no more). A
// broken or short stream raises and leaves no output; a length of 0 or less an empty file.
void cbm_unpack(const std::string& file, const std::string& output);
// Cuts the file at its first little-endian TIFF header and writes that TIFF's first page as the
// output (page 1) or as page n of an existing output. 0 when the output exists afterwards.
int extract_embedded_tiff(const std::string& source, const std::string& output, int page);

// Appends the pages of the page TIFF to the target as stored (a missing target is created).
void add_to_tif(const std::string& page_tif, const std::string& target_tif);
// Decodes .jxr (our HD Photo codec), .jxl, .webp, .avif, .heic and .heif sources to the
// destination (whatever its name says, a TIFF or PNG). The exit code of the last tool run, -1
// when it could not start; 0 for other extensions. The destination's folder is created.
int decode_with_tool(const std::string& source, const std::string& destination);
// The image file as WebP at the quality.
void save_webp_tool(const std::string& source, const std::string& output, int quality);
// The AVIF's bit depth is above 8.
bool avif_is_deep(const std::string& file);
// The level jpegqs takes for a JPEG quality: 1 for 0-19, 2 for 20-39, ... 6 for 100.
int jpeg_smooth_level(int quality);
// The JPEG smoother is not packaged on this system: false, with the reason.
inline constexpr const char* kJpegSmoothMissing = "JPEG smoothing needs jpegqs, which is not available on this system";
bool jpeg_smooth(const std::string& source, const std::string& output, int quality);
// Palette reduction of a PNG in place; true when the file was replaced.
bool png_quantize(const std::string& png, int quality);
// The frame arguments of the WebP multiplexer for the folder's ".webp" files in name order:
// "-frame", name, "+delay+0+0+1" for each.
std::vector<std::string> webp_frame_args(const std::string& folder, int delay);
// The metafile pictures of an RTF document, each at its goal size times the scale, as the pages
// of an LZW TIFF in document order. Callers test the output file.
int rtf_wmf_to_tif(const std::string& rtf, const std::string& output, int scale);
// No SWF writer is packaged: always 1, with the reason.
inline constexpr const char* kSwfMissing = "Flash (SWF) output needs png2swf, which is not available on this system";
int save_swf(TPxBitmap& image, const std::string& output);

}  // namespace pav
