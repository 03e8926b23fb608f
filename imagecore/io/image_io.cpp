/*
 * Routes every load, save and parameter read to the codec registered for a format, which is chosen
 * by id, file extension or stream content. The file bodies wrap the stream bodies: they open the
 * file, run the shared stream step, then send the finish notification, even when an exception
 * passes through. Hub and progress record share one fAborting flag, so a codec, a listener or the
 * hub itself can end an operation by raising it. BeginOperation has to run before anything that
 * may call Fail, because Fail keeps the first reason and would otherwise keep that of the previous
 * operation.
 */
#include "imagecore/io/image_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "imagecore/container/buffered_stream.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/container/layers.h"
#include "imagecore/container/text_routines.h"
#include "imagecore/io/detect.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/pending_file.h"
#include "imagecore/io/pixel_copy.h"
#include "imagecore/io/registry.h"

namespace pav {

namespace {
bool hasExt(const std::string& ext, std::initializer_list<const char*> list) {
  for (const char* e : list)
    if (ext == e) return true;
  return false;
}

// ext (lower case, with its dot) is one of the ";"-separated upper-case names of list.
bool hasExt(const std::string& ext, const std::string& list) {
  // The shortest accepted extension is a dot plus one character; the size test comes first so that
  // ext[0] is not read from an empty name.
  if (ext.size() < 2 || ext[0] != '.') return false;
  const std::string want = PxUpperCaseA(ext.substr(1));
  std::size_t start = 0;
  // Compares whole entries, so a prefix does not match. With list "TIF;TIFF" and ".tiff", the
  // first pass compares "TIF" and fails, start becomes 4, no further ";" is found, semi becomes 8
  // and "TIFF" matches. After the last entry start is size + 1, which ends the loop before compare
  // could be given a position out of range.
  while (start <= list.size()) {
    const auto semi = std::min(list.find(';', start), list.size());
    if (list.compare(start, semi - start, want) == 0) return true;
    start = semi + 1;
  }
  return false;
}
}  // namespace

std::string PxFormatNotAvailable(int FileType, bool Writing) {
  const auto* row = RegistryFindFormat(FileType);
  // An id without a registry row still gets a usable text, such as "format 42 reading is not
  // available".
  const std::string name = row ? row->FullName : "format " + std::to_string(FileType);
  return name + (Writing ? " writing" : " reading") + " is not available";
}

TImageIO::TImageIO() : fOwnedBitmap(std::make_unique<TPxBitmap>()) {
  fPxBitmap = fOwnedBitmap.get();
  fParams = std::make_unique<TPxIOParams>(this);
}

// The delegated constructor first makes an owned bitmap, which the attach then releases; with null
// the hub ends up with no image.
TImageIO::TImageIO(TPxBitmap* Bitmap) : TImageIO() { SetAttachedPxBitmap(Bitmap); }

TImageIO::~TImageIO() {
  // An open multi-page document is finished as its Close member would, but without events:
  // whoever listens may be gone already.
  OnProgress = nullptr;
  OnFinishWork = nullptr;
  try {
    ClosePSFile();
    ClosePDFFile();
  } catch (...) {
    // Nothing may leave a destructor; a caller that needs the document closes it first and is told.
  }
}

void TImageIO::SetAttachedPxBitmap(TPxBitmap* Bitmap) {
  // Attaching anything, even null, destroys the hub's own image and does not bring it back. From
  // then on the caller owns the bitmap and has to keep it alive while it is attached.
  fOwnedBitmap.reset();
  fPxBitmap = Bitmap;
  // The dither method is copied at this moment, so set DefaultDitherMethod before attaching the
  // image it is meant for.
  if (fPxBitmap) fPxBitmap->fDefaultDitherMethod = DefaultDitherMethod;
}

void TImageIO::NotifyProgress(int per) {
  if (OnProgress) OnProgress(this, per);
}

void TImageIO::NotifyFinishWork() {
  // Listeners get 100 percent after failed operations too; success has to be read from Aborting,
  // not from the progress.
  NotifyProgress(100);
  if (OnFinishWork) OnFinishWork(this);
}

void TImageIO::Fail(const std::string& Reason) {
  // The flag is raised on each call, but the text is set just once. A codec's precise reason
  // therefore survives a more general one reported later by an outer step. Stream operations have
  // an empty fSource and get the bare reason without a file name.
  fAborting = true;
  if (fErrorText.empty()) fErrorText = fSource.empty() ? Reason : "\"" + fSource + "\": " + Reason;
}

void TImageIO::BeginOperation(const std::string& Source) {
  // fAborting is left alone here; the load, save and parameter bodies set it themselves. The CMS
  // switch is read afresh so that a changed global setting takes effect with the next operation.
  fErrorText.clear();
  fSource = Source;
  fParams->CMSEnabled = PxEnableCMS();
}

TProgressRec TImageIO::MakeProgress() {
  TProgressRec p;
  // The callback drops the sender it is given and reports this hub instead. The record holds both
  // this and the address of fAborting, so it must not outlive the hub; a listener that calls
  // SetAborting(true) changes the very flag the codec can poll.
  p.fOnProgress = [this](void*, int per) { NotifyProgress(per); };
  p.Sender = this;
  p.Aborting = &fAborting;
  return p;
}

void TImageIO::ApplyDefaultDPI() {
  const auto& s = GlobalSettingsInstance();
  // A resolution below 2 counts as missing. Each axis is judged alone: 1 x 300 becomes DefaultDPIX
  // x 300.
  if (fParams->DpiX() < 2) fParams->SetDpiX(s.DefaultDPIX);
  if (fParams->DpiY() < 2) fParams->SetDpiY(s.DefaultDPIY);
}

void TImageIO::AdjustDPIAspect() {
  auto& p = *fParams;
  // Equal resolutions need no work, and the tests for zero or less also protect the divisions
  // below.
  if (!AutoAdjustDPI || !fPxBitmap || p.DpiX() == p.DpiY() || p.DpiX() <= 0 || p.DpiY() <= 0) return;
  if (fPxBitmap->GetWidth() <= 0 || fPxBitmap->GetHeight() <= 0 || p.Width <= 0 || p.Height <= 0) return;
  // The resolution fields are written directly: the EXIF copies keep the file's values.
  int w = p.Width, h = p.Height;
  // The shorter side is rescaled and takes over the other axis' resolution. 1728 x 1100 at 204 x
  // 98 dpi gives a height of 1100 / 98 * 204, truncated to 2289, at 204 x 204. 1000 x 2000 at 200
  // x 100 dpi instead shrinks to a width of 500 at 100 x 100. A square image takes the second
  // branch.
  if (h < w) {
    h = static_cast<int>(std::trunc(static_cast<double>(h) / p.fDpiY * p.fDpiX));
    p.fDpiY = p.fDpiX;
    p.Height = h;
  } else {
    w = static_cast<int>(std::trunc(static_cast<double>(w) / p.fDpiX * p.fDpiY));
    p.fDpiX = p.fDpiY;
    p.Width = w;
  }
  if (w < 1 || h < 1) return;
  PxResampleKeepFormat(*fPxBitmap, w, h);
}

// ---------------------------------------------------------------------------------------------
// Shared bodies

int TImageIO::LoadStreamBody(TStream& Input, int FileType, const LoadSteps& Steps) {
  fAborting = false;
  // A hub without an image is not an error: the load reads nothing and returns 0 pages.
  if (!fPxBitmap) return 0;
  auto& P = *fParams;
  P.ResetInfo();
  const TPxCodec* codec = PxFindCodec(FileType);
  if (!codec || !codec->Read) {
    Fail(PxFormatNotAvailable(FileType, false));
    return 0;
  }
  std::unique_ptr<TPxBufferedReadStream> buffered;
  if (Steps.Buffer > 0)
    buffered = std::make_unique<TPxBufferedReadStream>(Input, Steps.Buffer, GlobalSettingsInstance().UseRelativeStreams);
  // From here on everything goes through s, not Input, so that the header check and the codec
  // share one read position.
  TStream& s = buffered ? *buffered : Input;
  // The optional 12-byte stream header: tag, zero, length of the image data behind it.
  std::int64_t afterHeader = -1, dataLength = 0;
  if (Steps.Header) {
    const auto at = s.GetPosition();
    std::uint8_t h[12] = {};
    const bool got = s.Read(h, 12) == 12;
    std::string tag;
    // Up to five bytes are collected, stopping at a zero. A four-letter tag thus matches only when
    // a zero follows it; "TIFF" directly followed by another letter is taken as image data.
    for (int i = 0; i < 5 && h[i]; ++i) tag += static_cast<char>(h[i]);
    if (got && tag == Steps.Header) {
      afterHeader = s.GetPosition();
      // Little-endian length: bytes 10 27 00 00 (hex) give 10000. The top byte is widened to 64
      // bits before its shift so that lengths of 2 GB and more stay positive.
      dataLength = h[8] | h[9] << 8 | h[10] << 16 | static_cast<std::int64_t>(h[11]) << 24;
    } else if (Steps.HeaderRequired) {
      Fail(std::string("the stream header \"") + Steps.Header + "\" is missing");
      return 0;
    } else {
      // No header was found and none is required, so the bytes just read belong to the image and
      // the codec has to see them again.
      s.SetPosition(at);
    }
  }
  auto progress = MakeProgress();
  if (Steps.RemoveAlpha) fPxBitmap->RemoveAlphaChannel(false);
  TPxReadContext ctx(s, fPxBitmap, P, progress);
  ctx.FileType = FileType;
  // Without a header the data is taken to run from the current position to the end of the stream.
  if (Steps.PassDataLength) ctx.DataLength = afterHeader >= 0 ? dataLength : s.GetSize() - s.GetPosition();
  ctx.PageIndex = P.ImageIndex();
  ctx.Layers = codec->Layers ? fAttachedLayers : nullptr;
  try {
    codec->Read(ctx);
  } catch (const std::bad_alloc&) {
    ctx.Fail("not enough memory for the image");
  } catch (const std::exception& e) {
    ctx.Fail(e.what());
  }
  if (fAborting) {
    // The general text covers an abort that came without a reason, for instance from a progress
    // listener.
    Fail(ctx.Error.empty() ? "the data cannot be read" : ctx.Error);
    fPxBitmap->FreeImage(true);  // nothing half-read is left to pass for an image
  } else {
    // Fail raises fAborting along with storing the text, so the flag is lowered again at once; the
    // image is kept and ErrorText tells what was incomplete.
    if (!ctx.Error.empty()) Fail(ctx.Error), fAborting = false;  // incomplete: a note, not a failure
    // A mask of another size or pixel format than the image needs is not attached and goes away
    // with the context.
    if (ctx.Mask && ctx.Mask->GetWidth() == fPxBitmap->GetWidth() && ctx.Mask->GetHeight() == fPxBitmap->GetHeight() &&
        ctx.Mask->GetPixelFormat() == px8g) {
      // Codecs fill their mask and then write its rows directly, which leaves the "all opaque"
      // flag of the fill behind: writers that skip a full mask would drop real alpha.
      ctx.Mask->SyncFull();
      fPxBitmap->SetAlphaChannel(std::move(ctx.Mask));
    }
    // Defaults go in first, so the aspect step compares resolutions that are already filled in.
    if (Steps.DefaultDPI) ApplyDefaultDPI();
    if (Steps.AdjustAspect && AutoAdjustDPI) AdjustDPIAspect();
  }
  if (ctx.Background) fBackground = *ctx.Background;
  // Moves to the end of the framed data however much the codec consumed, also after a failure. A
  // header at 100 with length 5000 leaves the position at 100 + 12 + 5000 = 5112.
  if (afterHeader >= 0) s.SetPosition(afterHeader + dataLength);
  // A stream has no name; LoadFileBody sets it again after this body returns.
  P.FileName.clear();
  P.FileType = FileType;
  return ctx.PageCount;
}

int TImageIO::LoadFileBody(const std::string& FileName, int FileType, const LoadSteps& Steps, TStream* Opened) {
  int result = 0;
  BeginOperation(FileName);
  try {
    if (fPxBitmap) {
      const TPxCodec* codec = PxFindCodec(FileType);
      if (!codec || !codec->Read) {
        fParams->ResetInfo();
        Fail(PxFormatNotAvailable(FileType, false));
      } else {
        // Raised while the file is being opened, so that an exception from the open leaves the hub
        // marked as failed; lowered once a stream is there.
        fAborting = true;
        std::unique_ptr<TPxWideFileStream> f;
        if (Opened) {
          // An earlier load may have left the caller's stream anywhere, and file loads start at
          // the first byte.
          Opened->SetPosition(0);
        } else {
          try {
            f = std::make_unique<TPxWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
          } catch (const std::exception& e) {
            // Set directly rather than through Fail, so the exception's own message is kept
            // without the file name put in front.
            fErrorText = e.what();
            throw;
          }
        }
        fAborting = false;
        result = LoadStreamBody(Opened ? *Opened : *f, FileType, Steps);
        fParams->FileName = FileName;
      }
    }
  } catch (...) {
    // Listeners are told before the exception goes on to the caller, so a busy state shown by them
    // does not stay behind.
    NotifyFinishWork();
    throw;
  }
  NotifyFinishWork();
  return result;
}

void TImageIO::SaveStreamBody(TStream& Stream, int FileType, const SaveSteps& Steps) {
  fAborting = false;
  if (!fPxBitmap) return;
  const TPxCodec* codec = PxFindCodec(FileType);
  if (!codec || !codec->Write) {
    Fail(PxFormatNotAvailable(FileType, true));
    return;
  }
  // Layers count only when the codec handles them and the attached list holds at least one. Such a
  // list can be written even if the bitmap itself is empty.
  TPxLayerList* layers = codec->Layers && fAttachedLayers && fAttachedLayers->LayersCount() > 0 ? fAttachedLayers : nullptr;
  if (fPxBitmap->IsEmpty() && !layers) {
    Fail("there is no image to write");
    return;
  }
  TPxBitmap* source = fPxBitmap;
  std::unique_ptr<TPxBitmap> converted;
  const auto fmt = fPxBitmap->GetPixelFormat();
  // With To24Bit a px8g image is written from a 24-bit copy, while px24RGB and px1g go out as they
  // are, and px48RGB too when Keep48 is set. The attached image itself is not converted.
  if (Steps.To24Bit && fmt != px24RGB && fmt != px1g && !(Steps.Keep48 && fmt == px48RGB)) {
    converted = PxCopyAs24Bit(*fPxBitmap);
    if (!converted) {
      Fail("not enough memory to convert the image");
      return;
    }
    source = converted.get();
  }
  std::unique_ptr<TPxBitmap> mask;
  // Taken from the attached image even when source is the converted copy. The context gets a plain
  // pointer, so this copy has to live until the writer is done.
  if (Steps.PassMask && fPxBitmap->GetHasAlphaChannel()) mask = TPxBitmap::CreateCopy(fPxBitmap->GetAlphaChannel());
  auto progress = MakeProgress();
  TPxWriteContext ctx(Stream, *source, *fParams, progress);
  ctx.FileType = FileType;
  ctx.Mask = mask.get();
  ctx.Layers = layers;
  try {
    const auto headerAt = Stream.GetPosition();
    // The length is known only after the codec has written, so twelve zero bytes hold the place
    // and are overwritten afterwards. This needs a stream that can seek back.
    if (Steps.Header) {
      const std::uint8_t zero[12] = {};
      PxSafeStreamWrite(Stream, &fAborting, zero, 12);
    }
    if (!fAborting) codec->Write(ctx);
    if (Steps.Header && !fAborting) {
      const auto end = Stream.GetPosition();
      // Counts the image data without the header: start 100 and end 5112 give 5000, stored as 88
      // 13 00 00 (hex).
      const auto length = static_cast<std::uint32_t>(end - headerAt - 12);
      std::uint8_t h[12] = {};
      // The tag has to be at least four characters long. Bytes 4 to 7 stay zero, and the zero at
      // byte 4 is what ends the tag when LoadStreamBody reads it.
      std::memcpy(h, Steps.Header, 4);
      for (int i = 0; i < 4; ++i) h[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
      Stream.SetPosition(headerAt);
      PxSafeStreamWrite(Stream, &fAborting, h, 12);
      // Back behind the image, so that whatever the caller writes next does not overwrite it.
      Stream.SetPosition(end);
    }
  } catch (const std::bad_alloc&) {
    ctx.Fail("not enough memory to write the image");
  } catch (const std::exception& e) {
    ctx.Fail(e.what());
  }
  // Notes are kept only for writes that succeeded, and they add up over several saves until
  // TakeWriteNotes collects them.
  if (fAborting) Fail(ctx.Error.empty() ? "the image cannot be written" : ctx.Error);
  else fWriteNotes.insert(fWriteNotes.end(), ctx.Notes.begin(), ctx.Notes.end());
}

void TImageIO::SaveFileBody(const std::string& FileName, int FileType, const SaveSteps& Steps) {
  if (FileName.empty()) return;
  BeginOperation(FileName);
  try {
    if (fPxBitmap) {
      const TPxCodec* codec = PxFindCodec(FileType);
      if (!codec || !codec->Write) {
        Fail(PxFormatNotAvailable(FileType, true));  // no file is created
      } else {
        fAborting = true;
        std::unique_ptr<TPxPendingFile> out;
        try {
          out = std::make_unique<TPxPendingFile>(FileName);
        } catch (const std::exception& e) {
          fErrorText = e.what();
          throw;
        }
        fAborting = false;
        SaveStreamBody(out->Stream(), FileType, Steps);
        // Commit is tried only if the writer did not abort; otherwise the pending file is dropped
        // uncommitted at the end of this block. A failed Commit turns the save into a failure,
        // with errno giving the reason.
        if (!fAborting && !out->Commit()) Fail(std::string("cannot replace the file: ") + std::strerror(errno));
        fParams->FileName = FileName;
        fParams->FileType = FileType;
      }
    }
  } catch (...) {
    NotifyFinishWork();
    throw;
  }
  NotifyFinishWork();
}

void TImageIO::ParamsBody(TStream& Stream, int FileType) {
  auto& P = *fParams;
  P.FileType = FileType;
  P.ResetInfo();
  P.CMSEnabled = PxEnableCMS();
  const TPxCodec* codec = PxFindCodec(FileType);
  if (!codec || !codec->Read) {
    Fail(PxFormatNotAvailable(FileType, false));
    P.FileType = iofUnknown;
    return;
  }
  // Progress is not reported for parameter reads, but the flag is still connected, since the test
  // after the read depends on it.
  TProgressRec progress;  // no callback
  progress.Aborting = &fAborting;
  TPxBufferedReadStream s(Stream, 8192, GlobalSettingsInstance().UseRelativeStreams);
  TPxReadContext ctx(s, fPxBitmap, P, progress);
  ctx.FileType = FileType;
  ctx.Preview = true;
  ctx.IgnoreAlpha = true;
  ctx.DataLength = s.GetSize();
  ctx.PageIndex = P.ImageIndex();
  ctx.Layers = codec->Layers ? fAttachedLayers : nullptr;
  try {
    codec->Read(ctx);
  } catch (const std::exception& e) {
    ctx.Fail(e.what());
  } catch (...) {
    ctx.Fail("the data cannot be read");
  }
  if (fAborting) {
    Fail(ctx.Error.empty() ? "the data cannot be read" : ctx.Error);
    P.FileType = iofUnknown;
  }
}

// ---------------------------------------------------------------------------------------------
// Generic operations

void TImageIO::LoadFromFile(const std::string& FileName, int ImageFormat) {
  if (!fPxBitmap) return;
  BeginOperation(FileName);
  // Refusals made before a codec is chosen still have to send the finish notification, which the
  // file body would otherwise do.
  auto refuse = [&](const std::string& why) {
    Fail(why);
    NotifyFinishWork();
  };
  if (FileName.empty()) return refuse("no file name given");
  // Network sources are never fetched here: a download is the engine's business, not a load's.
  if (PxGetURLTypeW(FileName) != 0) return refuse("network sources are not read; download the file first");
  const std::string ext = PxExtractFileExtW(FileName, true);
  if (ext == ".avi") return refuse("video files are not read as images here");
  // A given id overrides the extension, except for ".avi", which has already been refused.
  if (ImageFormat > 0) return LoadFromFileFormat(FileName, ImageFormat);
  const auto* row = RegistryFindFormatByExt(ext);
  if (!row) {
    if (hasExt(ext, {".mpe", ".mpg", ".mpeg", ".wmv"})) return refuse("video files are not read as images here");
    return refuse("unknown file extension \"" + ext + "\"");
  }
  // True means that the format has a loader, not that the load worked; a failed load has already
  // set its error and sent its notification, so nothing may be added here.
  if (row->InternalFormat && LoadFileById(FileName, row->FileType)) return;
  // Rows without a loader of their own: view-pack formats and anything not built here.
  fParams->ResetInfo();
  fParams->FileName.clear();
  fParams->FileType = iofUnknown;
  refuse(PxFormatNotAvailable(row->FileType, false));
}

void TImageIO::LoadFromFileAuto(const std::string& FileName) {
  // Content decides first; the extension is used only when the content is not recognised.
  const int id = DetectFormatOfFile(FileName, false);
  if (id != iofUnknown)
    LoadFromFileFormat(FileName, id);
  else
    LoadFromFile(FileName, -1);
}

void TImageIO::LoadFromFileFormat(const std::string& FileName, int FileFormat) {
  const auto* row = RegistryFindFormat(FileFormat);
  if (!row) return;
  if (row->InternalFormat) {
    if (LoadFileById(FileName, FileFormat)) return;
    // Passing -1 makes LoadFromFile choose by extension. With a positive id it would come straight
    // back here and the two would call each other without end.
    if (const auto* d = PxFindFormat(FileFormat); d && d->LoadByExtension) return LoadFromFile(FileName, -1);
  }
  BeginOperation(FileName);
  fParams->ResetInfo();
  fParams->FileName.clear();
  fParams->FileType = iofUnknown;
  Fail(PxFormatNotAvailable(FileFormat, false));
  NotifyFinishWork();
}

void TImageIO::LoadFromOpenFileFormat(TStream& Opened, const std::string& FileName, int FileFormat) {
  const auto* row = RegistryFindFormat(FileFormat);
  // Formats without a load of their own by id take the file path, which knows their ways.
  if (row && row->InternalFormat && LoadFileById(FileName, FileFormat, nullptr, &Opened)) return;
  LoadFromFileFormat(FileName, FileFormat);
}

void TImageIO::LoadFromStream(TStream& Stream) {
  BeginOperation({});
  const auto pos = Stream.GetPosition();
  const int id = DetectFormatOfStream(Stream);
  if (!RegistryFindFormat(id)) {
    Fail(id == iofUnknown ? "the data is of no known image format" : PxFormatNotAvailable(id, false));
    return;
  }
  // Detection reads from the same stream, so the position is put back for the codec to start at
  // the first byte of the image.
  Stream.SetPosition(pos);
  if (LoadStreamById(Stream, id)) return;
  Fail(PxFormatNotAvailable(id, false));
  NotifyFinishWork();
}

void TImageIO::LoadFromStreamFormat(TStream& Stream, int FileFormat) {
  if (FileFormat == iofUnknown) return LoadFromStream(Stream);
  const auto* row = RegistryFindFormat(FileFormat);
  if (!row) return;
  // Drawings are told apart by their content (WMF or EMF) whatever id they come with.
  if (const auto* d = PxFindFormat(FileFormat); d && !d->Load && d->Codec.Render) return LoadFromStream(Stream);
  BeginOperation({});
  if (!LoadStreamById(Stream, FileFormat)) {
    Fail(PxFormatNotAvailable(FileFormat, false));
    NotifyFinishWork();
  }
}

void TImageIO::OverBuffer(const void* Buffer, std::int64_t BufferSize, const std::function<void(TStream&)>& Use) {
  if (!Buffer || BufferSize <= 0) {
    BeginOperation({});
    Fail("the buffer is empty");
    return;
  }
  TPxMemStream m(Buffer, BufferSize);
  // The memory stream ends with this call, so Use must finish its work before returning and keep
  // no reference to it.
  Use(m);
}

void TImageIO::LoadFromBuffer(const void* Buffer, std::int64_t BufferSize, int Format) {
  // Goes through the virtual stream members, so a descendant that replaces those changes the
  // buffer forms as well.
  OverBuffer(Buffer, BufferSize, [&](TStream& m) { Format == iofUnknown ? LoadFromStream(m) : LoadFromStreamFormat(m, Format); });
}

void TImageIO::ParamsFromBuffer(const void* Buffer, std::int64_t BufferSize, int Format) {
  OverBuffer(Buffer, BufferSize, [&](TStream& m) { Format == iofUnknown ? ParamsFromStream(m) : ParamsFromStreamFormat(m, Format); });
}

void TImageIO::SaveToFile(const std::string& FileName, int ImageFormat) {
  if (FileName.empty()) return;
  const std::string ext = PxExtractFileExtW(FileName, true);
  for (const TPxFormatDescriptor* d : PxFormats()) {
    if (!d->Save) continue;
    // The first descriptor that matches wins, so the order of PxFormats matters when two formats
    // share an extension. SaveExtensions, where present, replaces Extensions, which lets a format
    // be read under more names than it is written under. With a positive ImageFormat the file's
    // extension plays no part.
    if (ImageFormat == d->Id || (ImageFormat <= 0 && hasExt(ext, d->SaveExtensions ? d->SaveExtensions : d->Extensions))) {
      SaveFileById(FileName, d->Id);
      return;
    }
  }
  // Everything else (".xif", ".pix", the view-pack formats, unknown names) has no writer here:
  // refuse clearly and create no file.
  BeginOperation(FileName);
  // What follows only picks the wording: an unknown id or extension, a known format that is not
  // writable at all, or one whose writer is not available.
  const auto* row = ImageFormat > -1 ? RegistryFindFormat(ImageFormat) : RegistryFindFormatByExt(ext);
  if (!row)
    Fail(ImageFormat > -1 ? "no image format " + std::to_string(ImageFormat)
                          : "unknown file extension \"" + ext + "\"");
  else if (!row->WriteFunction)
    Fail(row->FullName + " cannot be written");
  else
    Fail(PxFormatNotAvailable(row->FileType, true) + (ext.empty() ? "" : " for \"" + ext + "\""));
}

void TImageIO::SaveToStream(TStream& Stream, int FileType) {
  BeginOperation({});
  if (SaveStreamById(Stream, FileType)) return;
  const auto* row = RegistryFindFormat(FileType);
  Fail(row ? PxFormatNotAvailable(FileType, true) : "no image format " + std::to_string(FileType));
}

void TImageIO::ParamsFromFile(const std::string& FileName) {
  try {
    // Detection stands inside the try as well, so a file that cannot be opened gives FileType
    // iofUnknown instead of an exception.
    ParamsFromFileFormat(FileName, DetectFormatOfFile(FileName, true));
  } catch (...) {
    fParams->FileType = iofUnknown;
  }
}

void TImageIO::ParamsFromFileFormat(const std::string& FileName, int format) {
  BeginOperation(FileName);
  fAborting = true;
  try {
    TPxWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    fAborting = false;
    ParamsBody(f, format);
  } catch (const std::exception& e) {
    Fail(e.what());
    fParams->FileType = iofUnknown;
  }
  if (fAborting) fParams->FileType = iofUnknown;
  fParams->FileName = FileName;
  NotifyFinishWork();
}

void TImageIO::ParamsFromStream(TStream& Stream) {
  int id = iofUnknown;
  try {
    id = DetectFormatOfStream(Stream);
  } catch (...) {
    // Unknown content: the parameter read below fails with the hub's own reason.
  }
  ParamsFromStreamFormat(Stream, id);
}

void TImageIO::ParamsFromStreamFormat(TStream& Stream, int format) {
  BeginOperation({});
  fAborting = false;
  try {
    ParamsBody(Stream, format);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  // Covers an exception that left ParamsBody early, after it had already stored the requested
  // format in FileType.
  if (fAborting) fParams->FileType = iofUnknown;
  NotifyFinishWork();
}

}  // namespace pav
