#!/usr/bin/env bash
# Seeds for the fuzz targets: our own writers (fuzz_seed_writer) and ImageMagick, into
# DIR/<target>/. Usage: fuzz/make_seeds.sh BUILD_FUZZ_DIR DIR
set -euo pipefail
bin=$1/fuzz
out=$2
mkdir -p "$out"
python3 "$(dirname "$0")/make_reader_seeds.py" "$out"
"$bin/fuzz_seed_writer" "$out"
cd "$out"
src=/tmp/pav_seed_src.$$.png
trap 'rm -f "$src"' EXIT
convert -size 17x11 gradient:red-blue \( -size 17x11 gradient:white-black \) -alpha off -compose copy_opacity -composite "$src"
im() {  # target name convert-options...
  local t=$1 n=$2; shift 2
  mkdir -p "$t"
  convert "$src" "$@" "$t/im_$n" 2>/dev/null || echo "ImageMagick could not write $t/$n" >&2
}
im bmp 565.bmp -alpha off -define bmp:subtype=RGB565
im bmp 555.bmp -alpha off -define bmp:subtype=RGB555
im bmp a32.bmp -define bmp:format=bmp4
im bmp pal4.bmp -alpha off -colors 16 -type palette
im bmp os2.bmp -alpha off -define bmp:format=bmp2
im ico a.ico
im ico a.cur -define icon:auto-resize=16
im pnm ascii.ppm -alpha off -compress none
im pnm grey.pgm -colorspace gray -depth 16
im pnm pam.pam
im pcx pal.pcx -alpha off -colors 16 -type palette
im pcx rgb.dcx -alpha off
im tga bottom.tga -alpha off -compress none
im tga rle_alpha.tga -compress rle
im tga pal.tga -alpha off -colors 200 -type palette
im tga grey.tga -alpha off -colorspace gray
im gif anim.gif -alpha off \( +clone -negate \) -loop 0
im gif trans.gif
im psd rgba.psd
im psd mono.psd -alpha off -monochrome
im psd cmyk.psd -alpha off -colorspace cmyk
im psd rle16.psd -depth 16 -compress rle
im tiff lzw_pred.tif -compress lzw -define tiff:predictor=2
im tiff g4.tif -alpha off -monochrome -compress group4
im tiff g3.tif -alpha off -monochrome -compress fax
im tiff tiled.tif -define tiff:tile-geometry=16x16
im tiff planar.tif -alpha off -interlace plane
im tiff cmyk.tif -alpha off -colorspace cmyk
im tiff float.tif -alpha off -depth 32 -define quantum:format=floating-point
im jpeg exif.jpg -alpha off -set comment pav -density 300 -units PixelsPerInch
im jpeg cmyk.jpg -alpha off -colorspace cmyk
im jpeg sub.jpg -alpha off -sampling-factor 2x2 -interlace plane
im png rgba16.png -depth 16
im png pal.png -alpha off -colors 8 -define png:format=png8
im png grey_alpha.png -colorspace gray
im jpeg2000 a.jp2
im jpeg2000 a.j2k -alpha off
# Raw pixel families and documents with a TIFF or DICOM structure: a TIFF is the nearest seed.
mkdir -p camera_raw dicom metadata ini actions
cp tiff/im_lzw_pred.tif camera_raw/ 2>/dev/null || true
convert "$src" -alpha off /tmp/pav_seed_src.$$.jpg && img2dcm /tmp/pav_seed_src.$$.jpg dicom/im_jpeg.dcm 2>/dev/null || true
convert "$src" -alpha off -colorspace gray -type truecolor BMP3:/tmp/pav_seed_src.$$.bmp && img2dcm -i BMP /tmp/pav_seed_src.$$.bmp dicom/im_grey.dcm 2>/dev/null || true
rm -f /tmp/pav_seed_src.$$.jpg /tmp/pav_seed_src.$$.bmp
cp jpeg/im_exif.jpg metadata/ 2>/dev/null || true
# HD Photo: jxrlib's own encoder, a colour and a grey picture.
mkdir -p hdphoto
convert "$src" -alpha off BMP3:/tmp/pav_seed_src.$$.bmp && JxrEncApp -i /tmp/pav_seed_src.$$.bmp -o hdphoto/rgb.jxr -q 0.8 >/dev/null 2>&1 || true
convert "$src" -alpha off -colorspace gray -type truecolor BMP3:/tmp/pav_seed_src.$$.bmp && JxrEncApp -i /tmp/pav_seed_src.$$.bmp -o hdphoto/grey.jxr >/dev/null 2>&1 || true
rm -f /tmp/pav_seed_src.$$.bmp
printf '[Main]\r\nDest_ext=png\r\nCpu_priority=2\r\n[Places]\r\nCount=1\r\nFolder1=/tmp\r\n' > ini/job.cfg
printf '\xff\xfe[\x00M\x00]\x00\r\x00\n\x00a\x00=\x001\x00' > ini/utf16.cfg
printf 'resize(800;600)\n// note\nrotate(90)\ntext(a\\chr59\\b;10;20)\nbad(\n' > actions/lines.act
