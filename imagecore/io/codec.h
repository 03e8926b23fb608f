#pragma once
// Codec slots: how a codec plugs into the load and save hub (TImageIO) and content detection.
//
// The hub owns the sequence around every load and save (parameter reset, alpha removal, default
// resolution, aspect correction, file name and format id, finish notification); a codec only
// turns bytes into a TPxBitmap and TPxIOParams, or back. Each format has one set of slots, plain
// function pointers held by its descriptor (format_descriptor.h, which says how to add a format).
// A format without a reader (writer) makes the hub report, for that file, "<FullName> reading
// (writing) is not available" and set Aborting; nothing is written.
//
// Content detection calls Try in the order of the descriptors' probe ranks (format_descriptor.h)
// and restores the stream position around every call. Several ids may share one function (JP2/J2K: look at ctx.FileType).
//
// Reader rules:
//  - ctx.Stream stands at the first byte of the image data; read through it only.
//  - Pass every size, count and offset from the file through PxCheckImageSize (below) or an own
//    64-bit overflow-checked test before it sizes an allocation or a loop.
//  - Bad data: ctx.Fail("wrong bitmap header size") and return. Never leave undefined pixels: when
//    the data ends early, either Fail, or zero the rows not read and call ctx.Incomplete(...).
//  - With ctx.Preview fill ctx.Params only (size, depth, resolution, counts); leave the bitmap.
//  - Honour ctx.Params.IsNativePixelFormat (keep the file's format) where the format allows.
//  - Transparency comes back in ctx.Mask (px8g, the image's size); the hub makes it the alpha
//    channel. Page or frame counts go to ctx.PageCount.
//  - Report progress with ctx.Progress (TProgressRec) and stop between rows when it is aborted.
// Writer rules: write at the stream's position, through PxSafeStreamWrite or checked writes; a
// failure is ctx.Fail(reason). The hub has already converted the bitmap where the format's table
// says so; ctx.Mask holds a copy of the alpha channel for writers that take one (PNG, TGA).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/format_ids.h"

namespace pav {

class TPxIOParams;
class TPxLayerList;

// What a reader gets and gives back.
struct TPxReadContext {
  TStream& Stream;
  TPxBitmap* Bitmap;  // target; null in parameter-only reads that have no image
  TPxIOParams& Params;
  TProgressRec& Progress;
  int FileType = iofUnknown;  // the id the hub dispatched on
  bool Preview = false;       // fill Params only
  std::int64_t DataLength = 0;  // bytes of image data when the caller knows them (BMP, PCX), else 0
  bool IsDIB = false;           // BMP: the data starts at the info header
  bool IgnoreAlpha = false;     // build no Mask
  int PageIndex = 0;            // page or frame the caller asks for
  TPxLayerList* Layers = nullptr;  // attached layer holder for formats with layers, or null
  // ---- out ----
  std::unique_ptr<TPxBitmap> Mask;  // px8g transparency or null
  int PageCount = 0;                // pages or frames the file holds
  std::optional<TColor> Background;  // a background colour the file names (the hub's Background)
  std::string Error;                // reason of a failure or of incomplete data

  TPxReadContext(TStream& s, TPxBitmap* b, TPxIOParams& p, TProgressRec& pr) : Stream(s), Bitmap(b), Params(p), Progress(pr) {}
  // Sets the abort flag and keeps the first reason.
  void Fail(const std::string& Reason);
  // Data ended early: the missing rows are zero; the load succeeds and says so.
  void Incomplete(const std::string& Reason);
  bool Aborted() const { return Progress.Aborted(); }
};

// What a writer gets.
struct TPxWriteContext {
  TStream& Stream;
  TPxBitmap& Bitmap;
  TPxIOParams& Params;
  TProgressRec& Progress;
  int FileType = iofUnknown;
  bool HandleTransparency = false;      // BMP: write the alpha channel
  const TPxBitmap* Mask = nullptr;      // copy of the alpha channel for PNG and TGA, else null
  bool InsertMode = false;              // TIFF/GIF/DCX page insertion at Params' image index
  int Result = 0;                       // insertion result (page count or index)
  TPxLayerList* Layers = nullptr;       // attached layer holder for formats with layers, or null
  std::string Error;
  std::vector<std::string> Notes;       // what the file was written without, for the log

