#pragma once
// TImageIO: the load and save hub. Bound to one TPxBitmap (its own, or one attached with
// AttachedPxBitmap) and owning one TPxIOParams. Loads pick a codec by extension, format id or
// content; saves by extension or id; every operation ends with NotifyFinishWork (OnFinishWork),
// also when it fails or raises.
//
// Failures: bad data, a missing codec or a refused source set Aborting() and ErrorText() (the
// file and the reason, for the log). A file that cannot be opened or created raises EFOpenError /
// EFCreateError after the finish notification. Parameter reads never raise (FileType 0 instead).
// Saves by file name write to a temporary name beside the target and rename it into place only
// when the writer succeeded, so a failed save leaves no file (and an existing one untouched).
//
// The generic operations are virtual so that an engine-side descendant may replace them.
// One TImageIO is used by one thread at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/io_params.h"

namespace pav {

class TPxPendingFile;
class TPxLayerList;

using TNotifyEvent = std::function<void(TImageIO* Sender)>;

// The hub's per-format members: X(member name, format id), one list for declaration and definition.
#define PAV_HUB_COUNTED_LOADS(X) X(TIFF, iofTIFF) X(GIF, iofGIF)
#define PAV_HUB_LOADS(X)                                                                                  \
  X(Jpeg, iofJPEG) X(PCX, iofPCX) X(DCX, iofDCX) X(BMP, iofBMP) X(ICO, iofICO) X(CUR, iofCUR) X(PNG, iofPNG)   \
  X(DICOM, iofDICOM) X(TGA, iofTGA) X(PXM, iofPXM) X(JP2, iofJP2) X(J2K, iofJ2K) X(WBMP, iofWBMP) X(RAW, iofRAW) \
  X(BMPRAW, iofBMPRAW) X(PSD, iofPSD) X(HDP, iofHDP)
#define PAV_HUB_SAVES(X)                                                                                  \
  X(TIFF, iofTIFF) X(GIF, iofGIF) X(Jpeg, iofJPEG) X(PCX, iofPCX) X(DCX, iofDCX) X(BMP, iofBMP) X(ICO, iofICO)  \
  X(PNG, iofPNG) X(TGA, iofTGA) X(PXM, iofPXM) X(JP2, iofJP2) X(J2K, iofJ2K) X(WBMP, iofWBMP)                  \
  X(BMPRAW, iofBMPRAW) X(PSD, iofPSD) X(HDP, iofHDP) X(PS, iofPS) X(PDF, iofPDF)

class TImageIO {
 public:
  TImageIO();
  // Create, then AttachedPxBitmap(Bitmap).
  explicit TImageIO(TPxBitmap* Bitmap);
  static std::unique_ptr<TImageIO> CreateFromBitmap(TPxBitmap* Bitmap) { return std::make_unique<TImageIO>(Bitmap); }
  virtual ~TImageIO();
  TImageIO(const TImageIO&) = delete;
  TImageIO& operator=(const TImageIO&) = delete;

  // ---- attachment and properties ----
  // Attaches an image the caller keeps (null detaches: later loads and saves only notify).
  void SetAttachedPxBitmap(TPxBitmap* Bitmap);
  void AttachedPxBitmap(TPxBitmap* Bitmap) { SetAttachedPxBitmap(Bitmap); }
  TPxBitmap* PxBitmap() const { return fPxBitmap; }
  TPxIOParams& Params() { return *fParams; }
  void AssignParams(const TPxIOParams& Source) { fParams->Assign(Source); }
  void AssignParams(TImageIO& Source) { fParams->Assign(Source.Params()); }
  bool NativePixelFormat() const { return fParams->IsNativePixelFormat; }
  void SetNativePixelFormat(bool v) { fParams->IsNativePixelFormat = v; }
  bool Aborting() const { return fAborting; }
  void SetAborting(bool v) { fAborting = v; }
  // Why the last operation failed (or that its data was incomplete); empty after success.
  const std::string& ErrorText() const { return fErrorText; }
  // What the writes since the last call left out of their files (a refused text, say).
  std::vector<std::string> TakeWriteNotes() { return std::exchange(fWriteNotes, {}); }
  TColor Background() const { return fBackground; }
  void SetBackground(TColor c) { fBackground = c; }
  static std::string ImageCoreVersion() { return "8.0.0"; }

  bool StreamHeaders = false;
  bool AutoAdjustDPI = false;
  bool FilteredAdjustDPI = false;
  TPxDitherMethod DefaultDitherMethod = pxThreshold;
  TPxProgressEvent OnProgress;  // (Sender = this hub, percent)
  TNotifyEvent OnFinishWork;

