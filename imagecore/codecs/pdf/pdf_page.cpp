// PDF pages: one image XObject, one content stream and one page object per page.
#include "imagecore/codecs/pdf/pdf_page.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "imagecore/codecs/common/page_image.h"
#include "imagecore/codecs/tiff/lzw.h"
#include "imagecore/container/text_routines.h"
#include "imagecore/container/byte_encoders.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/io_params.h"
#include "imagecore/proc/bit_rows.h"

namespace pav {

void TPxPDFDocumentDeleter::operator()(TPxPDFDocument* d) const { delete d; }

namespace {

// Deflate of the rows of one image (the Flate form stands in for LZW when no LZW encoder is set).
class TFlateSink {
 public:
  explicit TFlateSink(std::vector<std::uint8_t>& Out) : fOut(Out) {
    if (deflateInit(&fZ, Z_DEFAULT_COMPRESSION) != Z_OK) throw EWriteError("the Flate coder cannot start");
    fOpen = true;
  }
  ~TFlateSink() {
    if (fOpen) deflateEnd(&fZ);
  }
  // zlib's internal state keeps a pointer back to its z_stream, so a copied sink would break that
  // link and end the same state twice.
  TFlateSink(const TFlateSink&) = delete;
  TFlateSink& operator=(const TFlateSink&) = delete;
  void Put(const std::uint8_t* p, std::size_t n) { Run(p, n, Z_NO_FLUSH); }
  // Drains what zlib still holds and writes the closing block and checksum. Call it once, after
  // the last Put; without it the stream is cut short.
  void End() { Run(nullptr, 0, Z_FINISH); }

