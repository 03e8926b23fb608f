// The per-format members of the hub: each format's descriptor says how its load and save are
// framed; the members are thin wrappers over the shared bodies of image_io.cpp.
#include <functional>

#include "imagecore/container/file_stream.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/registry.h"

namespace pav {

namespace {
// Null covers both an unknown id and a format without a load framing. The pointer refers into the
// descriptor itself, so callers do not free it.
const TPxLoadFraming* loadOf(int id) {
  const auto* d = PxFindFormat(id);
  return d && d->Load ? &*d->Load : nullptr;
}
const TPxSaveFraming* saveOf(int id) {
  const auto* d = PxFindFormat(id);
  return d && d->Save ? &*d->Save : nullptr;
}
// Formats drawn rather than read: a load renders them at their own size.
bool rendered(int id) {
  // A render slot alone is not enough: a format that also has a load framing is read through that
  // framing instead.
  const auto* d = PxFindFormat(id);
  return d && !d->Load && d->Codec.Render;
}
}  // namespace

// WMF and EMF through the render slot: the whole stream is the drawing.
bool TImageIO::RenderVector(TStream& Stream, int Width, int Height, bool WithAlpha) {
  // The slot is looked up under iofWMF for either kind of metafile, and the context carries the
  // same id.
  const TPxCodec* c = PxFindCodec(iofWMF);
  if (!c || !c->Render) {
    Fail(PxFormatNotAvailable(iofWMF, false));
    return false;
  }
  auto progress = MakeProgress();
  TPxReadContext ctx(Stream, fPxBitmap, *fParams, progress);
  ctx.FileType = iofWMF;
  if (c->Render(ctx, Width, Height, WithAlpha)) return true;
  // The codec's own message wins; the general text is used only when it left none.
  Fail(ctx.Error.empty() ? "the metafile cannot be drawn" : ctx.Error);
  return false;
}

void TImageIO::ImportMetafile(TStream& Stream, int Width, int Height, bool WithAlpha) {
  fAborting = false;
  // Zero in either dimension skips the drawing, while -1 passes; LoadFileById and LoadStreamById
  // pass -1 for the drawing's own size. The file name is cleared and the notification sent whether
  // or not anything was drawn.
  if (fPxBitmap && Width != 0 && Height != 0) RenderVector(Stream, Width, Height, WithAlpha);
  fParams->FileName.clear();
  NotifyFinishWork();
}

void TImageIO::ImportMetafile(const std::string& FileName, int Width, int Height, bool WithAlpha) {
  TPxWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);  // a missing file raises
  fAborting = false;
  // The name is recorded only after a successful drawing, through the short-circuit of &&; a
  // failure leaves the previous FileName in place.
  if (fPxBitmap && Width != 0 && Height != 0 && RenderVector(f, Width, Height, WithAlpha))
    fParams->FileName = FileName;
  NotifyFinishWork();
}

// The result says whether the format has a way to load, not whether the image came through: false
// makes the named members call MissingFormat. Pages is left untouched on the rendered path and for
// an ignored empty name, so a counted load then returns its initial 0.
bool TImageIO::LoadFileById(const std::string& FileName, int FileType, int* Pages, TStream* Opened) {
  // ImportMetafile returns nothing; the comma operator supplies the true.
  if (rendered(FileType)) return ImportMetafile(FileName, -1, -1, true), true;
  const auto* f = loadOf(FileType);
  if (!f) return false;
  if (f->EmptyNameIgnored && FileName.empty()) return true;  // nothing, not even a notification
  LoadSteps st;
  st.RemoveAlpha = f->RemoveAlpha, st.DefaultDPI = f->DefaultDPI, st.AdjustAspect = f->AdjustAspect;
  st.Buffer = f->FileBuffer;
  st.PassDataLength = f->PassDataLength;
  const int n = LoadFileBody(FileName, FileType, st, Opened);
  if (Pages) *Pages = n;
  return true;
}

