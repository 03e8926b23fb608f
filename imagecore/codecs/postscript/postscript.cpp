// PostScript Level 2 pages: bilevel images through RunLength or CCITT fax filters, colour images
// through RunLength (one segment per sample row) or DCT, all of it ASCII85 text.
#include "imagecore/codecs/postscript/postscript.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "imagecore/codecs/common/page_image.h"
#include "imagecore/container/text_routines.h"
#include "imagecore/container/byte_encoders.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/io_params.h"

namespace pav {

void TPxPSDocumentDeleter::operator()(TPxPSDocument* d) const { delete d; }

namespace {

constexpr int kPagesFieldLength = 6;
constexpr std::int64_t kChunk = 1 << 20;  // input bytes encoded at a time

std::string pagesLine(int Count) {
  std::string field = PxIntToStrA(Count);
  if (static_cast<int>(field.size()) < kPagesFieldLength) field.append(kPagesFieldLength - field.size(), ' ');
  return "%%Pages: " + field;
}

// One ASCII85 segment written into Out in pieces; Count() is the number of code characters
// written so far (line breaks and the "~>" end not counted).
class TAscii85Segment {
 public:
  explicit TAscii85Segment(TStream& Out) : fOut(Out) {}
  void Put(const std::uint8_t* p, std::int64_t n) {
    fPending.insert(fPending.end(), p, p + n);
    if (static_cast<std::int64_t>(fPending.size()) >= kChunk) Encode(false);
  }
  void End() { Encode(true); }
  std::int64_t Count() const { return fCount; }

 private:
  void Encode(bool Final) {
    // Groups of four must not be split between calls: only the last call may end short.
    const std::int64_t n = Final ? static_cast<std::int64_t>(fPending.size())
                                 : static_cast<std::int64_t>(fPending.size()) / 4 * 4;
    fBuf.resize(static_cast<std::size_t>(n * 5 / 4 + n / 30 + 12));
    const std::uint8_t* src = fPending.data();
    std::uint8_t* dst = fBuf.data();
    std::int32_t written = PxEncodeASCII85(src, static_cast<std::int32_t>(n), dst, fChars);
    if (!Final) written -= 4;  // the "~>" CR LF that closes every call
    for (std::int32_t i = 0; i < written; ++i)
      if (fBuf[static_cast<std::size_t>(i)] != '\r' && fBuf[static_cast<std::size_t>(i)] != '\n') ++fCount;
    if (Final) fCount -= 2;
    fOut.WriteBuffer(fBuf.data(), written);
    fPending.erase(fPending.begin(), fPending.begin() + static_cast<std::ptrdiff_t>(n));
  }
  TStream& fOut;
  std::vector<std::uint8_t> fPending, fBuf;
  std::int32_t fChars = 0;
  std::int64_t fCount = 0;
};

// PackBits runs (end code 128 once, at the very end) fed into an ASCII85 segment.
class TRunLengthSegment {
 public:
  explicit TRunLengthSegment(TStream& Out) : fA85(Out) {}
  void Put(const std::uint8_t* p, std::int64_t n) {
    while (n > 0) {
      const std::int64_t c = std::min(n, kChunk);
      fBuf.resize(static_cast<std::size_t>(c * 3 / 2 + 2));
      const std::int32_t m = PxEncodePackBits(p, static_cast<std::int32_t>(c), fBuf.data());
      fA85.Put(fBuf.data(), m - 1);  // without its end code: the data goes on
      p += c;
      n -= c;
    }
  }
  void End() {
    const std::uint8_t eod = 128;
    fA85.Put(&eod, 1);
    fA85.End();
  }
  std::int64_t Count() const { return fA85.Count(); }

