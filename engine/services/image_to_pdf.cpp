/*
 * Lays raster pages out on paper and writes them as a PDF, or splits a file into single TIFF
 * pages. For a PDF, reader and writer share one bitmap: each page is loaded into it, reduced as
 * the compression asks, placed on its paper and saved before the next load overwrites it. The
 * steps therefore have to keep this order. Load and write errors of the PDF path are thrown to the
 * caller, while the splitting stops quietly.
 */
#include "engine/services/image_to_pdf.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/services/file_utils.h"
#include "engine/services/text_utils.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/image_io.h"
#include "imagecore/proc/image_proc.h"

namespace pav {

namespace {

struct Paper {
  int w, h;
};
// Points; kind 12 (the image's own size) has no entry.
constexpr Paper kPapers[16] = {{2380, 3368}, {1684, 2380}, {1190, 1684}, {842, 1190}, {595, 842},  {421, 595},
                               {297, 421},   {501, 709},   {612, 792},   {612, 1008}, {1224, 792}, {792, 1224},
                               {0, 0},       {1224, 1584}, {1584, 2448}, {2448, 3168}};
constexpr int kOwnSize = 12;
constexpr int kMaxSide = 14400;  // the largest page side a PDF reader is bound to take

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int round_even(double v) { return static_cast<int>(std::nearbyint(v)); }

bool is_tiff_name(const std::string& file) {
  const std::string e = own_extension(file);
  return e == ".tif" || e == ".tiff";
}

// The writer's compression of a code; codes 2, 3 and fax pages of 6 make the page black and
// white first. On the image's own paper size code 6 is Flate (the LZW slot without its coder).
void choose_compression(TImageIO& writer, TPxBitmap& page, int code, bool own_size) {
  TPxIOParams& p = writer.Params();
  TImageProc proc;
  // Works on the page itself, so a conversion to black and white changes the bitmap that the
  // writer saves.
  proc.SetAttachedPxBitmap(&page);
  static constexpr TPxIOPDFCompression kByCode[] = {ioPDF_UNCOMPRESSED, ioPDF_RLE, ioPDF_G4FAX, ioPDF_G3FAX2D,
                                                    ioPDF_JPEG,         ioPDF_LZW};
  if (code == 2 || code == 3) {
    proc.ConvertToBWThreshold(-1);
    // On the image's own size both fax codes give G4; on a paper from the table, code 3 gives
    // two-dimensional G3.
    p.PDF_Compression = own_size ? ioPDF_G4FAX : kByCode[code];
    return;
  }
  // The table has entries for codes 0 to 5 only, so 6 must be kept away from it. The caller has
  // already limited the code to 0 to 6.
  if (code != 6) {
    p.PDF_Compression = kByCode[code];
    return;
  }
  if (own_size) {
    p.PDF_Compression = ioPDF_LZW;
    p.TIFF_LZWCompFunc = nullptr;
    return;
  }
  // Colours of the page: a grey page of a few levels is a fax page, anything else a photo.
  if (proc.CalcImageNumColors() <= 4 && page.IsGrayScale()) {
    proc.ConvertToBWThreshold(-1);
    p.PDF_Compression = ioPDF_G4FAX;
  } else {
    p.PDF_Compression = ioPDF_JPEG;
  }
}

}  // namespace

bool paper_kind_points(int kind, int& width, int& height) {
  if (kind < 0 || kind > 15 || kind == kOwnSize) return false;
  width = kPapers[kind].w;
  height = kPapers[kind].h;
  return true;
}

int place_on_paper(TPxBitmap& image, int size_unit, int resolution_unit, float paper_width, float paper_height,
                   float resolution, int anchor, TColor background) {
  // Brings the resolution to pixels per inch: 100 per centimetre becomes 254.
  if (resolution_unit == 1) resolution *= 2.54f;
  float fw = paper_width, fh = paper_height;
  if (size_unit == 1) {
    // A width of 8.5 inches at 300 per inch gives 2550 pixels.
    fw = paper_width * resolution, fh = paper_height * resolution;
  } else if (size_unit == 2) {
    fw = paper_width * resolution / 2.54f, fh = paper_height * resolution / 2.54f;
  }
  const int W = round_even(fw), H = round_even(fh);
  const int w = image.GetWidth(), h = image.GetHeight();
  // With nothing to place, or no paper to place it on, the image stays as it was.
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return 0;
  const int w2 = w / 2, h2 = h / 2, W2 = W / 2, H2 = H / 2;
  // Offsets turn negative when the image is larger than the paper: a width of 1000 centred on 800
  // starts at 400 - 500 = -100, so both sides are cut. Anchor 1 and unknown anchors keep the top
  // left corner.
  int x0 = 0, y0 = 0;
  switch (anchor) {
    case 2: x0 = W2 - w2; break;
    case 3: x0 = W - w; break;
    case 4: y0 = H2 - h2; break;
    case 5: x0 = W2 - w2, y0 = H2 - h2; break;
    case 6: x0 = W - w, y0 = H2 - h2; break;
    case 7: y0 = H - h; break;
    case 8: x0 = W2 - w2, y0 = H - h; break;
    case 9: x0 = W - w, y0 = H - h; break;
    default: break;
  }
  TPxBitmap canvas(W, H, px24RGB);
  if (canvas.IsEmpty()) throw std::bad_alloc();
  const TRGB fill = PxColorToRGB(background);
  for (int y = 0; y < H; ++y) std::fill_n(reinterpret_cast<TRGB*>(canvas.GetScanLine(y)), W, fill);
  // The background is filled as 24-bit colour and converted afterwards, so a single fill loop
  // serves whatever format the image has.
  if (image.GetPixelFormat() != px24RGB) canvas.ChangePixelFormat(image.GetPixelFormat());
  image.CopyRectTo(&canvas, 0, 0, x0, y0, w, h);
  if (image.GetHasAlphaChannel()) {
    TPxBitmap* a = canvas.GetAlphaChannel();
    // The canvas alpha starts at zero and then receives the image's own alpha at the same offset,
    // so the paper around the image keeps zero.
    for (int y = 0; y < H; ++y) std::fill_n(a->GetScanLine(y), W, std::uint8_t{0});
    a->SetFull(false);
    image.GetAlphaChannel()->CopyRectTo(a, 0, 0, x0, y0, w, h);
  }
  image.AssignImage(&canvas);
  return 0;
}

int split_to_tif_pages(const std::string& source, const std::string& folder) {
  int count = 1;
  try {
    TPxBitmap page;
    TImageIO io(&page);
    io.ParamsFromFile(source);
    const std::string e = own_extension(source);
    if (e == ".tif" || e == ".tiff") count = std::max(1, io.Params().TIFF_ImageCount());
    if (e == ".gif") count = std::max(1, io.Params().GIF_ImageCount());
    for (int i = 0; i < count; ++i) {
      io.Params().SetImageIndex(i);
      io.LoadFromFile(source);
      if (io.Aborting()) break;
      if (page.GetHasAlphaChannel()) page.RemoveAlphaChannel(true, clWhite);
      io.Params().TIFF_Compression = ioTIFF_UNCOMPRESSED;
      // The folder is joined as it stands, so it must end with a separator.
      io.SaveToFile(folder + "page_" + zero_pad(i + 1, 10) + ".tif");
      if (io.Aborting()) break;
    }
  } catch (const std::exception&) {
    // Pages after a failure are simply missing.
  }
  // This is the count found in the header, even when the loop ended early, so callers must check
  // which files exist.
  return count;
}

int image_to_pdf(const std::string& source, const std::string& output, int compression, int paper_kind, int jpeg_quality,
                 int resolution, bool use_file_resolution, int position, int orientation, int& resolution_used,
                 int& page_count, bool upright) {
  page_count = 0;
  // Values out of range fall back to defaults instead of failing; this also keeps the compression
  // and paper tables from being read outside their bounds.
  if (compression < 0 || compression > 6) compression = 0;
  if (paper_kind < 0 || paper_kind > 15) paper_kind = 15;
  if (jpeg_quality < 0 || jpeg_quality > 100) jpeg_quality = 80;
  if (!exists_file(source)) return 1;
  const bool own_size = paper_kind == kOwnSize;

  TPxBitmap page;
  TImageIO reader(&page), writer(&page);
  reader.ParamsFromFile(source);
  if (use_file_resolution) {
    resolution = reader.Params().DpiX();
    // A stored resolution of 1 is taken as no real one and replaced by 300.
    if (resolution == 1) resolution = 300;
  }
  if (resolution <= 0) resolution = 300;
  resolution_used = resolution;
  const int pages = is_tiff_name(source) ? std::max(1, reader.Params().TIFF_ImageCount()) : 1;

  bool opened = false;
  for (int p = 1; p <= pages; ++p) {
    reader.Params().SetImageIndex(p - 1);
    reader.Params().JPEG_EnableAdjustOrientation = reader.Params().TIFF_EnableAdjustOrientation = upright;
    reader.LoadFromFileAuto(source);
    if (reader.Aborting()) throw std::runtime_error(reader.ErrorText());
    // Each page may carry its own resolution; one without a usable value takes the one settled
    // before the loop.
    int r = use_file_resolution ? reader.Params().DpiX() : resolution;
    if (r <= 0) r = resolution;
    // Pages on their own paper are shown as they would print: transparency on white.
    if (own_size && page.GetHasAlphaChannel()) page.RemoveAlphaChannel(true, clWhite);
    writer.Params().JPEG_Quality = jpeg_quality;
    // Runs before the placement, so code 6 judges the colours of the image without the added
    // paper, and the canvas then takes the page's final pixel format.
    choose_compression(writer, page, compression, own_size);

    int pw = 0, ph = 0;
    if (own_size) {
      // A point is 1/72 inch: 2550 pixels at 300 per inch make 612 points.
      pw = round_even(page.GetWidth() * 72.0 / r);
      ph = round_even(page.GetHeight() * 72.0 / r);
      if (pw > kMaxSide || ph > kMaxSide) {
        // One factor for both sides keeps the proportions: 28800 by 7200 points gives k = 2 and a
        // page of 14400 by 3600.
        const double k = std::max(pw / double(kMaxSide), ph / double(kMaxSide));
        pw = round_even(pw / k), ph = round_even(ph / k);
      }
      // A tiny image at a high resolution could round to zero, so each side is at least one point.
      pw = std::max(pw, 1), ph = std::max(ph, 1);
    } else {
      paper_kind_points(paper_kind, pw, ph);
      // Portrait turns the ledger size of 1224 by 792 into 792 by 1224; a paper already standing
      // the right way is left alone.
      if ((orientation == 0 && ph < pw) || (orientation == 1 && pw < ph)) std::swap(pw, ph);
      // Maps the five positions to the nine anchors of place_on_paper: position 3 becomes anchor
      // 5, the centre. Entry 0 only fills the index.
      static constexpr int kAnchors[] = {0, 1, 3, 5, 7, 9};
      if (position >= 1 && position <= 5)
        place_on_paper(page, 1, 2, static_cast<float>(pw) / 72.0f, static_cast<float>(ph) / 72.0f, static_cast<float>(r),
                       kAnchors[position], clWhite);
    }
    writer.Params().PDF_PaperWidth = pw;
    writer.Params().PDF_PaperHeight = ph;
    // The file is created only once the first page has been loaded and laid out, so a source that
    // fails before that creates no output.
    if (!opened) {
      writer.CreatePDFFile(output);
      opened = true;
    }
    writer.SaveToPDF();
    if (writer.Aborting()) throw std::runtime_error(writer.ErrorText());
    ++page_count;
  }
  writer.ClosePDFFile();
  return opened && !writer.Aborting() && exists_file(output) ? 0 : 1;
}

}  // namespace pav
