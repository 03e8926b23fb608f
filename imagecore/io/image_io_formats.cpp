// The per-format members of the hub: one table says how each format's load and save is framed;
// the members are thin wrappers over the shared bodies of image_io.cpp.
#include <functional>

#include "imagecore/container/file_stream.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/registry.h"

namespace pav {

namespace {
struct LoadRow {
  int id;
  int fileBuffer, streamBuffer;
  bool alpha, dpi, aspect, length;
  const char* header;
  bool headerIfStreamHeaders;  // true: header only with StreamHeaders (then required)
};
// Steps of the common load sequence each member keeps (alpha removal, default DPI, aspect).
const LoadRow kLoad[] = {
    {iofTIFF, 8192, 8192, true, true, true, false, "TIFF", true},
    {iofGIF, 0, 0, true, true, true, false, nullptr, false},
    {iofJPEG, 65536, 0, true, true, true, false, "JFIF", false},
    {iofPCX, 0, 0, true, true, true, true, "PCX2", true},
    {iofDCX, 0, 0, true, true, true, false, nullptr, false},
    {iofBMP, 0, 0, true, true, true, false, nullptr, false},
    {iofICO, 0, 0, true, true, true, false, nullptr, false},
    {iofCUR, 0, 0, true, true, true, false, nullptr, false},
    {iofPNG, 0, 0, true, true, true, false, nullptr, false},
    {iofDICOM, 0, 0, true, false, false, false, nullptr, false},
    {iofTGA, 0, 0, true, true, true, false, nullptr, false},
    {iofPXM, 0, 0, true, true, true, false, nullptr, false},
    {iofJP2, 0, 0, true, true, true, false, nullptr, false},
    {iofJ2K, 0, 0, true, true, true, false, nullptr, false},
    {iofWBMP, 0, 0, true, true, false, false, nullptr, false},
    {iofRAW, 0, 0, true, true, true, false, nullptr, false},
    {iofBMPRAW, 8192, 8192, true, false, false, false, nullptr, false},
    {iofPSD, 0, 0, true, true, true, false, nullptr, false},
    {iofHDP, 0, 0, true, true, true, false, nullptr, false},
};

struct SaveRow {
  int id;
  bool to24, keep48File, mask;
  const char* header;  // written only with StreamHeaders, stream forms only
};
const SaveRow kSave[] = {
    {iofTIFF, false, false, false, "TIFF"}, {iofGIF, false, false, false, nullptr},
    {iofJPEG, true, false, false, "JFIF"},  {iofPCX, true, false, false, "PCX2"},
    {iofDCX, false, false, false, nullptr}, {iofBMP, false, false, false, nullptr},
    {iofICO, true, false, false, nullptr},  {iofPNG, false, false, true, nullptr},
    {iofTGA, true, false, true, nullptr},   {iofPXM, true, true, false, nullptr},
    {iofJP2, true, false, false, nullptr},  {iofJ2K, true, false, false, nullptr},
    {iofWBMP, true, false, false, nullptr}, {iofBMPRAW, false, false, false, nullptr},
    {iofPSD, false, false, false, nullptr}, {iofHDP, false, false, false, nullptr},
    {iofPS, false, false, false, nullptr},  {iofPDF, false, false, false, nullptr},
};

const LoadRow* loadRow(int id) {
  for (const auto& r : kLoad)
    if (r.id == id) return &r;
  return nullptr;
}
const SaveRow* saveRow(int id) {
  for (const auto& r : kSave)
    if (r.id == id) return &r;
  return nullptr;
}
}  // namespace

// WMF and EMF through the render slot: the whole stream is the drawing.
bool TImageIO::RenderVector(TStream& Stream, int Width, int Height, bool WithAlpha) {
  const TPxCodec* c = PxFindCodec(iofWMF);
  if (!c || !c->Render) {
    Fail(PxFormatNotAvailable(iofWMF, false));
    return false;
  }
  auto progress = MakeProgress();
  TPxReadContext ctx(Stream, fPxBitmap, *fParams, progress);
  ctx.FileType = iofWMF;
  if (c->Render(ctx, Width, Height, WithAlpha)) return true;
  Fail(ctx.Error.empty() ? "the metafile cannot be drawn" : ctx.Error);
  return false;
}

void TImageIO::ImportMetafile(TStream& Stream, int Width, int Height, bool WithAlpha) {
  fAborting = false;
  if (fPxBitmap && Width != 0 && Height != 0) RenderVector(Stream, Width, Height, WithAlpha);
  fParams->FileName.clear();
  NotifyFinishWork();
}

void TImageIO::ImportMetafile(const std::string& FileName, int Width, int Height, bool WithAlpha) {
  TPxWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);  // a missing file raises
  fAborting = false;
  if (fPxBitmap && Width != 0 && Height != 0 && RenderVector(f, Width, Height, WithAlpha))
    fParams->FileName = FileName;
  NotifyFinishWork();
}