  TPxWriteContext(TStream& s, TPxBitmap& b, TPxIOParams& p, TProgressRec& pr) : Stream(s), Bitmap(b), Params(p), Progress(pr) {}
  void Fail(const std::string& Reason);
  void Note(const std::string& What) { Notes.push_back(What); }
  bool Aborted() const { return Progress.Aborted(); }
};

// A part of a file read by another codec (a JPEG strip of a TIFF page, a JPEG or JPEG 2000 frame
// of a DICOM file, a thumbnail). The part has an abort flag of its own, so its failure stops the
// part only; Ctx.Error holds its reason for the file's codec to pass on through its own context
// (or to drop, for a thumbnail the file can do without). Progress starts as a copy of Base.
struct TPxPartRead {
  bool Abort = false;
  TProgressRec Progress;
  TPxReadContext Ctx;
  TPxPartRead(TStream& Stream, TPxBitmap* Bitmap, TPxIOParams& Params, const TProgressRec& Base = TProgressRec{})
      : Progress(Base), Ctx(Stream, Bitmap, Params, Progress) {
    Progress.Aborting = &Abort;
  }
  TPxPartRead(const TPxPartRead&) = delete;
  TPxPartRead& operator=(const TPxPartRead&) = delete;
  bool Failed() const { return Abort; }
};

using TPxCodecRead = void (*)(TPxReadContext& ctx);
using TPxCodecWrite = void (*)(TPxWriteContext& ctx);
using TPxCodecTry = bool (*)(TStream& Stream);
// Pages or frames of a file (TIFF, GIF, DCX, ICO counters); raises or returns 0 on bad data.
using TPxCodecCount = int (*)(TStream& Stream);
// Deletes page Index of a multi-page file in place (TIFF and GIF replacement).
using TPxCodecDelete = bool (*)(TStream& Stream, int Index);

// A document of several pages written one page at a time (PostScript, PDF). The writer may
// write at creation, with every page or only at Close; it raises on failure.
class TPxDocumentWriter {
 public:
  virtual ~TPxDocumentWriter() = default;
  virtual void AddPage(TStream& Stream, TPxBitmap& Bitmap, TPxIOParams& Params, TProgressRec& Progress) = 0;
  virtual void Close(TStream& Stream, TPxIOParams& Params) = 0;
};
using TPxCodecOpenDocument = std::unique_ptr<TPxDocumentWriter> (*)(TStream& Stream, TPxIOParams& Params);

// Vector formats drawn at a requested size: Width, Height >= 1 as given, one negative follows
// the other by the aspect, both negative the drawing's own size. False (ctx.Fail) on failure.
using TPxCodecRender = bool (*)(TPxReadContext& ctx, int Width, int Height, bool WithAlpha);

struct TPxCodec {
  TPxCodecRead Read = nullptr;
  TPxCodecWrite Write = nullptr;    // also called with InsertMode for page insertion
  TPxCodecTry Try = nullptr;
  TPxCodecCount Count = nullptr;
  TPxCodecDelete Delete = nullptr;
  TPxCodecOpenDocument OpenDocument = nullptr;  // multi-page documents built page by page
  TPxCodecRender Render = nullptr;
  bool Layers = false;  // reads into and writes from the context's layer holder (Layers)
};

// Replaces the slots of a registered format (a bare format when none has the id). Start-up only.
void PxRegisterCodec(int FileType, const TPxCodec& Codec);
// The slots of an id, or null when no format has it.
const TPxCodec* PxFindCodec(int FileType);
// Forgets every format (image I/O shut-down).
void PxClearCodecs();
// Every codec this build holds (imagecore/codecs/register_codecs.cpp).
void PxRegisterBuiltInCodecs();
// The codec layer sits above the hub: it hands its registration in when it is linked, and
// image I/O start-up runs it (PxInstallCodecs; nothing when no codec layer is linked).
void PxSetCodecInstaller(void (*Install)());
void PxInstallCodecs();

// The one size gate: width and height 1..MaxImageSide, bits per pixel 1..128, and the pixel bytes
// (rows padded to 32 bits, 64-bit checked) at most MaxImageBytes of the global settings.
// False with a reason ("image size 70000 x 70000 at 24 bits is too large") otherwise.
bool PxCheckImageSize(std::int64_t Width, std::int64_t Height, int BitsPerPixel, std::string* Reason = nullptr);
// The gate on what the data can fill: false (with a reason) when DecodedBytes are more than
// DataBytes of input could ever decode to at the coding's largest expansion (decoded bytes per
// input byte), so a few kilobytes never size gigabytes. A little slack keeps small cut files,
// which decode as far as their data goes, readable.
bool PxDataCanFill(std::int64_t DecodedBytes, std::int64_t DataBytes, std::int64_t MaxExpansion, std::string* Reason = nullptr);

}  // namespace pav