 private:
  void Run(const std::uint8_t* p, std::size_t n, int flush) {
    fZ.next_in = const_cast<Bytef*>(p);
    fZ.avail_in = static_cast<uInt>(n);
    std::uint8_t buf[1 << 15];
    int rc;
    // A full output buffer means zlib may hold more, so the loop runs until some room is left, and
    // with Z_FINISH also until Z_STREAM_END. When the output filled the buffer exactly, the extra
    // call returns Z_BUF_ERROR and adds no bytes, which is why only Z_STREAM_ERROR counts as a
    // failure.
    do {
      fZ.next_out = buf;
      fZ.avail_out = sizeof buf;
      rc = deflate(&fZ, flush);
      if (rc == Z_STREAM_ERROR) throw EWriteError("Flate compression failed");
      fOut.insert(fOut.end(), buf, buf + (sizeof buf - fZ.avail_out));
    } while (fZ.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  }
  std::vector<std::uint8_t>& fOut;
  z_stream fZ{};
  bool fOpen = false;
};

// Local time without a zone offset, which PDF dates may leave out.
std::string creationDate() {
  const std::time_t t = std::time(nullptr);
  std::tm lt{};
  localtime_r(&t, &lt);
  char buf[32];
  std::strftime(buf, sizeof buf, "D:%Y%m%d%H%M%S", &lt);
  return buf;
}

// Calls back only when the rounded percentage changes. With 400 rows per1 is 0.25, so rows 0 to 2
// give 0 and row 3 gives 1. Last must start below 0 for row 0 to be reported.
void reportRow(TProgressRec& Progress, int Row, int& Last) {
  if (!Progress.fOnProgress) return;
  const int per = static_cast<int>(std::nearbyint(Row * Progress.per1));
  if (per != Last) Progress.fOnProgress(Progress.Sender, Last = per);
}

std::unique_ptr<TPxPDFArrayObject> numbers(std::initializer_list<double> v) {
  auto a = std::make_unique<TPxPDFArrayObject>();
  for (double x : v) a->Add(PDFNumber(x));
  return a;
}

// Fills the image object's data and its Filter, DecodeParms and ColorSpace entries.
void buildImage(TPxPDFStreamObject& im, TPxBitmap& img, bool bilevel, TPxIOPDFCompression comp, TPxIOParams& Params,
                TProgressRec& pr) {
  auto& d = *im.dict;
  const int w = img.GetWidth(), h = img.GetHeight();
  // PDF rows end at a whole byte with no further padding: 10 pixels take 2 bytes when bilevel and
  // 30 in colour.
  const std::size_t rowBytes = bilevel ? (static_cast<std::size_t>(w) + 7) / 8 : 3 * static_cast<std::size_t>(w);
  std::vector<std::uint8_t>& out = im.data;
  // Room for one converted colour row. The pointer rowOf returns is therefore good only until its
  // next call, and each loop below uses a row up before asking for another.
  std::vector<std::uint8_t> rgb(bilevel ? 0 : rowBytes);
  // A row in the form the data wants it: px1g as stored, colour as red, green, blue.
  auto rowOf = [&](int y) -> const std::uint8_t* {
    const std::uint8_t* row = img.GetScanLine(y);
    if (bilevel) return row;
    PxCopySwapRB(rgb.data(), row, w);
    return rgb.data();
  };
  int last = -1;
  // The division relies on the caller having refused a height of zero.
  pr.per1 = 100.0 / h;
  auto colourSpace = [&](const char* cs) {
    d.Add("ColorSpace", PDFName(cs));
    d.Add("BitsPerComponent", PDFNumber(bilevel ? 1 : 8));
  };

  if (bilevel && (comp == ioPDF_G4FAX || comp == ioPDF_G3FAX2D)) {
    const bool g4 = comp == ioPDF_G4FAX;
    out = PxEncodePageFax(img, g4, pr);
    d.Add("Filter", PDFName("CCITTFaxDecode"));
    auto p = std::make_unique<TPxPDFDictionaryObject>();
    // A negative K announces purely two-dimensional coding (Group 4), a positive one a mix of one-
    // and two-dimensional lines (Group 3).
    p->Add("K", PDFNumber(g4 ? -1 : 1));
    // The decoder then gives black runs as 1 bits, which DeviceGray shows as white. This flag has
    // to agree with the bit value the fax coder takes for black, or the page comes out inverted.
    p->Add("BlackIs1", PDFBoolean(true));
    p->Add("Columns", PDFNumber(w));
    p->Add("Rows", PDFNumber(h));
    p->Add("EndOfLine", PDFBoolean(false));
    p->Add("Uncompressed", PDFBoolean(true));
    p->Add("EncodedByteAlign", PDFBoolean(false));
    // No end-of-block code is announced, so the reader stops by the row count and Rows must match
    // the rows coded.
    p->Add("EndOfBlock", PDFBoolean(false));
    d.Add("DecodeParms", std::move(p));
    colourSpace("DeviceGray");
    return;
  }
  if (comp == ioPDF_JPEG && !bilevel) {
    out = PxEncodePageJpeg(img, Params, pr);
    if (out.empty()) throw std::runtime_error("the JPEG data of the page could not be written");
    d.Add("Filter", PDFName("DCTDecode"));
    // The colour space has to match the number of components in the JPEG data, so it follows the
    // same setting that is handed to the coder.
    switch (Params.JPEG_ColorSpace) {
      case ioJPEG_GRAYLEV: colourSpace("DeviceGray"); break;
      case ioJPEG_CMYK:
      case ioJPEG_YCbCrK:
        // Our CMYK samples are complements of the inks (the Adobe form): Decode turns them back.
        colourSpace("DeviceCMYK");
        // Each pair maps a component from 1 down to 0: a sample of 255 means no ink and 0 means
        // full ink.
        d.Add("Decode", numbers({1, 0, 1, 0, 1, 0, 1, 0}));
        break;
      default: colourSpace("DeviceRGB"); break;
    }
    return;
  }
  if (comp == ioPDF_LZW) {
    if (TTIFFLZWCompFunc lzw = Params.TIFF_LZWCompFunc) {
      // The same id goes through each row's call and the closing one, so the rows form one LZW
      // stream; TIFFLZWCompressEnd has to come after the last row.
      TIFFLZWEncodeId id;
      for (int y = 0; y < h; ++y) {
        lzw(std::span<const std::uint8_t>(rowOf(y), rowBytes), out, id);
        reportRow(pr, y, last);
      }
      TIFFLZWCompressEnd(out, id);
      d.Add("Filter", PDFName("LZWDecode"));
    } else {
      // No LZW coder installed: Flate is the lossless filter every reader has.
      TFlateSink z(out);
      for (int y = 0; y < h; ++y) {
        z.Put(rowOf(y), rowBytes);
        reportRow(pr, y, last);
      }
      z.End();
      d.Add("Filter", PDFName("FlateDecode"));
    }
    colourSpace(bilevel ? "DeviceGray" : "DeviceRGB");
    return;
  }
  if (bilevel && comp == ioPDF_RLE) {
    // The rows are joined into one run-length stream (runs may cross rows), coded a chunk at a time.
    std::vector<std::uint8_t> chunk, runs;
    auto flush = [&] {
      // The last flush finds nothing to do when the final row has just filled a chunk.
      if (chunk.empty()) return;
      runs.resize(chunk.size() * 3 / 2 + 2);
      const std::int32_t n = PxEncodePackBits(chunk.data(), static_cast<std::int32_t>(chunk.size()), runs.data());
      out.insert(out.end(), runs.begin(), runs.begin() + (n - 1));  // one end code, after the last chunk
      chunk.clear();
    };
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* r = rowOf(y);
      chunk.insert(chunk.end(), r, r + rowBytes);
      // Coding about 1 MiB at a time bounds the working buffers; a chunk may exceed that by less
      // than one row.
      if (chunk.size() >= (1u << 20)) flush();
      reportRow(pr, y, last);
    }
    flush();
    // 128 is the end-of-data code of RunLengthDecode. The end codes of the single chunks were
    // dropped above, because a reader would stop at the first one.
    out.push_back(128);
    auto filters = std::make_unique<TPxPDFArrayObject>();
    filters->Add(PDFName("RunLengthDecode"));
    d.Add("Filter", std::move(filters));
    colourSpace("DeviceGray");
    return;
  }
  // Uncompressed (also colour pages asked for a bilevel-only coding).
  out.reserve(rowBytes * static_cast<std::size_t>(h));
  // No Filter entry is added on this path, which tells the reader that the data are plain samples.
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* r = rowOf(y);
    out.insert(out.end(), r, r + rowBytes);
    reportRow(pr, y, last);
  }
  colourSpace(bilevel ? "DeviceGray" : "DeviceRGB");
}

}  // namespace