  // ---- generic operations ----
  // By extension (ImageFormat <= 0) or by id. The extension alone decides: a PNG named .jpg goes
  // to the JPEG reader and fails; LoadFromFileAuto is the content-first path.
  virtual void LoadFromFile(const std::string& FileName, int ImageFormat = -1);
  virtual void LoadFromFileAuto(const std::string& FileName);
  virtual void LoadFromFileFormat(const std::string& FileName, int FileFormat);
  // LoadFromFileFormat reading from `Opened`, a stream already open on FileName (read from its
  // start): whoever loads several images of one file opens it once.
  void LoadFromOpenFileFormat(TStream& Opened, const std::string& FileName, int FileFormat);
  virtual void LoadFromStream(TStream& Stream);
  virtual void LoadFromStreamFormat(TStream& Stream, int FileFormat);
  virtual void LoadFromBuffer(const void* Buffer, std::int64_t BufferSize, int Format);
  virtual void SaveToFile(const std::string& FileName, int ImageFormat = -1);
  virtual void SaveToStream(TStream& Stream, int FileType);
  virtual void ParamsFromFile(const std::string& FileName);
  virtual void ParamsFromFileFormat(const std::string& FileName, int format);
  virtual void ParamsFromStream(TStream& Stream);
  virtual void ParamsFromStreamFormat(TStream& Stream, int format);
  virtual void ParamsFromBuffer(const void* Buffer, std::int64_t BufferSize, int Format);

  // ---- per-format operations (file and stream forms) ----
  // Each forwards to the descriptor of its id (format_descriptor.h): the framing of the load or
  // save and the codec's slots. The loads of TIFF and GIF return the file's page count.
#define PAV_HUB_LOAD(N, ID) \
  void LoadFromFile##N(const std::string& FileName); \
  void LoadFromStream##N(TStream& Stream);
#define PAV_HUB_COUNTED_LOAD(N, ID) \
  int LoadFromFile##N(const std::string& FileName); \
  int LoadFromStream##N(TStream& Stream);
#define PAV_HUB_SAVE(N, ID) \
  void SaveToFile##N(const std::string& FileName); \
  void SaveToStream##N(TStream& Stream);
  PAV_HUB_COUNTED_LOADS(PAV_HUB_COUNTED_LOAD)
  PAV_HUB_LOADS(PAV_HUB_LOAD)
  PAV_HUB_SAVES(PAV_HUB_SAVE)
#undef PAV_HUB_LOAD
#undef PAV_HUB_COUNTED_LOAD
#undef PAV_HUB_SAVE

  // ---- multi-page operations (need the format's codec; a missing file raises) ----
  int InsertToFileTIFF(const std::string& FileName);
  int InsertToStreamTIFF(TStream& Stream);
  int InsertToFileGIF(const std::string& FileName);
  void InsertToFileDCX(const std::string& FileName);
  int InsertToStreamDCX(TStream& Stream);
  int ReplaceFileTIFF(const std::string& FileName);
  int ReplaceFileGIF(const std::string& FileName);
  int TIFFImageCountOfFile(const std::string& FileName);
  int GIFImageCountOfFile(const std::string& FileName);  // 0 on any error
  int DCXImageCountOfFile(const std::string& FileName);
  int ICOImageCountOfFile(const std::string& FileName);

  // ---- metadata injection, metafiles and other services (metadata_inject.cpp, metafile.cpp,
  // hub_services.cpp) ----
  // Rewrite the IPTC or EXIF segment of an existing JPEG from Params without re-encoding it. The
  // file forms replace the file only when the injection succeeded (a new file renamed into place).
  bool InjectJpegIPTC(const std::string& FileName);
  bool InjectJpegIPTCStream(TStream& InputStream, TStream& OutputStream);
  bool InjectJpegEXIF(const std::string& FileName);
  bool InjectJpegEXIFStream(TStream& InputStream, TStream& OutputStream);
  // Puts Params' EXIF block into page pageIndex of a TIFF (in place, into another file, or stream
  // to stream); false when the input is no TIFF or has no such page.
  bool InjectTIFFEXIF(const std::string& FileName, int pageIndex);
  bool InjectTIFFEXIF(const std::string& InputFileName, const std::string& OutputFileName, int pageIndex);
  bool InjectTIFFEXIF(TStream& InputStream, TStream& OutputStream, int pageIndex);
  // Rasterises a WMF or EMF at Width x Height (a negative side follows the other by the aspect;
  // both negative: its own size), the longer side at most MaxImageEMFSize, on Background. With
  // WithAlpha the area the metafile leaves undrawn is transparent.
  void ImportMetafile(const std::string& FileName, int Width, int Height, bool WithAlpha);
  void ImportMetafile(TStream& Stream, int Width, int Height, bool WithAlpha);
  enum TPxIOSeekDestination { pxioSeekFirst, pxioSeekPrior, pxioSeekNext, pxioSeekLast };
  int Seek(TPxIOSeekDestination Destination, const std::string& FileName = "");
  enum TPxTextFormat { pxtfPascal, pxtfHex, pxtfBase64, pxtfASCIIArt };
  virtual void SaveToText(const std::string& FileName, int ImageFormat, TPxTextFormat TextFormat);