 private:
  TAscii85Segment fA85;
  std::vector<std::uint8_t> fBuf;
};

std::string creationDate() {
  const std::time_t t = std::time(nullptr);
  std::tm lt{};
  localtime_r(&t, &lt);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y", &lt);
  return buf;
}

void reportRow(TProgressRec& Progress, int Row, int& Last) {
  if (!Progress.fOnProgress) return;
  const int per = static_cast<int>(std::nearbyint(Row * Progress.per1));
  if (per != Last) Progress.fOnProgress(Progress.Sender, Last = per);
}

}  // namespace

TPxPSDocumentPtr PSCreateDocument(TStream& Stream, TPxIOParams& Params) {
  TPxPSDocumentPtr d(new TPxPSDocument);
  PxWriteLine(Stream, "%!PS-Adobe-3.0");
  PxWriteLine(Stream, "%%Creator: Pictavo");
  // A line break in the title would end the comment and turn the rest into program text.
  std::string title = Params.PS_Title;
  for (auto& c : title)
    if (static_cast<unsigned char>(c) < ' ' || c == '\x7F') c = ' ';
  PxWriteLine(Stream, "%%Title: " + title);
  PxWriteLine(Stream, "%%CreationDate: " + creationDate());
  PxWriteLine(Stream, "%%DocumentData: Clean7Bit");
  PxWriteLine(Stream, "%%LanguageLevel: 2");
  d->PagesLine = Stream.GetPosition();
  PxWriteLine(Stream, pagesLine(0));
  // The box holds the whole sheet: its upper right corner is the paper's corner itself.
  PxWriteLine(Stream, "%%BoundingBox: 0 0 " + PxIntToStrA(Params.PS_PaperWidth) + " " + PxIntToStrA(Params.PS_PaperHeight));
  PxWriteLine(Stream, "%%EndComments");
  d->End = Stream.GetPosition();
  return d;
}

void PSAddPage(TPxPSDocument* Document, TStream& Stream, TPxBitmap& Bitmap, TProgressRec& Progress, TPxIOParams& Params) {
  if (!Document) return;
  TPxPageSource src;
  if (!PxPreparePageSource(Bitmap, Params, src)) throw std::bad_alloc();
  TPxBitmap& img = *src.Image;
  const int w = img.GetWidth(), h = img.GetHeight();
  const int W = Params.PS_PaperWidth, H = Params.PS_PaperHeight;
  int fw = 1, fh = 1;
  PxFitPageImage(w, h, W, H, fw, fh);
  TPxIOPSCompression comp = Params.PS_Compression;
  // DCT is no coding for bilevel pels; such a page takes the two-dimensional fax form instead.
  if (src.Bilevel && comp == ioPS_JPEG) comp = ioPS_G3FAX2D;

  // The page's data first, so that its character count can go on the BeginData line.
  TMemoryStream data;
  std::int64_t count = 0;
  std::vector<std::string> source;
  const std::string ws = PxIntToStrA(w), hs = PxIntToStrA(h);
  TProgressRec pr = Progress;
  bool localAbort = false;
  pr.Aborting = &localAbort;
  pr.per1 = 100.0 / h;
  int last = -1;
  const std::int64_t rowBytes = (static_cast<std::int64_t>(w) + 7) / 8;
  if (src.Bilevel && comp == ioPS_RLE) {
    source.push_back("currentfile /ASCII85Decode filter /RunLengthDecode filter");
    TRunLengthSegment seg(data);
    for (int y = 0; y < h; ++y) {
      seg.Put(img.GetScanLine(y), rowBytes);
      reportRow(pr, y, last);
    }
    seg.End();
    count = seg.Count();
  } else if (src.Bilevel) {
    const bool g4 = comp == ioPS_G4FAX;
    source.push_back(std::string("currentfile /ASCII85Decode filter << /K ") + (g4 ? "-1" : "1") + " /BlackIs1 true /Columns " + ws +
                     " /Rows " + hs + " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> /CCITTFaxDecode filter");
    const auto fax = PxEncodePageFax(img, g4, pr);
    TAscii85Segment seg(data);
    seg.Put(fax.data(), static_cast<std::int64_t>(fax.size()));
    seg.End();
    count = seg.Count();
  } else if (comp == ioPS_JPEG) {
    // colorimage takes no Decode array, so inverted CMYK data could not be shown right: CMYK and
    // YCCK requests are written as YCbCr, which the page's RGB source loses nothing by.
    const TPxIOJPEGColorspace keep = Params.JPEG_ColorSpace;
    if (keep == ioJPEG_CMYK || keep == ioJPEG_YCbCrK) Params.JPEG_ColorSpace = ioJPEG_YCbCr;
    std::vector<std::uint8_t> jpeg;
    try {
      jpeg = PxEncodePageJpeg(img, Params, pr);
    } catch (...) {
      Params.JPEG_ColorSpace = keep;
      throw;
    }
    const bool grey = Params.JPEG_ColorSpace == ioJPEG_GRAYLEV;
    Params.JPEG_ColorSpace = keep;
    if (jpeg.empty()) throw std::runtime_error("the JPEG data of the page could not be written");
    source.push_back("currentfile /ASCII85Decode filter << >> /DCTDecode filter");
    source.push_back(grey ? "false 1" : "false 3");
    TAscii85Segment seg(data);
    seg.Put(jpeg.data(), static_cast<std::int64_t>(jpeg.size()));
    seg.End();
    count = seg.Count();
  } else {
    for (const char* s : {"/rstr ", "/gstr ", "/bstr "}) source.push_back(s + ws + " string def");
    for (const char* s : {"rstr", "gstr", "bstr"})
      source.push_back(std::string("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + s + " readstring pop}");
    source.push_back("true 3");
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = img.GetScanLine(y);
      for (int offset : {2, 1, 0}) {  // red, green, blue of blue-green-red pels
        for (int x = 0; x < w; ++x) plane[static_cast<std::size_t>(x)] = row[3 * static_cast<std::size_t>(x) + offset];
        TRunLengthSegment seg(data);
        seg.Put(plane.data(), w);
        seg.End();
        count += seg.Count();
      }
      reportRow(pr, y, last);
    }
  }

  // The page count first: read back where the stream allows it, else the handle's own count.
  int number = Document->Pages;
  {
    char field[15];
    Stream.SetPosition(Document->PagesLine);
    std::int64_t got = 0;
    try {
      got = Stream.Read(field, 15);
    } catch (const EStreamError&) {
      got = 0;
    }
    if (got == 15) number = static_cast<int>(PxStrToIntDefA(PxTrimA(std::string(field + 9, 5)), 1));
  }
  ++number;
  Stream.SetPosition(Document->PagesLine);
  PxWriteLine(Stream, pagesLine(number));
  Stream.SetPosition(Document->End);

  const std::string n = PxIntToStrA(number);
  PxWriteLine(Stream, "%%Page: " + n + " " + n);
  PxWriteLine(Stream, "0 " + PxIntToStrA(H) + " translate");
  PxWriteLine(Stream, PxIntToStrA(fw) + " -" + PxIntToStrA(fh) + " scale");
  PxWriteLine(Stream, ws + " " + hs + " " + (src.Bilevel ? "1" : "8"));
  PxWriteLine(Stream, "[ " + ws + " 0 0 " + hs + " 0 0 ]");
  for (const auto& line : source) PxWriteLine(Stream, line);
  PxWriteLine(Stream, "%%BeginData:      " + PxIntToStrA(count) + " ASCII Bytes");
  PxWriteLine(Stream, src.Bilevel ? "image" : "colorimage");
  Stream.WriteBuffer(data.Memory(), data.GetSize());
  PxWriteLine(Stream, "%%EndData");
  PxWriteLine(Stream, "showpage");
  Document->End = Stream.GetPosition();
  Document->Pages = number;
}

void PSCloseDocument(TPxPSDocumentPtr& Document, TStream& Stream) {
  if (!Document) return;
  Stream.SetPosition(Document->End);
  PxWriteLine(Stream, "%%Trailer");
  PxWriteLine(Stream, "%%EOF");
  Document.reset();
}

void PSWriteImageStream(TStream& Stream, TPxBitmap& Bitmap, TPxIOParams& Params, TProgressRec& Progress) {
  auto d = PSCreateDocument(Stream, Params);
  PSAddPage(d.get(), Stream, Bitmap, Progress, Params);
  PSCloseDocument(d, Stream);
}

namespace {
void PSWriteImage(TPxWriteContext& ctx) {
  try {
    PSWriteImageStream(ctx.Stream, ctx.Bitmap, ctx.Params, ctx.Progress);
  } catch (const std::bad_alloc&) {
    ctx.Fail("not enough memory to write the PostScript page");
  } catch (const std::exception& e) {
    ctx.Fail(e.what());
  }
}
}  // namespace

namespace {
class PSDocumentWriter final : public TPxDocumentWriter {
 public:
  explicit PSDocumentWriter(TPxPSDocumentPtr d) : fDoc(std::move(d)) {}
  void AddPage(TStream& Stream, TPxBitmap& Bitmap, TPxIOParams& Params, TProgressRec& Progress) override {
    PSAddPage(fDoc.get(), Stream, Bitmap, Progress, Params);
  }
  void Close(TStream& Stream, TPxIOParams&) override { PSCloseDocument(fDoc, Stream); }

 private:
  TPxPSDocumentPtr fDoc;
};

std::unique_ptr<TPxDocumentWriter> openPSDocument(TStream& Stream, TPxIOParams& Params) {
  return std::make_unique<PSDocumentWriter>(PSCreateDocument(Stream, Params));
}
}  // namespace

void PxRegisterPSCodec() {
  // Read by an outside interpreter: a load by this id goes by the file's extension.
  PxRegisterFormat({.Id = iofPS, .FullName = "PostScript Level 2", .Extensions = "PS;EPS",
                    .Codec = {.Write = PSWriteImage, .OpenDocument = openPSDocument},
                    .Save = TPxSaveFraming{}, .LoadByExtension = true});
}

}  // namespace pav