TPxPDFDocumentPtr PDFCreateDocument(TPxIOParams& /*Params*/) {
  TPxPDFDocumentPtr doc(new TPxPDFDocument);
  // The order of the two additions fixes the object numbers: the catalog has to come first and the
  // resources second.
  doc->Catalog = PDFAddCatalog(doc->Objects);
  auto res = std::make_unique<TPxPDFDictionaryObject>();
  auto procs = std::make_unique<TPxPDFArrayObject>();
  procs->Add(PDFName("PDF"));
  procs->Add(PDFName("ImageB"));
  res->Add("ProcSet", std::move(procs));
  // Keeps a plain pointer to the nested dictionary, which the resources own. Pages add their image
  // names through it later, after the resources have moved into the object list.
  doc->XObjects = res->Add("XObject", std::make_unique<TPxPDFDictionaryObject>());
  doc->Resources = PDFAddObject(doc->Objects, std::move(res));
  return doc;
}

void PDFAddImagePage(TPxPDFDocument* Document, TPxBitmap& Bitmap, TPxIOParams& Params, TProgressRec& Progress) {
  if (!Document) return;
  TPxPageSource src;
  // A false result is reported as lack of memory, which PDFWriteImage turns into its own message.
  if (!PxPreparePageSource(Bitmap, Params, src)) throw std::bad_alloc();
  TPxBitmap& img = *src.Image;
  const int w = img.GetWidth(), h = img.GetHeight();
  if (w <= 0 || h <= 0) throw std::runtime_error("there is no image to write");
  TPxIOPDFCompression comp = Params.PDF_Compression;
  // DCT does not code bilevel pels: such a page takes the two-dimensional fax form. The record keeps
  // its setting, so that colour pages after it in the same document are still DCT coded.
  if (src.Bilevel && comp == ioPDF_JPEG) comp = ioPDF_G3FAX2D;

  // The coders work on a copy: per1 can be changed freely, and an abort they signal lands in
  // localAbort instead of the caller's record. The callback and its sender are copied along, so
  // progress is still reported.
  TProgressRec pr = Progress;
  bool localAbort = false;
  pr.Aborting = &localAbort;
  auto image = std::make_unique<TPxPDFStreamObject>();
  image->dict->Insert(0, "Type", PDFName("XObject"));
  image->dict->Insert(1, "Subtype", PDFName("Image"));
  buildImage(*image, img, src.Bilevel, comp, Params, pr);
  image->dict->Add("Width", PDFNumber(w));
  image->dict->Add("Height", PDFNumber(h));
  // Has to follow the coding of the data, since it moves them out to the temporary file.
  image->FlushToCache();

  const int W = Params.PDF_PaperWidth, H = Params.PDF_PaperHeight;
  int fw = 1, fh = 1;
  PxFitPageImage(w, h, W, H, fw, fh);
  // The number comes from the images already in the document, so the third page gets lm3. The name
  // stays unique because Images only grows, by one for each page.
  const std::string name = "lm" + PxIntToStrA(static_cast<std::int64_t>(Document->Images.size()) + 1);
  // An image XObject fills the unit square, so the matrix scales it to fw by fh. PDF counts y from
  // the bottom, so the shift H - fh puts it at the top: on paper 800 high, an image 600 high
  // starts at 200. The q and Q pair keeps the matrix local.
  const std::string text = "q\n" + PxIntToStrA(fw) + " 0 0 " + PxIntToStrA(fh) + " 0 " + PxIntToStrA(H - fh) + " cm\n/" +
                           name + " Do\nQ";
  auto contents = TPxPDFStreamObject::CreateCopy(text.data(), static_cast<std::int64_t>(text.size()));

  // Everything is built: only now does the page join the document.
  auto* im = PDFAddObject(Document->Objects, std::move(image));
  Document->Images.push_back(im);
  // References need the object's Index, so the image joins the object list before its name is
  // entered here.
  Document->XObjects->Add(name, PDFRef(im->Index));
  auto* co = PDFAddObject(Document->Objects, std::move(contents));
  Document->Contents.push_back(co);
  PDFAddPageObject(Document->Objects, Document->Pages, Document->Resources, co->Index, numbers({0, 0, double(W), double(H)}));
}

