// Storage of TPxBitmap: allocation, location decision, row access and release.
#include "imagecore/container/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "imagecore/container/canvas.h"
#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/container/memory.h"
#include "imagecore/container/numbers.h"
#include "imagecore/container/thread_pool.h"
#include "platform/sysinfo.h"

namespace pav {

namespace {
constexpr std::int64_t kFallbackMinFileSize = 33554432;  // 32 MiB when the memory size is unknown
constexpr std::int64_t kMinFragmentSize = 10485760;      // fragments below 10 MiB: at most four
}  // namespace

// A setting of -1 means that the threshold follows the machine: 11 GB of physical memory give 10
// GB. An unknown memory size (zero or less) gives the fallback.
std::int64_t PxDefaultMinFileSize() {
  const std::int64_t def = PxCoreSettings().DefMinFileSize;
  if (def != -1) return def;
  const std::int64_t phys = PxGetPhysicalMemory(false);
  return phys > 0 ? static_cast<std::int64_t>(phys / 1.1) : kFallbackMinFileSize;
}

TPxBitmap::TPxBitmap() : fmemmap(std::make_unique<TPxFileBuffer>()), fMinFileSize(PxDefaultMinFileSize()) {}

TPxBitmap::TPxBitmap(int Width, int Height, TPxPixelFormat PixelFormat) : TPxBitmap() {
  Allocate(Width, Height, PixelFormat);
}

// The canvas goes before the pixels it draws on; FreeImage by itself would drop it last.
TPxBitmap::~TPxBitmap() {
  DiscardCanvas();
  FreeImage(true);
}

std::unique_ptr<TPxBitmap> TPxBitmap::CreateSized(int Width, int Height, TPxPixelFormat PixelFormat) {
  return std::make_unique<TPxBitmap>(Width, Height, PixelFormat);
}

// The result is not null even when the pixels could not be allocated: Assign then leaves the copy
// empty, so callers check IsEmpty().
std::unique_ptr<TPxBitmap> TPxBitmap::CreateCopy(TPxBitmap* Source) {
  auto b = std::make_unique<TPxBitmap>();
  b->Assign(Source);
  return b;
}

void TPxBitmap::DiscardCanvas() { fPxCanvas.reset(); }

bool TPxBitmap::Allocate(int ImageWidth, int ImageHeight, TPxPixelFormat ImagePixelFormat) {
  if (!fFullReallocate && ImageWidth == fWidth && ImageHeight == fHeight && ImagePixelFormat == fPixelFormat &&
      !IsEmpty())
    return true;
  // FreeImage would forget a borrowed system bitmap. It is kept here, and AllocateSysBitmap
  // resizes it in place.
  if (fEncapsulatedFromTBitmap)
    fAlphaChannel.reset();
  else
    FreeImage(true);
  fWidth = ImageWidth;
  fHeight = ImageHeight;
  fPixelFormat = ImagePixelFormat;
  const bool ok = AllocateImage();
  // AllocateImage may stop after setting up the palette, the row length or part of the storage, so
  // the remains are released. A borrowed bitmap stays attached, and zeroing the size and row
  // length is what marks that image as empty.
  if (!ok) {
    const bool borrowed = fEncapsulatedFromTBitmap;
    if (!borrowed) FreeImage(true);
    fWidth = fHeight = 0;
    fRowLen = 0;
  }
  // The request for a new allocation holds for one call, whether that call succeeds or not.
  fFullReallocate = false;
  return ok;
}

// Derives the row length and total size from the size and format already set, then picks the
// storage. A system bitmap stays a system bitmap; otherwise the order is memory or file by the
// threshold, then one block, then fragments, then a file as the last resort.
bool TPxBitmap::AllocateImage() {
  if (fWidth <= 0 || fHeight <= 0 || fPixelFormat == pxnull || fPixelFormat >= kPxPixelFormatCount) return false;
  DiscardCanvas();
  if (fPixelFormat == px8p) {
    fRGBPalette.reset(new (std::nothrow) TRGB[kPxPaletteEntries]);
    if (!fRGBPalette) return false;
    fRGBPaletteLen = kPxPaletteEntries;
  }
  fBitCount = PxPixelFormatBitCount[fPixelFormat];
  fChannelCount = PxPixelFormatChannelCount[fPixelFormat];
  // With 32-bit alignment, 3 pixels of 24 bits take 72 bits, padded to 96: 12 bytes. With 8-bit
  // alignment the same row takes 9.
  fRowLen = PxBitmapRowLen(fWidth, fBitCount, fBitAlignment);
  std::int64_t size;
  if (fRowLen <= 0 || !PxCheckedMul(fRowLen, fHeight, size)) return false;

  if (fLocation == pxTBitmap) return AllocateSysBitmap(size);

  // A size equal to the threshold still goes to memory. When a file is refused, memory is tried
  // even for an image above the threshold.
  fLocation = size <= fMinFileSize ? pxMemory : pxFile;
  if (fLocation == pxFile && !AllocateFile(size)) fLocation = pxMemory;
  // Fragments count as pxMemory too; GetScanLine tells them from a single block by fFragments not
  // being empty.
  if (fLocation == pxMemory && !AllocateMemory(size) && !AllocateFragments()) {
    if (!PxCoreSettings().AutoLocateOnDisk) return false;
    fLocation = pxFile;
    if (!AllocateFile(size)) return false;
  }
  // New pixels are undefined, so the image cannot claim to be all 255.
  fFull = false;
  return true;
}

bool TPxBitmap::AllocateFile(std::int64_t size) { return fmemmap->AllocateFile(size, "IMG", true); }

// One block with 128 spare bytes. Moving the start up to a multiple of 64 uses at most 63 of them,
// so the pixels still fit.
bool TPxBitmap::AllocateMemory(std::int64_t size) {
  std::int64_t total;
  if (!PxCheckedAdd(size, 128, total) || size > PxCoreSettings().MaxPixelBlock) return false;
  void* block = nullptr;
  switch (fMemoryAllocator) {
    case pxmaVCL:
      block = ::operator new(static_cast<std::size_t>(total), std::nothrow);
      break;
    case pxmaSystem:
      block = PxGlobalAllocZero(static_cast<std::size_t>(total));
      break;
    case pxmaAuto:
      block = PxAutoAlloc(total);
      break;
  }
  if (!block) return false;
  // The address as allocated is kept for freeing, since fMemory may point past it. The allocator
  // is recorded as well, because SetMemoryAllocator may change the setting while this block is
  // alive.
  fRealMemory = block;
  fRealMemoryAllocator = fMemoryAllocator;
  const auto addr = reinterpret_cast<std::uintptr_t>(block);
  // An address of 1000 becomes (1000 + 63) with the low six bits cleared, which is 1024.
  fMemory = reinterpret_cast<std::uint8_t*>((addr + 63) & ~std::uintptr_t(63));
  return true;
}

// Leaves the vector empty, which makes GetScanLine take the image as one block again.
void TPxBitmap::FreeFragments() {
  for (auto*& f : fFragments) {
    void* p = f;
    PxGlobalFreeAndNil(p);
  }
  fFragments.clear();
  fFragmentsCount = 0;
  fRowsPerFragment = 0;
}

// Tries 4 fragments, then 8, 16 and so on, until all pieces of one division can be had. Either a
// complete set is stored or none at all, so a failed attempt leaves the image without fragments.
bool TPxBitmap::AllocateFragments() {
  if (!PxCoreSettings().AutoFragmentBitmap) return false;
  FreeFragments();
  for (int n = 4;;) {
    // Rounded up so that the fragments cover every row: a height of 1002 in 4 parts gives 251 rows
    // each, and the last fragment has two rows to spare. Row / fRowsPerFragment therefore stays
    // below the count.
    const int rows = static_cast<int>(PxCeil(static_cast<double>(fHeight) / n));
    std::int64_t fragSize;  // 64-bit: a 32-bit product overflows for big images
    if (!PxCheckedMul(rows, fRowLen, fragSize)) return false;
    if (fragSize < kMinFragmentSize && n > 4) return false;
    // A fragment above the block limit is not even requested; the loop goes on to smaller ones.
    if (fragSize <= PxCoreSettings().MaxPixelBlock) {
      std::vector<std::uint8_t*> frags(static_cast<std::size_t>(n), nullptr);
      bool all = true;
      for (auto& f : frags) {
        f = static_cast<std::uint8_t*>(PxGlobalAllocZero(static_cast<std::size_t>(fragSize)));
        if (!f) {
          all = false;
          break;
        }
      }
      if (all) {
        fFragments = std::move(frags);
        fFragmentsCount = n;
        fRowsPerFragment = rows;
        return true;
      }
      for (auto* f : frags) std::free(f);
    }
    if (n > fHeight / 2) return false;  // doubling would reach the height
    n *= 2;
  }
}

// Makes the pixels a system bitmap, either an own one or the borrowed one resized. Formats without
// a case below are refused, and px16g is turned into px8g, so after success the format can differ
// from the one requested.
bool TPxBitmap::AllocateSysBitmap(std::int64_t size) {
  const std::int64_t phys = PxGetPhysicalMemory(false);
  if (phys > 0 && size > phys) return false;
  int depth;
  switch (fPixelFormat) {
    case px1g: depth = 1; break;
    case px8p:
    case px8g: depth = 8; break;
    case px16g:
      fPixelFormat = px8g;  // the system bitmap has no 16-bit grey
      depth = 8;
      break;
    case px24RGB: depth = 24; break;
    case px32RGB: depth = 32; break;
    default: return false;
  }
  // Worked out again because the format may just have changed and the system bitmap ignores
  // fBitAlignment.
  fBitCount = PxPixelFormatBitCount[fPixelFormat];
  fChannelCount = PxPixelFormatChannelCount[fPixelFormat];
  fRowLen = PxBitmapRowLen(fWidth, fBitCount, 32);  // the DIB layout pads rows to 32 bits
  if (!fEncapsulatedFromTBitmap) {
    fOwnedBitmap = std::make_unique<TPxSysBitmap>();
    fBitmap = fOwnedBitmap.get();
  }
  if (!fBitmap->SetSize(fWidth, fHeight, depth)) {
    if (!fEncapsulatedFromTBitmap) {
      fOwnedBitmap.reset();
      fBitmap = nullptr;
    }
    return false;
  }
  if (fPixelFormat == px8g) fBitmap->SetGrayPalette();
  // SetSize may give the bitmap new pixel memory, so row pointers taken earlier no longer hold.
  RebuildBitmapScanlines();
  fFull = false;
  return true;
}

// Caches the address of each row for GetScanLine. It has to run again whenever the system bitmap
// changes its height or its pixel memory.
void TPxBitmap::RebuildBitmapScanlines() {
  fBitmapScanlines.clear();
  if (!fBitmap) return;
  fBitmapScanlines.resize(static_cast<std::size_t>(fBitmap->Height()));
  for (int r = 0; r < fBitmap->Height(); ++r) fBitmapScanlines[r] = fBitmap->ScanLine(r);
}

// Releases whatever storage the image has. The pixel format and fLocation are left as they are, so
// an image that was a system bitmap is allocated as one again. With freeAlpha false the alpha
// channel survives.
void TPxBitmap::FreeImage(bool freeAlpha) {
  if (freeAlpha) fAlphaChannel.reset();
  fRGBPalette.reset();
  // The rows of a file image are thrown away with the store: nothing to write back.
  fWorkingMap = nullptr;
  fScanlinesToUnMapPtr.clear();
  fScanlinesToUnMapRow.clear();
  fmemmap->DeAllocate();
  if (fRealMemory) {
    // Goes by the allocator that gave the block, not by the present setting.
    switch (fRealMemoryAllocator) {
      case pxmaVCL: ::operator delete(fRealMemory); break;
      case pxmaSystem: PxGlobalFreeAndNil(fRealMemory); break;
      case pxmaAuto: PxAutoFree(fRealMemory); break;
    }
  }
  fRealMemory = nullptr;
  fMemory = nullptr;
  // A borrowed bitmap belongs to its owner: the pointer to it is dropped and nothing is deleted.
  if (!fEncapsulatedFromTBitmap) fOwnedBitmap.reset();
  fBitmap = nullptr;
  fBitmapScanlines.clear();
  FreeFragments();
  fWidth = fHeight = 0;
  fRowLen = 0;
  fBitCount = fChannelCount = 0;
  fFull = false;
  fEncapsulatedFromTBitmap = false;
  fRGBPaletteLen = 0;
  DiscardCanvas();
}

// Forgets the storage without freeing it. SwitchTo calls this once the target holds the same raw
// pointers; on an image that still owns its block or fragments it would leak them.
void TPxBitmap::ResetEmpty() {
  // The old buffer object was moved away, and FreeImage and the row methods use fmemmap without a
  // null check.
  fmemmap = std::make_unique<TPxFileBuffer>();
  fWorkingMap = nullptr;
  fScanlinesToUnMapPtr.clear();
  fScanlinesToUnMapRow.clear();
  fRGBPalette.reset();
  fRGBPaletteLen = 0;
  fAlphaChannel.reset();
  fMemory = nullptr;
  fRealMemory = nullptr;
  fOwnedBitmap.reset();
  fBitmap = nullptr;
  fBitmapScanlines.clear();
  fFragments.clear();
  fFragmentsCount = fRowsPerFragment = 0;
  fPxCanvas.reset();
  fWidth = fHeight = 0;
  fBitCount = fChannelCount = 0;
  fRowLen = 0;
  fPixelFormat = pxnull;
  fFull = false;
  fEncapsulatedFromTBitmap = false;
  fFullReallocate = true;
}

// Hands over the storage by moving pointers, so no pixel is copied and row addresses in memory
// stay valid. fMinFileSize, fAccess, fContrast and the channel offsets are not carried over.
// Switching to itself must do nothing, since freeing the target would destroy the image.
void TPxBitmap::SwitchTo(TPxBitmap* Target) {
  if (Target == this) return;
  Target->FreeImage(true);
  Target->fWidth = fWidth;
  Target->fHeight = fHeight;
  Target->fBitCount = fBitCount;
  Target->fChannelCount = fChannelCount;
  // A mapped working row belongs to the file buffer, which moves along with it below.
  Target->fWorkingMap = fWorkingMap;
  Target->fRowLen = fRowLen;
  Target->fPixelFormat = fPixelFormat;
  Target->fRGBPalette = std::move(fRGBPalette);
  Target->fRGBPaletteLen = fRGBPaletteLen;
  Target->fAlphaChannel = std::move(fAlphaChannel);
  Target->fIsAlpha = fIsAlpha;
  Target->fMemory = fMemory;
  Target->fRealMemory = fRealMemory;
  Target->fRealMemoryAllocator = fRealMemoryAllocator;
  Target->fOwnedBitmap = std::move(fOwnedBitmap);
  Target->fBitmap = fBitmap;
  Target->fLocation = fLocation;
  Target->fFull = fFull;
  Target->fEncapsulatedFromTBitmap = fEncapsulatedFromTBitmap;
  Target->fBitmapScanlines = std::move(fBitmapScanlines);
  Target->fFragments = std::move(fFragments);
  Target->fFragmentsCount = fFragmentsCount;
  Target->fRowsPerFragment = fRowsPerFragment;
  Target->fPxCanvas = std::move(fPxCanvas);
  Target->fDefaultDitherMethod = fDefaultDitherMethod;
  Target->fBitAlignment = fBitAlignment;
  Target->fMemoryAllocator = fMemoryAllocator;
  Target->fmemmap = std::move(fmemmap);
  Target->fScanlinesToUnMapPtr = std::move(fScanlinesToUnMapPtr);
  Target->fScanlinesToUnMapRow = std::move(fScanlinesToUnMapRow);
  // The target's next Allocate makes new storage even for the same size and format.
  Target->fFullReallocate = true;
  ResetEmpty();
}

// Takes size, format and palette from the system bitmap and points the rows at its pixels. A null
// obj leaves the image as it is, or empty when DoFreeImage is set.
void TPxBitmap::EncapsulateTBitmap(TPxSysBitmap* obj, bool DoFreeImage) {
  if (DoFreeImage) FreeImage(true);
  if (!obj) return;
  auto formatOf = [](int bits) { return bits == 1 ? px1g : (bits == 4 || bits == 8 ? px8p : px24RGB); };
  // Already attached with the same shape: nothing to do. After DoFreeImage this cannot match,
  // because FreeImage cleared fBitmap.
  if (obj == fBitmap && obj->Width() == fWidth && obj->Height() == fHeight &&
      formatOf(obj->BitCount()) == fPixelFormat)
    return;
  if (!fEncapsulatedFromTBitmap) fOwnedBitmap.reset();
  fWidth = obj->Width();
  fHeight = obj->Height();
  switch (obj->BitCount()) {
    case 1: fPixelFormat = px1g; break;
    case 8:
      fPixelFormat = px8p;
      if (!fRGBPalette) fRGBPalette.reset(new TRGB[kPxPaletteEntries]());
      fRGBPaletteLen = kPxPaletteEntries;
      for (int i = 0; i < kPxPaletteEntries; ++i)
        fRGBPalette[i] = TRGB{obj->Palette[i].b, obj->Palette[i].g, obj->Palette[i].r};
      break;
    case 24: fPixelFormat = px24RGB; break;
    case 32: fPixelFormat = px32RGB; break;
    default: break;  // other depths keep the previous format
  }
  fBitCount = PxPixelFormatBitCount[fPixelFormat];
  fChannelCount = PxPixelFormatChannelCount[fPixelFormat];
  fRowLen = PxBitmapRowLen(fWidth, fBitCount, 32);
  fLocation = pxTBitmap;
  fBitmap = obj;
  fEncapsulatedFromTBitmap = true;
  DiscardCanvas();
  RebuildBitmapScanlines();
}

// The system bitmap can be resized or changed from outside, so the getters call this to bring the
// cached size, format, row pointers and palette in line with it.
void TPxBitmap::UpdateFromTBitmap() {
  if (!fBitmap) return;
  TPxPixelFormat fmt;
  switch (fBitmap->BitCount()) {
    case 1: fmt = px1g; break;
    // Eight bits alone do not tell grey from palette: an alpha image or a grey palette makes it
    // px8g, anything else px8p.
    case 8: fmt = (fIsAlpha || fBitmap->IsGrayPalette()) ? px8g : px8p; break;
    case 32: fmt = px32RGB; break;
    default: fmt = px24RGB; break;
  }
  if (fBitmap->Width() != fWidth || fBitmap->Height() != fHeight || fmt != fPixelFormat) {
    fWidth = fBitmap->Width();
    fHeight = fBitmap->Height();
    fPixelFormat = fmt;
    fBitCount = PxPixelFormatBitCount[fmt];
    fChannelCount = PxPixelFormatChannelCount[fmt];
    fRowLen = PxBitmapRowLen(fWidth, fBitCount, 32);
    // An alpha channel of the old size no longer matches the pixels. It is replaced by a fully
    // opaque one, and its former values are lost.
    if (fAlphaChannel && (fAlphaChannel->fWidth != fWidth || fAlphaChannel->fHeight != fHeight)) {
      fAlphaChannel->Allocate(fWidth, fHeight, px8g);
      fAlphaChannel->Fill(255);
    }
    RebuildBitmapScanlines();
  }
  // The pixel memory can move while size and format stay the same; a different address for row 0
  // reveals that.
  if (!fBitmapScanlines.empty() && fBitmapScanlines[0] != fBitmap->ScanLine(0)) RebuildBitmapScanlines();
  if (fmt == px8p) {
    if (!fRGBPalette) fRGBPalette.reset(new TRGB[kPxPaletteEntries]());
    fRGBPaletteLen = kPxPaletteEntries;
    for (int i = 0; i < fBitmap->PaletteCount && i < kPxPaletteEntries; ++i)
      fRGBPalette[i] = TRGB{fBitmap->Palette[i].b, fBitmap->Palette[i].g, fBitmap->Palette[i].r};
  }
}

// Row 3 with 12-byte rows starts at byte 36. The product is made in 64 bits, as files may pass 2
// GB.
std::uint8_t* TPxBitmap::MapFileRow(int Row) {
  return fmemmap->Map(static_cast<std::int64_t>(Row) * fRowLen, fRowLen, fAccess);
}

void TPxBitmap::ReleaseWorkingRow() {
  if (!fWorkingMap) return;
  std::uint8_t* p = fWorkingMap;
  fWorkingMap = nullptr;
  fmemmap->UnMap(p);
}

// Row is not checked against the height. For a system bitmap the cached pointers are used as they
// are, so after an outside change a getter such as GetHeight must run first.
std::uint8_t* TPxBitmap::GetScanLine(int Row) {
  switch (fLocation) {
    case pxMemory:
      // A single block is stored bottom-up: with 4 rows of 12 bytes, row 0 is at offset 36 and row
      // 3 at 0.
      if (fFragments.empty()) return fMemory + static_cast<std::int64_t>(fHeight - 1 - Row) * fRowLen;
      // Fragments run top-down: with 251 rows each, row 300 is row 49 of fragment 1.
      return fFragments[Row / fRowsPerFragment] + static_cast<std::int64_t>(Row % fRowsPerFragment) * fRowLen;
    case pxFile:
      ReleaseWorkingRow();
      fWorkingMap = MapFileRow(Row);
      return fWorkingMap;
    case pxTBitmap:
      return fBitmapScanlines[Row];
  }
  return nullptr;
}

// Each call on a file image adds an entry, also for a row already held, so every GetRow needs its
// own FreeRow.
std::uint8_t* TPxBitmap::GetRow(int Row) {
  if (fLocation != pxFile) return GetScanLine(Row);
  ReleaseWorkingRow();
  std::uint8_t* p = MapFileRow(Row);
  fScanlinesToUnMapPtr.push_back(p);
  fScanlinesToUnMapRow.push_back(Row);
  return p;
}

// Releases the first entry for the row; a row that is not held is ignored. The pointer and row
// vectors run in parallel, so both lose the same index.
void TPxBitmap::FreeRow(int Row) {
  if (fLocation != pxFile) return;
  for (std::size_t i = 0; i < fScanlinesToUnMapRow.size(); ++i) {
    if (fScanlinesToUnMapRow[i] != Row) continue;
    std::uint8_t* p = fScanlinesToUnMapPtr[i];
    fScanlinesToUnMapPtr.erase(fScanlinesToUnMapPtr.begin() + static_cast<std::ptrdiff_t>(i));
    fScanlinesToUnMapRow.erase(fScanlinesToUnMapRow.begin() + static_cast<std::ptrdiff_t>(i));
    fmemmap->UnMap(p);
    return;
  }
}

// After this, pointers from GetScanLine and GetRow into a file image are invalid. Memory images
// and system bitmaps have nothing mapped and are not affected.
void TPxBitmap::UnMapAllRows() {
  ReleaseWorkingRow();
  while (!fScanlinesToUnMapPtr.empty()) {
    std::uint8_t* p = fScanlinesToUnMapPtr.back();
    fScanlinesToUnMapPtr.pop_back();
    fScanlinesToUnMapRow.pop_back();
    fmemmap->UnMap(p);
  }
  fWorkingMap = nullptr;
}

std::uint8_t* TPxBitmap::GetSegment(int Row, int Col, int) {
  std::uint8_t* row = GetScanLine(Row);
  if (fPixelFormat == px1g) return row;
  // Column 5 of a 24-bit row is 15 bytes in. One-bit pixels share bytes and have no address of
  // their own, hence the case above.
  return row + static_cast<std::int64_t>(Col) * (fBitCount / 8);
}

// For a system bitmap this and the getters below are more than reads: they may rebuild the row
// pointers and reset the alpha channel.
int TPxBitmap::GetWidth() {
  if (fLocation == pxTBitmap) UpdateFromTBitmap();
  return fWidth;
}
int TPxBitmap::GetHeight() {
  if (fLocation == pxTBitmap) UpdateFromTBitmap();
  return fHeight;
}
int TPxBitmap::GetBitCount() {
  if (fLocation == pxTBitmap) UpdateFromTBitmap();
  return fBitCount;
}
int TPxBitmap::GetChannelCount() {
  if (fLocation == pxTBitmap) UpdateFromTBitmap();
  return fChannelCount;
}
TPxPixelFormat TPxBitmap::GetPixelFormat() {
  if (fLocation == pxTBitmap) UpdateFromTBitmap();
  return fPixelFormat;
}
std::int64_t TPxBitmap::GetRowLen() {
  if (fLocation == pxTBitmap) UpdateFromTBitmap();
  return fRowLen;
}

// An index outside the palette is ignored, which also covers images without one. A system bitmap
// has its own colour table, so the change is passed on.
void TPxBitmap::SetPalette(int index, TRGB Value) {
  if (index < 0 || index >= fRGBPaletteLen) return;
  fRGBPalette[index] = Value;
  if (fLocation == pxTBitmap) UpdateVclPalette();
}

void TPxBitmap::CopyPaletteTo(TPxBaseBitmap* Dest) {
  auto* d = dynamic_cast<TPxBitmap*>(Dest);
  if (!d || d == this) return;
  // The target loses its old palette even when this image has none to give.
  d->fRGBPalette.reset();
  d->fRGBPaletteLen = 0;
  d->fPaletteUsed = 256;
  if (fRGBPaletteLen > 0 && fRGBPalette) {
    d->fRGBPalette.reset(new TRGB[static_cast<std::size_t>(fRGBPaletteLen)]);
    std::copy_n(fRGBPalette.get(), fRGBPaletteLen, d->fRGBPalette.get());
    d->fRGBPaletteLen = fRGBPaletteLen;
    d->fPaletteUsed = fPaletteUsed;
    if (d->fLocation == pxTBitmap) d->UpdateVclPalette();
  }
}

void TPxBitmap::UpdateVclPalette() {
  if (fLocation != pxTBitmap || !fBitmap || fRGBPaletteLen < 1 || !fRGBPalette) return;
  const int n = std::min(fRGBPaletteLen, kPxPaletteEntries);
  // Starts from index 0 and copies at most 256 entries, the size of the palette made here.
  for (int i = 0; i < n; ++i) fBitmap->Palette[i] = TRGBA{fRGBPalette[i].b, fRGBPalette[i].g, fRGBPalette[i].r, 0};
}

void TPxBitmap::ReadVclPalette(TPxSysBitmap* bmp, int count) {
  if (!bmp) return;
  if (!fRGBPalette) {
    fRGBPalette.reset(new TRGB[kPxPaletteEntries]());
    fRGBPaletteLen = kPxPaletteEntries;
  }
  // A count of 300 becomes 256 and -1 becomes 0, so neither table is read or written outside its
  // bounds.
  count = std::clamp(count, 0, std::min(fRGBPaletteLen, kPxPaletteEntries));
  for (int i = 0; i < count; ++i) fRGBPalette[i] = TRGB{bmp->Palette[i].b, bmp->Palette[i].g, bmp->Palette[i].r};
}

void TPxBitmap::Assign(TPxBaseBitmap* SourceBase) {
  auto* s = dynamic_cast<TPxBitmap*>(SourceBase);
  if (!s || s == this) return;
  if (s->IsEmpty()) {
    FreeImage(true);
    return;
  }
  // Keeps Allocate from reusing the present storage when size and format happen to match.
  fFullReallocate = true;
  if (!Allocate(s->GetWidth(), s->GetHeight(), s->GetPixelFormat())) return;
  const TPxDataAccess myAccess = fAccess, srcAccess = s->fAccess;
  fAccess = pxdWrite;  // rows are overwritten whole: no need to read them from a file first
  s->fAccess = pxdRead;
  // The two images may pad their rows differently: for 3 pixels of 24 bits, 12 and 9 bytes give a
  // copy of 9.
  const std::int64_t n = std::min(fRowLen, s->fRowLen);
  const auto copy_rows = [&](int first, int count, int) {
    for (int r = first; r < first + count; ++r) std::memcpy(GetScanLine(r), s->GetScanLine(r), static_cast<std::size_t>(n));
  };
  // A large copy in memory is made by every core: most of its time is spent faulting in the new
  // pages. A file-backed image maps one row at a time and is copied by this thread alone.
  const bool inMemory = fLocation == pxMemory && s->fLocation == pxMemory;
  // From 8 MiB and 64 rows on, up to 16 bands share the work: 2000 x 2000 at 24 bits is 12,000,000
  // bytes and qualifies, 1000 x 1000 does not. Bands write different rows, so they need no lock.
  if (inMemory && n * fHeight >= (std::int64_t(8) << 20) && fHeight >= 64)
    PxRunBands(fHeight, std::min(PxGetCoresCount(), 16), copy_rows);
  else
    copy_rows(0, fHeight, 0);
  // The last row of a file image is still mapped after the loop.
  UnMapAllRows();
  s->UnMapAllRows();
  fAccess = myAccess;
  s->fAccess = srcAccess;
  s->CopyPaletteTo(this);
  if (s->fAlphaChannel) {
    fAlphaChannel = CreateCopy(s->fAlphaChannel.get());
    // Assign does not copy this mark, and without it UpdateFromTBitmap could take an 8-bit alpha
    // image for a palette one.
    fAlphaChannel->fIsAlpha = true;
  } else {
    fAlphaChannel.reset();
  }
  fFull = s->fFull;
  fDefaultDitherMethod = s->fDefaultDitherMethod;
  fBlackValue = s->fBlackValue;
  fWhiteValue = s->fWhiteValue;
  std::copy_n(s->fChannelOffset, 4, fChannelOffset);
  fEnableChannelOffset = s->fEnableChannelOffset;
  fContrast = s->fContrast;
  // Allocate cleared the flag above; it is set again so that the next Allocate makes new storage.
  fFullReallocate = true;
}

// Eight pixels share a byte: pixel 10 is in byte 1 under mask 2.
bool TPxBitmap::GetPixels_px1g(int x, int y) { return (GetScanLine(y)[x >> 3] & PxBitMask[x & 7]) != 0; }

void TPxBitmap::SetPixels_px1g(int x, int y, bool Value) {
  std::uint8_t& b = GetScanLine(y)[x >> 3];
  if (Value) {
    b |= PxBitMask[x & 7];
  } else {
    b &= static_cast<std::uint8_t>(~PxBitMask[x & 7]);
    // One cleared bit is enough to end Full. Setting a bit does not turn it back on, as the other
    // pixels are not looked at.
    fFull = false;
  }
}

}  // namespace pav