// The operation is framed here, so every way out after BeginOperation passes one NotifyFinishWork,
// the rethrow included.
bool TImageIO::LoadStreamById(TStream& Stream, int FileType, int* Pages) {
  if (rendered(FileType)) return ImportMetafile(Stream, -1, -1, true), true;
  const auto* f = loadOf(FileType);
  if (!f) return false;
  LoadSteps st;
  st.RemoveAlpha = f->RemoveAlpha, st.DefaultDPI = f->DefaultDPI, st.AdjustAspect = f->AdjustAspect;
  st.Buffer = f->StreamBuffer;
  st.PassDataLength = f->PassDataLength;
  // Three outcomes follow. A format whose HeaderOnlyWithStreamHeaders is false passes its header
  // whatever StreamHeaders says, and the header is not required. With that flag true and
  // StreamHeaders on, the header is passed and required. With the flag true and StreamHeaders off,
  // no header is passed at all.
  if (f->StreamHeader && (!f->HeaderOnlyWithStreamHeaders || StreamHeaders)) {
    st.Header = f->StreamHeader;
    st.HeaderRequired = f->HeaderOnlyWithStreamHeaders;
  }
  BeginOperation({});
  int n = 0;
  try {
    n = LoadStreamBody(Stream, FileType, st);
  } catch (...) {
    NotifyFinishWork();
    throw;
  }
  NotifyFinishWork();
  // Pages is written only after a load that did not throw.
  if (Pages) *Pages = n;
  return true;
}

// Like the loads, false means that the format has no save framing, which the wrapper turns into
// MissingFormat.
bool TImageIO::SaveFileById(const std::string& FileName, int FileType) {
  const auto* f = saveOf(FileType);
  if (!f) return false;
  SaveSteps st;
  st.To24Bit = f->To24Bit, st.Keep48 = f->Keep48File, st.PassMask = f->PassMask;
  SaveFileBody(FileName, FileType, st);
  return true;
}

bool TImageIO::SaveStreamById(TStream& Stream, int FileType) {
  const auto* f = saveOf(FileType);
  if (!f) return false;
  SaveSteps st;
  st.To24Bit = f->To24Bit, st.PassMask = f->PassMask;
  // For saves the hub's StreamHeaders switch alone decides; HeaderOnlyWithStreamHeaders plays no
  // part. Keep48 is not set here either, so it keeps the default of SaveSteps, unlike in
  // SaveFileById.
  if (StreamHeaders) st.Header = f->StreamHeader;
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

void TImageIO::MissingFormat(const std::string& FileName, int FileType, bool Writing) {
  BeginOperation(FileName);
  // Only a load forgets the last file's metadata; a refused save must not wipe what belongs to the
  // image still in memory.
  if (!Writing) fParams->ResetInfo();
  Fail(PxFormatNotAvailable(FileType, Writing));
  NotifyFinishWork();
}

// ---- named members ----
#define PAV_HUB_COUNTED_LOAD(N, ID)                                          \
  int TImageIO::LoadFromFile##N(const std::string& FileName) {               \
    int n = 0;                                                               \
    if (!LoadFileById(FileName, ID, &n)) MissingFormat(FileName, ID, false); \
    return n;                                                                \
  }                                                                          \
  int TImageIO::LoadFromStream##N(TStream& Stream) {                         \
    int n = 0;                                                               \
    if (!LoadStreamById(Stream, ID, &n)) MissingFormat({}, ID, false);       \
    return n;                                                                \
  }
// Same pair of members as the counted form, for formats whose loads return no page count.
#define PAV_HUB_LOAD(N, ID)                                                                                     \
  void TImageIO::LoadFromFile##N(const std::string& FileName) {                                                 \
    if (!LoadFileById(FileName, ID)) MissingFormat(FileName, ID, false);                                        \
  }                                                                                                             \
  void TImageIO::LoadFromStream##N(TStream& Stream) {                                                           \
    if (!LoadStreamById(Stream, ID)) MissingFormat({}, ID, false);                                              \
  }