bool TImageIO::LoadFileById(const std::string& FileName, int FileType) {
  if (FileType == iofWMF || FileType == iofEMF) return ImportMetafile(FileName, -1, -1, true), true;
  const auto* r = loadRow(FileType);
  if (!r) return false;
  if (FileType == iofBMPRAW && FileName.empty()) return true;  // nothing, not even a notification
  LoadSteps st;
  st.RemoveAlpha = r->alpha, st.DefaultDPI = r->dpi, st.AdjustAspect = r->aspect, st.Buffer = r->fileBuffer;
  st.PassDataLength = r->length;
  LoadFileBody(FileName, FileType, st);
  return true;
}

bool TImageIO::LoadStreamById(TStream& Stream, int FileType) {
  if (FileType == iofWMF || FileType == iofEMF) return ImportMetafile(Stream, -1, -1, true), true;
  const auto* r = loadRow(FileType);
  if (!r) return false;
  LoadSteps st;
  st.RemoveAlpha = r->alpha, st.DefaultDPI = r->dpi, st.AdjustAspect = r->aspect, st.Buffer = r->streamBuffer;
  st.PassDataLength = r->length;
  if (r->header && (!r->headerIfStreamHeaders || StreamHeaders)) {
    st.Header = r->header;
    st.HeaderRequired = r->headerIfStreamHeaders;
  }
  BeginOperation({});
  try {
    LoadStreamBody(Stream, FileType, st);
  } catch (...) {
    NotifyFinishWork();
    throw;
  }
  NotifyFinishWork();
  return true;
}

bool TImageIO::SaveFileById(const std::string& FileName, int FileType) {
  const auto* r = saveRow(FileType);
  if (!r) return false;
  SaveSteps st;
  st.To24Bit = r->to24, st.Keep48 = r->keep48File, st.PassMask = r->mask;
  SaveFileBody(FileName, FileType, st);
  return true;
}

bool TImageIO::SaveStreamById(TStream& Stream, int FileType) {
  const auto* r = saveRow(FileType);
  if (!r) return false;
  SaveSteps st;
  st.To24Bit = r->to24, st.PassMask = r->mask;
  if (StreamHeaders) st.Header = r->header;
  BeginOperation({});
  try {
    SaveStreamBody(Stream, FileType, st);
  } catch (...) {
    NotifyFinishWork();
    throw;
  }
  NotifyFinishWork();
  return true;
}

// ---- named members ----
int TImageIO::LoadFromFileTIFF(const std::string& FileName) {
  const auto* r = loadRow(iofTIFF);
  LoadSteps st;
  st.Buffer = r->fileBuffer;
  return LoadFileBody(FileName, iofTIFF, st);
}
int TImageIO::LoadFromStreamTIFF(TStream& Stream) {
  LoadSteps st;
  st.Buffer = 8192;
  if (StreamHeaders) st.Header = "TIFF", st.HeaderRequired = true;
  BeginOperation({});
  int n = 0;
  try {
    n = LoadStreamBody(Stream, iofTIFF, st);
  } catch (...) {
    NotifyFinishWork();
    throw;
  }
  NotifyFinishWork();
  return n;
}
int TImageIO::LoadFromFileGIF(const std::string& FileName) { return LoadFileBody(FileName, iofGIF, LoadSteps{}); }
int TImageIO::LoadFromStreamGIF(TStream& Stream) {
  BeginOperation({});
  int n = 0;
  try {
    n = LoadStreamBody(Stream, iofGIF, LoadSteps{});
  } catch (...) {
    NotifyFinishWork();
    throw;
  }
  NotifyFinishWork();
  return n;
}