void PDFCloseDocument(TPxPDFDocumentPtr& Document, TStream& Stream, TPxIOParams& Params) {
  if (!Document) return;
  // The caller's pointer is null from here on, even if a write below throws, so a second close
  // does nothing.
  TPxPDFDocumentPtr doc = std::move(Document);  // freed on every way out
  // The tree needs the complete list of pages, so it is built only now, and before the objects are
  // written.
  PDFAddPagesTree(doc->Objects, doc->Pages);
  auto info = std::make_unique<TPxPDFDictionaryObject>();
  const std::pair<const char*, const std::string*> texts[] = {
      {"Title", &Params.PDF_Title},       {"Author", &Params.PDF_Author},   {"Subject", &Params.PDF_Subject},
      {"Keywords", &Params.PDF_Keywords}, {"Creator", &Params.PDF_Creator}, {"Producer", &Params.PDF_Producer}};
  for (const auto& [key, value] : texts)
    if (!value->empty()) info->Add(key, PDFString(*value));
  info->Add("CreationDate", PDFString(creationDate()));
  auto* in = PDFAddObject(doc->Objects, std::move(info));
  // The order is fixed by the format: the cross-reference table holds the byte offset of each
  // object, known only once the objects are written.
  PDFWriteHeader(Stream);
  PDFWriteObjects(Stream, doc->Objects);
  PDFWriteXRefAndTrailer(Stream, doc->Objects, in);
}

// Nothing reaches Stream before the close, so a page that fails leaves the stream untouched and
// the document is freed on the way out.
void PDFWriteImageStream(TStream& Stream, TPxBitmap& Bitmap, TPxIOParams& Params, TProgressRec& Progress) {
  auto d = PDFCreateDocument(Params);
  PDFAddImagePage(d.get(), Bitmap, Params, Progress);
  PDFCloseDocument(d, Stream, Params);
}

namespace {
// Turns exceptions into a failure of the context. bad_alloc is caught first because it is itself a
// std::exception and would otherwise lose its own message.
void PDFWriteImage(TPxWriteContext& ctx) {
  try {
    PDFWriteImageStream(ctx.Stream, ctx.Bitmap, ctx.Params, ctx.Progress);
  } catch (const std::bad_alloc&) {
    ctx.Fail("not enough memory to write the PDF page");
  } catch (const std::exception& e) {
    ctx.Fail(e.what());
  }
}
}  // namespace

namespace {
// The objects collect in memory; the file is written whole when the document closes.
class PDFDocumentWriter final : public TPxDocumentWriter {
 public:
  explicit PDFDocumentWriter(TPxPDFDocumentPtr d) : fDoc(std::move(d)) {}
  void AddPage(TStream&, TPxBitmap& Bitmap, TPxIOParams& Params, TProgressRec& Progress) override {
    PDFAddImagePage(fDoc.get(), Bitmap, Params, Progress);
  }
  // Leaves fDoc null, after which both AddPage and Close return without doing anything.
  void Close(TStream& Stream, TPxIOParams& Params) override { PDFCloseDocument(fDoc, Stream, Params); }

 private:
  TPxPDFDocumentPtr fDoc;
};

std::unique_ptr<TPxDocumentWriter> openPDFDocument(TStream&, TPxIOParams& Params) {
  return std::make_unique<PDFDocumentWriter>(PDFCreateDocument(Params));
}
}  // namespace

void PxRegisterPDFCodec() {
  // Read by an outside interpreter: a load by this id goes by the file's extension.
  PxRegisterFormat({.Id = iofPDF, .FullName = "Adobe PDF", .Extensions = "PDF",
                    .Codec = {.Write = PDFWriteImage, .OpenDocument = openPDFDocument},
                    .Save = TPxSaveFraming{}, .LoadByExtension = true});
}

}  // namespace pav