  // ---- PostScript and PDF documents of several pages ----
  // Create opens a document (replacing a file of that name once it is closed; an open document of
  // the same kind is closed first), Save adds the attached image as the next page (nothing when
  // no image is attached), Close finishes the file. The file appears under its name only when
  // Close succeeded. A page that fails sets Aborting and ErrorText and is left out; a file that
  // cannot be created raises EFCreateError.
  void CreatePSFile(const std::string& FileName);
  void SaveToPS();
  void ClosePSFile();
  void CreatePDFFile(const std::string& FileName);
  void SaveToPDF();
  void ClosePDFFile();

  // ---- shared steps (public for descendants and codec glue) ----
  virtual void NotifyFinishWork();
  virtual void NotifyProgress(int per);
  void ApplyDefaultDPI();
  void AdjustDPIAspect();
  // Sets Aborting and the error text "<file>: <reason>" (first reason kept until the next operation).
  void Fail(const std::string& Reason);

 protected:
  // What one load or save body does, taken from the format's framing for the file or stream form.
  struct LoadSteps {
    bool RemoveAlpha = true, DefaultDPI = true, AdjustAspect = true;
    int Buffer = 0;              // TPxBufferedReadStream size, 0: read the stream directly
    bool PassDataLength = false;  // hand the data length (stream size) to the reader
    const char* Header = nullptr;  // 12-byte stream header tag ("TIFF", "PCX2", "JFIF")
    bool HeaderRequired = false;   // true: the header must be there; false: skipped when present
  };
  struct SaveSteps {
    bool To24Bit = false;         // px24RGB unless already px24RGB or px1g
    bool Keep48 = false;          // with To24Bit: px48RGB stays (PXM file form)
    bool PassMask = false;        // copy of the alpha channel for the writer
    const char* Header = nullptr;  // reserve and fill a 12-byte stream header
  };
  // The bodies every per-format member shares; return the reader's page count.
  int LoadStreamBody(TStream& Stream, int FileType, const LoadSteps& Steps);
  int LoadFileBody(const std::string& FileName, int FileType, const LoadSteps& Steps, TStream* Opened = nullptr);
  void SaveStreamBody(TStream& Stream, int FileType, const SaveSteps& Steps);
  void SaveFileBody(const std::string& FileName, int FileType, const SaveSteps& Steps);
  // Reads parameters only; false (FileType 0) on any failure.
  void ParamsBody(TStream& Stream, int FileType);
  // The load or save of an id by its descriptor; false when the id has none. The loads give the
  // page count in *Pages.
  bool LoadFileById(const std::string& FileName, int FileType, int* Pages = nullptr, TStream* Opened = nullptr);
  bool LoadStreamById(TStream& Stream, int FileType, int* Pages = nullptr);
  bool SaveFileById(const std::string& FileName, int FileType);
  bool SaveStreamById(TStream& Stream, int FileType);
  // The codec's insert on a stream open for reading and writing; the page count it gives.
  int insertIntoStream(TStream& Stream, int FileType);
  // A named member whose format is missing: the failure, as the load or save would report it.
  void MissingFormat(const std::string& FileName, int FileType, bool Writing);
  TProgressRec MakeProgress();
  void BeginOperation(const std::string& Source);
  // Runs Use over a memory stream on the buffer; an empty buffer fails the operation instead.
  void OverBuffer(const void* Buffer, std::int64_t BufferSize, const std::function<void(TStream&)>& Use);

  TPxBitmap* fPxBitmap = nullptr;
  std::unique_ptr<TPxBitmap> fOwnedBitmap;
  std::unique_ptr<TPxIOParams> fParams;
  bool fAborting = false;
  std::string fErrorText;
  std::vector<std::string> fWriteNotes;
  std::string fSource;  // file name of the current operation, for error texts
  TColor fBackground = 0;
  // Open multi-page documents and their files.
  struct OpenDocument {
    std::unique_ptr<TPxPendingFile> File;
    std::unique_ptr<TPxDocumentWriter> Writer;
    bool Broken = false;  // a stream error cut a page short: the file is not committed
  };
  OpenDocument fPS, fPDF;
  void CreateDocument(OpenDocument& Doc, int FileType, const std::string& FileName);
  void SaveToDocument(OpenDocument& Doc, int FileType);
  void CloseDocument(OpenDocument& Doc);
  bool RenderVector(TStream& Stream, int Width, int Height, bool WithAlpha);

  // ---- PSD layers ----
 public:
  // The layer holder that stands for an attached layer view in PSD loads and saves (null: none).
  // Loads with Params().PSD_LoadLayers fill it (cleared first with PSD_ReplaceLayers); saves
  // write its layers and their merged image.
  void SetAttachedLayers(TPxLayerList* Layers) { fAttachedLayers = Layers; }
  TPxLayerList* AttachedLayers() const { return fAttachedLayers; }
 private:
  TPxLayerList* fAttachedLayers = nullptr;
};

// "<FullName> reading is not available" (or writing) for an id without that codec.
std::string PxFormatNotAvailable(int FileType, bool Writing);

}  // namespace pav