#define PAV_HUB_LOAD(N, ID)                                                     \
  void TImageIO::LoadFromFile##N(const std::string& FileName) { LoadFileById(FileName, ID); } \
  void TImageIO::LoadFromStream##N(TStream& Stream) { LoadStreamById(Stream, ID); }
PAV_HUB_LOAD(Jpeg, iofJPEG)
PAV_HUB_LOAD(PCX, iofPCX)
PAV_HUB_LOAD(DCX, iofDCX)
PAV_HUB_LOAD(BMP, iofBMP)
PAV_HUB_LOAD(ICO, iofICO)
PAV_HUB_LOAD(CUR, iofCUR)
PAV_HUB_LOAD(PNG, iofPNG)
PAV_HUB_LOAD(DICOM, iofDICOM)
PAV_HUB_LOAD(TGA, iofTGA)
PAV_HUB_LOAD(PXM, iofPXM)
PAV_HUB_LOAD(JP2, iofJP2)
PAV_HUB_LOAD(J2K, iofJ2K)
PAV_HUB_LOAD(WBMP, iofWBMP)
PAV_HUB_LOAD(RAW, iofRAW)
PAV_HUB_LOAD(BMPRAW, iofBMPRAW)
PAV_HUB_LOAD(PSD, iofPSD)
PAV_HUB_LOAD(HDP, iofHDP)
#undef PAV_HUB_LOAD

#define PAV_HUB_SAVE(N, ID)                                                     \
  void TImageIO::SaveToFile##N(const std::string& FileName) { SaveFileById(FileName, ID); } \
  void TImageIO::SaveToStream##N(TStream& Stream) { SaveStreamById(Stream, ID); }
PAV_HUB_SAVE(TIFF, iofTIFF)
PAV_HUB_SAVE(GIF, iofGIF)
PAV_HUB_SAVE(Jpeg, iofJPEG)
PAV_HUB_SAVE(PCX, iofPCX)
PAV_HUB_SAVE(DCX, iofDCX)
PAV_HUB_SAVE(BMP, iofBMP)
PAV_HUB_SAVE(ICO, iofICO)
PAV_HUB_SAVE(PNG, iofPNG)
PAV_HUB_SAVE(TGA, iofTGA)
PAV_HUB_SAVE(PXM, iofPXM)
PAV_HUB_SAVE(JP2, iofJP2)
PAV_HUB_SAVE(J2K, iofJ2K)
PAV_HUB_SAVE(WBMP, iofWBMP)
PAV_HUB_SAVE(BMPRAW, iofBMPRAW)
PAV_HUB_SAVE(PSD, iofPSD)
PAV_HUB_SAVE(HDP, iofHDP)
PAV_HUB_SAVE(PS, iofPS)
PAV_HUB_SAVE(PDF, iofPDF)
#undef PAV_HUB_SAVE

// ---- multi-page operations ----
namespace {
// Runs the codec's insert on an existing file opened for reading and writing.
int insertInto(TImageIO& io, TStream& s, int id, std::function<void(const std::string&)> fail) {
  const TPxCodec* c = PxFindCodec(id);
  if (!c || !c->Write) {
    fail(PxFormatNotAvailable(id, true));
    return 0;
  }
  TProgressRec pr;
  bool aborting = false;
  pr.Aborting = &aborting;
  TPxWriteContext ctx(s, *io.PxBitmap(), io.Params(), pr);
  ctx.FileType = id;
  ctx.InsertMode = true;
  try {
    c->Write(ctx);
  } catch (const std::exception& e) {
    ctx.Fail(e.what());
  }
  if (aborting) fail(ctx.Error.empty() ? "the page cannot be inserted" : ctx.Error);
  return ctx.Result;
}

int countOf(const std::string& FileName, int id) {
  const TPxCodec* c = PxFindCodec(id);
  TPxWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);  // a missing file raises
  if (!c || !c->Count) return 0;
  return c->Count(f);
}
}  // namespace

