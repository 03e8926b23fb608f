#pragma once
// The end-to-end fidelity table: every format we read, in the variants ImageMagick, netpbm,
// libtiff, libjpeg, OpenJPEG, jxrlib, dcmtk and icoutils write. fidelity_setup makes each
// input once, converts them all to PNG in one pavengine8 job, and the test compares each
// result with ImageMagick's own (auto-oriented) decode of the input.
//
// Commands run through /bin/sh with {rgb}, {rgba}, {grey}, {bw} (the base pictures, PNG) and
// {out} (the input to make) replaced; {ref}, when a row names one, is the picture to compare
// with where ImageMagick cannot decode the format itself (then it is the lossless source).
// {ref} may also be {rgba} or {grey}, or begin with {out}: a picture the command left beside the input.
#include <string_view>

namespace pav::fidelity {

struct Case {
  const char* name;  // unique: also the output's file name
  const char* ext;
  const char* tool;  // the program the command needs (a missing one skips, or fails in CI)
  const char* make;
  int max_diff = 0;        // largest channel difference allowed (8-bit units)
  double min_psnr = 0;     // lossy formats: the least PSNR in dB, else 0
  const char* ref = nullptr;
};

inline constexpr Case kCases[] = {
    // BMP
    {"bmp_24", "bmp", "convert", "convert {rgb} -type truecolor BMP3:{out}"},
    {"bmp_32_alpha_mask", "bmp", "convert", "convert {rgba} -define bmp:format=bmp4 {out}"},
    {"bmp_v5_alpha", "bmp", "convert", "convert {rgba} BMP:{out}"},
    {"bmp_565", "bmp", "convert", "convert {rgb} -define bmp:subtype=RGB565 {out}"},
    {"bmp_555", "bmp", "convert", "convert {rgb} -define bmp:subtype=RGB555 {out}"},
    {"bmp_565_white", "bmp", "convert", "convert -size 9x5 xc:white -define bmp:subtype=RGB565 {out}"},
    {"bmp_555_white", "bmp", "convert", "convert -size 9x5 xc:white -define bmp:subtype=RGB555 {out}"},
    {"bmp_8_palette", "bmp", "convert", "convert {rgb} -colors 200 -type palette BMP3:{out}"},
    {"bmp_4_palette", "bmp", "convert", "convert {rgb} -colors 16 -type palette BMP3:{out}"},
    {"bmp_1_bit", "bmp", "convert", "convert {bw} -type bilevel BMP3:{out}"},
    {"bmp_rle8", "bmp", "convert", "convert {rgb} -colors 200 -type palette -compress rle BMP3:{out}"},
    {"bmp_os2", "bmp", "convert", "convert {rgb} BMP2:{out}"},
    {"bmp_os2_palette", "bmp", "convert", "convert {rgb} -colors 16 -type palette BMP2:{out}"},
    {"bmp_netpbm", "bmp", "ppmtobmp", "pngtopnm {rgb} | ppmtobmp > {out}"},
    // PNG
    {"png_rgb8", "png", "convert", "convert {rgb} PNG24:{out}"},
    {"png_rgba8", "png", "convert", "convert {rgba} PNG32:{out}"},
    {"png_rgb16", "png", "convert", "convert {rgb} -depth 16 PNG48:{out}", 1},
    {"png_rgba16", "png", "convert", "convert {rgba} -depth 16 PNG64:{out}", 1},
    {"png_grey8", "png", "convert", "convert {grey} -define png:color-type=0 -define png:bit-depth=8 {out}"},
    {"png_grey16", "png", "convert", "convert {grey} -depth 16 -define png:color-type=0 {out}", 1},
    {"png_grey_alpha", "png", "convert", "convert {rgba} -colorspace gray -define png:color-type=4 {out}"},
    {"png_1_bit", "png", "convert", "convert {bw} -define png:color-type=0 -define png:bit-depth=1 {out}"},
    {"png_palette", "png", "convert", "convert {rgb} -colors 200 PNG8:{out}"},
    {"png_palette_trns", "png", "convert", "convert {rgba} -channel A -threshold 50% +channel PNG8:{out}"},
    {"png_interlaced", "png", "convert", "convert {rgba} -interlace PNG PNG32:{out}"},
    // TGA: every origin, run-length and plain, true colour, alpha, grey and palette
    {"tga_bottom_left", "tga", "convert", "convert {rgb} -compress none {out}"},
    {"tga_bottom_left_rle", "tga", "convert", "convert {rgb} -compress rle {out}"},
    {"tga_top_left", "tga", "convert", "convert {rgb} -orient TopLeft -compress none {out}"},
    {"tga_top_right", "tga", "convert", "convert {rgb} -orient TopRight -compress none {out}"},
    {"tga_bottom_right", "tga", "convert", "convert {rgb} -orient BottomRight -compress rle {out}"},
    {"tga_alpha32", "tga", "convert", "convert {rgba} -compress none {out}"},
    {"tga_alpha32_rle", "tga", "convert", "convert {rgba} -compress rle {out}"},
    {"tga_alpha32_top_left", "tga", "convert", "convert {rgba} -orient TopLeft {out}"},
    {"tga_grey", "tga", "convert", "convert {grey} -type grayscale -compress none {out}"},
    {"tga_grey_rle", "tga", "convert", "convert {grey} -type grayscale -compress rle {out}"},
    {"tga_palette", "tga", "convert", "convert {rgb} -colors 200 -type palette -compress none {out}"},
    {"tga_palette_rle", "tga", "convert", "convert {rgb} -colors 200 -type palette -compress rle {out}"},
    {"tga_netpbm", "tga", "ppmtotga", "pngtopnm {rgb} | ppmtotga -rgb -norle > {out}"},
    {"tga_netpbm_rle", "tga", "ppmtotga", "pngtopnm {rgb} | ppmtotga -rgb > {out}"},
    {"tga_graphicsmagick", "tga", "gm", "gm convert {rgb} {out}"},
    // 5-5-5 (no tool writes it): white, red, green / blue, grey 2 of 31, black, bottom-left
    {"tga_16_555", "tga", "printf",
     "printf '\\000\\000\\002\\000\\000\\000\\000\\000\\000\\000\\000\\000\\003\\000\\002\\000\\020\\000"
     "\\377\\177\\000\\174\\340\\003\\037\\000\\102\\010\\000\\000' > {out}"},
    // Grey with alpha (types 3 and 11, 16 bits; no tool writes them), 2 x 2 from the top left:
    // (255, 255) (128, 128) / (64, 0) (0, 255); compared with the same pixels made as a PNG.
    {"tga_grey_alpha", "tga", "convert",
     "printf '\\000\\000\\003\\000\\000\\000\\000\\000\\000\\000\\000\\000\\002\\000\\002\\000\\020\\050"
     "\\377\\377\\200\\200\\100\\000\\000\\377' > {out} && printf '\\377\\200\\100\\000' > {out}.g && "
     "printf '\\377\\200\\000\\377' > {out}.a && convert -size 2x2 -depth 8 gray:{out}.g gray:{out}.a -alpha off "
     "-compose copy_opacity -composite {out}.ref.png",
     0, 0, "{out}.ref.png"},
    {"tga_grey_alpha_rle", "tga", "convert",
     "printf '\\000\\000\\013\\000\\000\\000\\000\\000\\000\\000\\000\\000\\002\\000\\002\\000\\020\\050"
     "\\201\\300\\200\\001\\100\\000\\000\\377' > {out} && printf '\\300\\300\\100\\000' > {out}.g && "
     "printf '\\200\\200\\000\\377' > {out}.a && convert -size 2x2 -depth 8 gray:{out}.g gray:{out}.a -alpha off "
     "-compose copy_opacity -composite {out}.ref.png",
     0, 0, "{out}.ref.png"},
    // ICO and CUR
    {"ico_alpha", "ico", "convert", "convert {rgba} {out}"},
    {"ico_icotool", "ico", "icotool", "icotool -c -o {out} {rgba}"},
    {"ico_palette", "ico", "convert", "convert {rgb} -colors 16 -type palette {out}"},
    {"cur_alpha", "cur", "convert", "convert {rgba} CUR:{out}"},
    // GIF
    {"gif_palette", "gif", "convert", "convert {rgb} -colors 200 {out}"},
    {"gif_transparent", "gif", "convert", "convert {rgba} -channel A -threshold 50% +channel {out}"},
    {"gif_interlaced", "gif", "convert", "convert {rgb} -colors 64 -interlace GIF {out}"},
    {"gif_bw", "gif", "convert", "convert {bw} {out}"},
    {"gif_gifsicle", "gif", "gifsicle", "convert {rgb} -colors 32 GIF:- | gifsicle -O2 > {out}"},
    // Netpbm and WBMP
    {"pbm_raw", "pbm", "convert", "convert {bw} {out}"},
    {"pbm_ascii", "pbm", "convert", "convert {bw} -compress none {out}"},
    {"pgm_raw", "pgm", "convert", "convert {grey} {out}"},
    {"pgm_ascii", "pgm", "convert", "convert {grey} -compress none {out}"},
    {"pgm_16", "pgm", "convert", "convert {grey} -depth 16 {out}", 1},
    {"ppm_raw", "ppm", "convert", "convert {rgb} {out}"},
    {"ppm_ascii", "ppm", "convert", "convert {rgb} -compress none {out}"},
    {"ppm_16", "ppm", "convert", "convert {rgb} -depth 16 {out}", 1},
    {"ppm_netpbm", "ppm", "pngtopnm", "pngtopnm {rgb} > {out}"},
    {"wbmp", "wbmp", "convert", "convert {bw} WBMP:{out}"},
    // PCX and DCX
    {"pcx_24", "pcx", "convert", "convert {rgb} -type truecolor {out}"},
    {"pcx_palette", "pcx", "convert", "convert {rgb} -colors 200 -type palette {out}"},
    {"pcx_16_colours", "pcx", "convert", "convert {rgb} -colors 16 -type palette {out}"},
    {"pcx_1_bit", "pcx", "convert", "convert {bw} -type bilevel {out}"},
    {"pcx_netpbm", "pcx", "ppmtopcx", "pngtopnm {rgb} | ppmtopcx -24bit > {out}"},
    {"dcx", "dcx", "convert", "convert {rgb} DCX:{out}"},
    // TIFF: compressions, depths, layouts and orientations
    {"tif_none", "tif", "convert", "convert {rgb} -compress none {out}"},
    {"tif_lzw", "tif", "convert", "convert {rgb} -compress lzw {out}"},
    {"tif_lzw_predictor", "tif", "convert", "convert {rgb} -compress lzw -define tiff:predictor=2 {out}"},
    {"tif_zip", "tif", "convert", "convert {rgb} -compress zip {out}"},
    {"tif_packbits", "tif", "convert", "convert {rgb} -compress rle {out}"},
    {"tif_g3", "tif", "convert", "convert {bw} -compress fax {out}"},
    {"tif_g4", "tif", "convert", "convert {bw} -compress group4 {out}"},
    {"tif_grey8", "tif", "convert", "convert {grey} -type grayscale {out}"},
    {"tif_grey16", "tif", "convert", "convert {grey} -type grayscale -depth 16 {out}", 1},
    {"tif_rgb16", "tif", "convert", "convert {rgb} -depth 16 {out}", 1},
    // 16-bit colour map entries: rounding to 8 bits may differ by one
    {"tif_palette", "tif", "convert", "convert {rgb} -colors 200 -type palette {out}", 1},
    {"tif_rgba", "tif", "convert", "convert {rgba} {out}"},
    {"tif_rgba_associated", "tif", "convert", "convert {rgba} -define tiff:alpha=associated {out}", 1},
    {"tif_cmyk", "tif", "convert", "convert {rgb} -colorspace cmyk {out}", 1},
    {"tif_tiled", "tif", "convert", "convert {rgb} -define tiff:tile-geometry=16x16 {out}"},
    {"tif_planar", "tif", "convert", "convert {rgb} -interlace plane {out}"},
    {"tif_min_is_white", "tif", "convert", "convert {bw} -type bilevel -define tiff:photometric=min-is-white {out}"},
    {"tif_big_endian", "tif", "convert", "convert {rgb} -endian MSB -compress lzw {out}"},
    {"tif_orient_bottom_right", "tif", "convert", "convert {rgb} -orient BottomRight {out}"},
    {"tif_orient_right_top", "tif", "convert", "convert {rgb} -orient RightTop {out}"},
    {"tif_tiffcp_tiled_zip", "tif", "tiffcp", "convert {rgb} {out}.in.tif && tiffcp -t -w 16 -l 16 -c zip {out}.in.tif {out}"},
    {"tif_tiffcp_separate_lzw", "tif", "tiffcp", "convert {rgb} {out}.in.tif && tiffcp -p separate -c lzw:2 {out}.in.tif {out}"},
    // Wide, floating-point and signed samples, and BigTIFF
    {"tif_uint32", "tif", "convert", "convert {rgb} -depth 32 {out}", 1},
    {"tif_uint32_grey", "tif", "convert", "convert {grey} -type grayscale -depth 32 -compress lzw {out}", 1},
    {"tif_float32", "tif", "convert", "convert {rgb} -define quantum:format=floating-point -depth 32 {out}", 1},
    {"tif_float64_grey", "tif", "convert",
     "convert {grey} -type grayscale -define quantum:format=floating-point -depth 64 {out}", 1},
    {"tif_float32_predictor", "tif", "tiffcp",
     "convert {rgb} -define quantum:format=floating-point -depth 32 {out}.in.tif && tiffcp -c lzw:3 {out}.in.tif {out}", 1},
    {"tif_int16", "tif", "vips",
     "convert {grey} -type grayscale -depth 16 {out}.in.tif && vips linear -- {out}.in.tif {out}.in.v 1 -32768 && "
     "vips cast {out}.in.v {out} short", 1},
    {"tif_bigtiff", "tif", "convert", "convert {rgb} TIFF64:{out}"},
    {"tif_bigtiff_lzw_alpha", "tif", "convert", "convert {rgba} -compress lzw TIFF64:{out}"},
    // JPEG in TIFF: the same JPEG data through both decoders, so little may differ
    {"tif_jpeg", "tif", "convert", "convert {rgb} -compress jpeg -quality 95 {out}", 0, 40},
    {"tif_jpeg_grey", "tif", "convert", "convert {grey} -type grayscale -compress jpeg {out}", 0, 40},
    {"tif_tiffcp_jpeg_ycbcr", "tif", "tiffcp", "convert {rgb} {out}.in.tif && tiffcp -c jpeg:90 {out}.in.tif {out}", 0, 40},
    {"tif_tiffcp_jpeg_rgb", "tif", "tiffcp", "convert {rgb} {out}.in.tif && tiffcp -c jpeg:r:90 {out}.in.tif {out}", 0, 40},
    // PSD
    {"psd_rgb", "psd", "convert", "convert {rgb} {out}"},
    {"psd_grey", "psd", "convert", "convert {grey} -type grayscale {out}"},
    {"psd_mono", "psd", "convert", "convert {bw} -monochrome {out}"},
    {"psd_cmyk", "psd", "convert", "convert {rgb} -colorspace cmyk {out}", 1},
    {"psd_16", "psd", "convert", "convert {rgb} -depth 16 {out}", 1},
    // With alpha ImageMagick misreads its own merged image (colours wrong from the middle
    // rows on; its read of the layer is right): compared with the source
    {"psd_alpha", "psd", "convert", "convert {rgba} {out}", 0, 0, "{rgba}"},
    {"psd_alpha_rle", "psd", "convert", "convert {rgba} -compress rle {out}", 0, 0, "{rgba}"},
    {"psd_alpha_16", "psd", "convert", "convert {rgba} -depth 16 {out}", 1, 0, "{rgba}"},
    // JPEG (lossy: by PSNR)
    {"jpg_baseline", "jpg", "convert", "convert {rgb} -quality 92 {out}", 0, 30},
    {"jpg_progressive", "jpg", "convert", "convert {rgb} -quality 92 -interlace JPEG {out}", 0, 30},
    {"jpg_grey", "jpg", "convert", "convert {grey} -type grayscale -quality 92 {out}", 0, 30},
    {"jpg_444", "jpg", "convert", "convert {rgb} -quality 95 -sampling-factor 1x1 {out}", 0, 30},
    {"jpg_cmyk", "jpg", "convert", "convert {rgb} -colorspace cmyk -quality 95 {out}", 0, 25},
    {"jpg_exif_rotated", "jpg", "exiftool",
     "convert {rgb} -quality 92 {out} && exiftool -q -overwrite_original -Orientation=6 -n {out}", 0, 30},
    {"jpg_cjpeg", "jpg", "cjpeg", "pngtopnm {rgb} | cjpeg -quality 92 > {out}", 0, 30},
    // JPEG 2000
    {"j2k_lossless", "j2k", "convert", "convert {rgb} -quality 100 J2K:{out}"},
    {"jp2_lossless", "jp2", "convert", "convert {rgb} -quality 100 JP2:{out}"},
    {"jp2_alpha", "jp2", "convert", "convert {rgba} -quality 100 JP2:{out}"},
    {"jp2_lossy", "jp2", "convert", "convert {rgb} -quality 40 JP2:{out}", 0, 40},
    // DICOM from dcmtk's img2dcm: BMP pixels stored plain, JPEG data kept as it is
    {"dcm_img2dcm_bmp", "dcm", "img2dcm", "convert {rgb} BMP3:{out}.bmp && img2dcm -i BMP {out}.bmp {out}", 0, 0, "{rgb}"},
    {"dcm_img2dcm_grey", "dcm", "img2dcm", "convert {grey} -type grayscale BMP3:{out}.bmp && img2dcm -i BMP {out}.bmp {out}", 0, 0, "{grey}"},
    {"dcm_img2dcm_jpeg", "dcm", "img2dcm", "convert {rgb} -quality 92 {out}.jpg && img2dcm {out}.jpg {out}", 0, 40, "{out}.jpg"},
    // HD Photo (ImageMagick cannot read it: compared with the lossless source)
    {"wdp_lossless", "wdp", "JxrEncApp", "convert {rgb} BMP3:{out}.bmp && JxrEncApp -i {out}.bmp -o {out} -q 1 >/dev/null", 0, 0, "{rgb}"},
};

}  // namespace pav::fidelity