// The last argument true marks a write, so MissingFormat leaves the metadata alone.
#define PAV_HUB_SAVE(N, ID)                                                                                     \
  void TImageIO::SaveToFile##N(const std::string& FileName) {                                                   \
    if (!SaveFileById(FileName, ID)) MissingFormat(FileName, ID, true);                                         \
  }                                                                                                             \
  void TImageIO::SaveToStream##N(TStream& Stream) {                                                             \
    if (!SaveStreamById(Stream, ID)) MissingFormat({}, ID, true);                                               \
  }
// Each row of these lists pairs a name suffix with a format id and expands into two members, one
// for files and one for streams.
PAV_HUB_COUNTED_LOADS(PAV_HUB_COUNTED_LOAD)
PAV_HUB_LOADS(PAV_HUB_LOAD)
PAV_HUB_SAVES(PAV_HUB_SAVE)
#undef PAV_HUB_COUNTED_LOAD
#undef PAV_HUB_LOAD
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
  // The insert runs with its own abort flag, not the hub's. The codec reaches it through
  // pr.Aborting, and its state after Write decides whether fail is called.
  TProgressRec pr;
  bool aborting = false;
  pr.Aborting = &aborting;
  TPxWriteContext ctx(s, *io.PxBitmap(), io.Params(), pr);
  ctx.FileType = id;
  // This flag is what sets the call apart from an ordinary save through the same Write slot.
  ctx.InsertMode = true;
  try {
    c->Write(ctx);
  } catch (const std::exception& e) {
    // A standard exception ends here as the context's error text, so callers get the message
    // through fail and a normal return of ctx.Result.
    ctx.Fail(e.what());
  }
  if (aborting) fail(ctx.Error.empty() ? "the page cannot be inserted" : ctx.Error);
  return ctx.Result;
}

int countOf(const std::string& FileName, int id) {
  const TPxCodec* c = PxFindCodec(id);
  // Opened before the codec is checked, so a missing file raises even where no counter exists; a
  // codec without Count gives 0.
  TPxWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);  // a missing file raises
  if (!c || !c->Count) return 0;
  return c->Count(f);
}
}  // namespace

int TImageIO::InsertToFileTIFF(const std::string& FileName) {
  BeginOperation(FileName);
  // The flag stays raised until the file is open, so a failed open leaves the hub marked as
  // aborted.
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

int TImageIO::InsertToStreamTIFF(TStream& Stream) { return insertIntoStream(Stream, iofTIFF); }

int TImageIO::InsertToStreamDCX(TStream& Stream) { return insertIntoStream(Stream, iofDCX); }

int TImageIO::insertIntoStream(TStream& Stream, int FileType) {
  BeginOperation({});
  fAborting = false;
  int result = 0;
  if (fPxBitmap && !fPxBitmap->IsEmpty()) {
    // The insert works on the stream from its beginning; the caller's position is not restored.
    Stream.SetPosition(0);
    result = insertInto(*this, Stream, FileType, [this](const std::string& w) { Fail(w); });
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
  // The image is tested before the file is opened, so with nothing to write a missing file raises
  // no exception.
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
    // Here the open comes before the image test, so a missing file raises even when there is no
    // image. No page number is returned.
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
    // The inner block closes the file before InsertToFileTIFF opens it again by name.
    TPxWideFileStream f(FileName, fmOpenReadWrite);
    // The page to delete is the record's TIFF_ImageIndex, and the insert that follows receives the
    // same record.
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
    // As for TIFF, the scope ends the first open before the insert begins the second.
    TPxWideFileStream f(FileName, fmOpenReadWrite);
    c->Delete(f, fParams->GIF_ImageIndex());
  }
  return InsertToFileGIF(FileName);
}

int TImageIO::TIFFImageCountOfFile(const std::string& FileName) { return countOf(FileName, iofTIFF); }
int TImageIO::DCXImageCountOfFile(const std::string& FileName) { return countOf(FileName, iofDCX); }
int TImageIO::ICOImageCountOfFile(const std::string& FileName) { return countOf(FileName, iofICO); }
int TImageIO::GIFImageCountOfFile(const std::string& FileName) {
  // GIF alone answers 0 for a file that is missing or cannot be counted; the other three counters
  // let the exception through.
  try {
    return countOf(FileName, iofGIF);
  } catch (...) {
    return 0;
  }
}

}  // namespace pav
