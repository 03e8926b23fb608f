#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the outside tools need.
# Idempotent: installs only what is missing, and runs apt-get update at most once.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config git python3
  # fuzz targets (./test.sh --fuzz): clang and its fuzzer and sanitizer runtimes, the OpenMP
  # runtime its -fopenmp links (libomp), and LLVM's linker (a fuzz target links in a fifth of
  # the CPU time the default linker takes)
  clang libclang-rt-14-dev libomp-14-dev lld
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  zlib1g-dev libdeflate-dev libjpeg62-turbo-dev libpng-dev libopenjp2-7-dev libraw-dev
  libpcre2-dev libarchive-dev liblcms2-dev libjxr-dev libcairo2-dev libpango1.0-dev
  qt6-base-dev
  # WebP, AVIF, HEIF and JPEG XL decoded and encoded in-process
  libwebp-dev libavif-dev libheif-dev libjxl-dev
  # FITS read in-process
  libcfitsio-dev
  # whole-slide images (.svs, .scn) read in-process
  libopenslide-dev
  # the GUI's TIFF reading and writing (thumbnails, pasted pictures)
  qt6-image-formats-plugins
  # HTTPS uploads of the runner and the feedback program
  libcurl4-openssl-dev
  # JSON reading and writing (error report, feedback payload, test records)
  nlohmann-json3-dev
  # metafiles: WMF and EMF to SVG, drawn by librsvg
  libwmf-dev libemf2svg-dev librsvg2-dev
  # outside tools the engine runs
  imagemagick ghostscript libimage-exiftool-perl libvips-tools qpdf tnef
  # PDF/A output: Ghostscript's sRGB profile (the output intent) and its PDF/A definition file
  libgs-common libgs10-common
  ffmpeg gdal-bin jbig2dec
  # independent decoders and encoders for fixtures and checks; file(1) names what an output is
  file libtiff-tools libjpeg-turbo-progs pngcheck poppler-utils icoutils netpbm gifsicle
  # the colour profiles real-world photos carry (sRGB, Adobe RGB, ProPhoto, grey), for the
  # conformance table's fixtures
  colord-data icc-profiles-free
  # SVG renderer that checks every SVG the direct converters write
  librsvg2-bin
  # system-call traces of a job (which files the engine opens and renames)
  strace
  libopenjp2-tools libraw-bin libjxr-tools dcmtk
  # runner and feedback tests: loopback HTTPS, fake programs, Xvfb screenshots
  openssl python3 xvfb xauth fonts-dejavu-core
  # the font dialogs' tests pick DejaVu Serif in bold and italic: those faces are in -extra
  fonts-dejavu-extra
  # text watermarks: Windows font names resolve to these metric twins through fontconfig
  fonts-liberation2
  # letter headers of the output-format picker
  fonts-lato
  # screen-capture tests: a private session bus for the fake screenshot portal
  dbus-daemon
  # file-manager menu files and their checks (key files, launching, shell quoting)
  desktop-file-utils python3-gi gir1.2-glib-2.0 libglib2.0-bin
  # newer formats and faxes the GUI's page reader hands to outside decoders (their encoders make fixtures)
  libjxl-tools webp libavif-bin libheif-examples sfftobmp
  # PDF page work in-process; PostScript previews and PNG palette reduction
  libqpdf-dev epstool pngquant
  # vector and CAD routines: GDAL, tracing, 3D models (OpenCASCADE for pavmesh)
  libgdal-dev gdal-bin potrace assimp-utils
  libocct-data-exchange-dev libocct-modeling-algorithms-dev libocct-foundation-dev
  # their checks: SVG rendering and validation, Gerber and HPGL renderers, STL facets
  librsvg2-bin libxml2-utils gerbv hp2xx admesh unzip
  # archives the tests pack (comic books of nested readers, ODF and DWF parcels)
  zip
  # the QOI reference coder (qoiconv, qoibench): fixtures and the speed comparison
  qoi
  # locale sources: the action dialogs' tests build a comma-separator locale (localedef)
  locales
  # independent decoders of the animated PNG and GBR checks
  apngdis python3-pil
  # the other converters benchmarks compare with
  graphicsmagick
  # the deflate coder alone at a level (the PNG batch benchmark's floor)
  libdeflate-tools
  # PDF, PostScript, document and SVG routes of the direct converter
  pdf2svg inkscape librsvg2-bin tesseract-ocr tesseract-ocr-eng djvulibre-bin webp
  # ARJ archives are unpacked through 7-Zip; their tests make archives with arj and bsdtar
  7zip arj libarchive-tools
  # direct raster routes: large rasters (libvips), video frames (libav*), fax pages, the fonts the
  # PostScript interpreter takes in place of Arial
  libvips-dev libavformat-dev libavcodec-dev libswscale-dev libavfilter-dev libwebp-dev sfftobmp
  fonts-liberation2
  # their checks: slide pyramids, AVIF encoder, WebP tools, archives built for the tests
  ffmpeg openslide-tools libavif-bin webp libarchive-tools
  # the GUI keeps PDF passwords in the desktop's Secret Service; its tests run a keyring of their own
  libsecret-1-dev libsecret-tools gnome-keyring
  # peak memory and wall time of the benchmark scripts
  time bc
  # raster to vector, metafile and 3D writers and readers: the tracer library, mesh repair,
  # Inkscape, the 3D viewer run on a private X server, XFig and Corel exchange converters
  potrace libpotrace-dev admesh inkscape f3d xvfb xauth fig2dev libcdr-tools
  # their checks: 3D exports, metafile readers, DXF extents, SVG rendering
  assimp-utils emf2svg libwmf-bin gdal-bin librsvg2-bin
  # documents: DjVu pages, text recognition for searchable PDFs, the font that stands in for
  # Arial, SVG renderers, Gerber and HPGL plotters
  djvulibre-bin tesseract-ocr tesseract-ocr-eng tesseract-ocr-deu tesseract-ocr-fra tesseract-ocr-nld
  tesseract-ocr-por tesseract-ocr-spa tesseract-ocr-swe tesseract-ocr-rus
  gerbv hp2xx fonts-liberation2 librsvg2-bin inkscape
  # office documents to PDF: LibreOffice's core and the four applications whose PDF filters the
  # routes name (no recommends: no Java, no help, no extra fonts); XPS pages through MuPDF
  libreoffice-core libreoffice-writer libreoffice-calc libreoffice-draw libreoffice-impress mupdf-tools
  # WordPerfect documents as plain text; web pages and XML printed to PDF by a headless browser
  libwpd-tools chromium
  # the sandbox web pages, office documents and drawings are opened in: no home folder, no network
  bubblewrap
  # drawing routes: PDF to DXF, HPGL, PCL and CGM; the DXF tool (utl/pavdxf) on Debian's python3;
  # GIS and DGN drawings through OGR
  pstoedit python3 python3-ezdxf python3-matplotlib gdal-bin potrace
  # their checks: SVG validity and rendering
  libxml2-utils librsvg2-bin
  # GIS and 3D routes: Garmin FIT tracks to GPX, mesh repair and DXF, 3D model exports
  gpsbabel admesh assimp-utils
  # their checks: GDAL's readers, XML validation, DXF drawings written by the tests
  gdal-bin libxml2-utils python3-ezdxf
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