int TImageIO::InsertToFileTIFF(const std::string& FileName) {
  BeginOperation(FileName);
  fAborting = true;
  if (!fPxBitmap || fPxBitmap->IsEmpty()) {
    Fail("there is no image to write");
    NotifyFinishWork();
    return 0;
  }
  int result = 0;
  try {
    TPxWideFileStream f(FileName, fmOpenReadWrite);
    fAborting = false;
    result = insertInto(*this, f, iofTIFF, [this](const std::string& w) { Fail(w); });
  } catch (...) {
    NotifyFinishWork();
    throw;
  }
  NotifyFinishWork();
  return result;
}

int TImageIO::InsertToStreamTIFF(TStream& Stream) {
  BeginOperation({});
  fAborting = false;
  int result = 0;
  if (fPxBitmap && !fPxBitmap->IsEmpty()) {
    Stream.SetPosition(0);
    result = insertInto(*this, Stream, iofTIFF, [this](const std::string& w) { Fail(w); });
  } else {
    Fail("there is no image to write");
  }
  NotifyFinishWork();
  return result;
}

int TImageIO::InsertToFileGIF(const std::string& FileName) {
  BeginOperation(FileName);
  fAborting = false;
  int result = 0;
  if (!fPxBitmap || fPxBitmap->IsEmpty()) {
    Fail("there is no image to write");
    NotifyFinishWork();
    return 0;
  }
  try {
    TPxWideFileStream f(FileName, fmOpenReadWrite);
    result = insertInto(*this, f, iofGIF, [this](const std::string& w) { Fail(w); });
  } catch (...) {
    NotifyFinishWork();
    throw;
  }
  NotifyFinishWork();
  return result;
}

void TImageIO::InsertToFileDCX(const std::string& FileName) {
  BeginOperation(FileName);
  fAborting = true;
  try {
    TPxWideFileStream f(FileName, fmOpenReadWrite);
    fAborting = false;
    if (fPxBitmap && !fPxBitmap->IsEmpty())
      insertInto(*this, f, iofDCX, [this](const std::string& w) { Fail(w); });
    else
      Fail("there is no image to write");
  } catch (...) {
    NotifyFinishWork();
    throw;
  }
  NotifyFinishWork();
}

int TImageIO::ReplaceFileTIFF(const std::string& FileName) {
  const TPxCodec* c = PxFindCodec(iofTIFF);
  if (!c || !c->Delete) {
    BeginOperation(FileName);
    Fail(PxFormatNotAvailable(iofTIFF, true));
    NotifyFinishWork();
    return 0;
  }
  {
    TPxWideFileStream f(FileName, fmOpenReadWrite);
    c->Delete(f, fParams->TIFF_ImageIndex());
  }
  return InsertToFileTIFF(FileName);
}

int TImageIO::ReplaceFileGIF(const std::string& FileName) {
  const TPxCodec* c = PxFindCodec(iofGIF);
  if (!c || !c->Delete) {
    BeginOperation(FileName);
    Fail(PxFormatNotAvailable(iofGIF, true));
    NotifyFinishWork();
    return 0;
  }
  {
    TPxWideFileStream f(FileName, fmOpenReadWrite);
    c->Delete(f, fParams->GIF_ImageIndex());
  }
  return InsertToFileGIF(FileName);
}

int TImageIO::TIFFImageCountOfFile(const std::string& FileName) { return countOf(FileName, iofTIFF); }
int TImageIO::DCXImageCountOfFile(const std::string& FileName) { return countOf(FileName, iofDCX); }
int TImageIO::ICOImageCountOfFile(const std::string& FileName) { return countOf(FileName, iofICO); }
int TImageIO::GIFImageCountOfFile(const std::string& FileName) {
  try {
    return countOf(FileName, iofGIF);
  } catch (...) {
    return 0;
  }
}

}  // namespace pav
