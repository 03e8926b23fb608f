#pragma once
// TPxBitmap: the one image object of the system. Rows are numbered from the top in every interface.
//
// Storage (decided at every Allocate from the pixel size and MinFileSize):
//   pxMemory  one 64-byte aligned block, rows bottom-up; or, when no block is given, row fragments
//             (top-down within and across fragments)
//   pxFile    a self-deleting temporary file, rows top-down at r * RowLen; GetScanLine maps one
//             working row (valid until the next GetScanLine/GetRow), GetRow/FreeRow hold several
//   pxTBitmap a TPxSysBitmap (DIB layout), made by SetLocation / GetCanvas / EncapsulateTBitmap
// A memory image may be worked on by several threads on different rows; a file image by one.
#include <cstdint>
#include <memory>
#include <vector>

#include "imagecore/container/file_buffer.h"
#include "imagecore/container/pixel_format.h"
#include "imagecore/container/render_ops.h"
#include "imagecore/container/sys_bitmap.h"

namespace pav {

class TPxCanvas;
class TPxMask;
class TPxDibbitmap;
// Defined with the processing routines (imagecore/proc/resample.h, rotate.h).
enum TResampleFilter : std::uint8_t;
enum TPxAntialiasMode : std::uint8_t;
enum TFlipDir : std::uint8_t;
enum TPxHAlign : std::uint8_t { pxhLeft, pxhCenter, pxhRight };
enum TPxVAlign : std::uint8_t { pxvTop, pxvCenter, pxvBottom };
// A rectangle with every edge included (Left .. Right, Top .. Bottom).
struct TPxRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TPxRect&, const TPxRect&) = default;
};

class TPxBaseBitmap {
 public:
  virtual ~TPxBaseBitmap() = default;
  virtual std::uint8_t* GetScanLine(int Row) = 0;
  virtual int GetBitCount() = 0;
  virtual int GetHeight() = 0;
  virtual int GetWidth() = 0;
  virtual TPxPixelFormat GetPixelFormat() = 0;
  virtual std::int64_t GetRowLen() = 0;
  virtual TRGB* GetPaletteBuffer() = 0;
  virtual TRGB GetPalette(int index) = 0;
  virtual void SetPalette(int index, TRGB Value) = 0;
  virtual int GetPaletteLength() = 0;
  virtual bool Allocate(int ImageWidth, int ImageHeight, TPxPixelFormat ImagePixelFormat) = 0;
  virtual void Assign(TPxBaseBitmap* Source) = 0;
  virtual void CopyPaletteTo(TPxBaseBitmap* Dest) = 0;

  std::uint8_t* Scanline(int Row) { return GetScanLine(Row); }
  TPxDataAccess GetAccess() const { return fAccess; }
  void SetAccess(TPxDataAccess a) { fAccess = a; }

 protected:
  TPxDataAccess fAccess = pxdRead | pxdWrite;
};

class TPxBitmap : public TPxBaseBitmap {
 public:
  TPxBitmap();
  // Create, then Allocate (check IsEmpty() for failure).
  TPxBitmap(int Width, int Height, TPxPixelFormat PixelFormat);
  ~TPxBitmap() override;
  TPxBitmap(const TPxBitmap&) = delete;
  TPxBitmap& operator=(const TPxBitmap&) = delete;
  static std::unique_ptr<TPxBitmap> CreateSized(int Width, int Height, TPxPixelFormat PixelFormat);
  static std::unique_ptr<TPxBitmap> CreateCopy(TPxBitmap* Source);

  // ---- storage ----
  // Storage of that size and format; pixels undefined. True at once (pixels kept) when nothing
  // changes and no reallocation is pending. False, leaving the image 0 x 0, when refused.
  bool Allocate(int ImageWidth, int ImageHeight, TPxPixelFormat ImagePixelFormat) override;
  void FreeImage(bool freeAlpha = true);
  bool IsEmpty() const { return fWidth == 0 || fHeight == 0 || fRowLen == 0 || fBitCount == 0; }
  // Moves the whole image into Target and leaves this one empty.
  void SwitchTo(TPxBitmap* Target);
  // Uses a system bitmap's pixels without copying; the bitmap stays its owner's.
  void EncapsulateTBitmap(TPxSysBitmap* obj, bool DoFreeImage);
  // Copies size, format, pixels, palette and alpha channel; an empty source empties this image.
  void Assign(TPxBaseBitmap* Source) override;

  // ---- rows ----
  std::uint8_t* GetScanLine(int Row) override;
  // Like GetScanLine, but a file row stays valid until FreeRow(Row).
  std::uint8_t* GetRow(int Row);
  void FreeRow(int Row);
  // Writes back and releases every mapped file row.
  void UnMapAllRows();
  // Pixel Col of row Row (for px1g the row itself).
  std::uint8_t* GetSegment(int Row, int Col, int Width);

  int GetWidth() override;
  int GetHeight() override;
  int GetBitCount() override;
  int GetChannelCount();
  TPxPixelFormat GetPixelFormat() override;
  std::int64_t GetRowLen() override;

  // ---- palette (px8p: 256 entries) ----
  TRGB* GetPaletteBuffer() override { return fRGBPalette.get(); }
  int GetPaletteLength() override { return fRGBPaletteLen; }
  TRGB GetPalette(int index) override { return fRGBPalette[index]; }
  void SetPalette(int index, TRGB Value) override;
  void CopyPaletteTo(TPxBaseBitmap* Dest) override;
  int GetPaletteUsed() const { return fPaletteUsed; }
  void SetPaletteUsed(int v) { fPaletteUsed = v; }

  // ---- typed pixels (x column, y row from the top; no bounds or format check) ----
  bool GetPixels_px1g(int x, int y);
  void SetPixels_px1g(int x, int y, bool Value);
  std::uint8_t GetPixels_px8(int x, int y) { return GetScanLine(y)[x]; }
  void SetPixels_px8(int x, int y, std::uint8_t v);
  std::uint16_t GetPixels_px16g(int x, int y) { return reinterpret_cast<std::uint16_t*>(GetScanLine(y))[x]; }
  void SetPixels_px16g(int x, int y, std::uint16_t v);
  float GetPixels_px32f(int x, int y) { return reinterpret_cast<float*>(GetScanLine(y))[x]; }
  void SetPixels_px32f(int x, int y, float v);
  TCMYK GetPixels_pxCMYK(int x, int y) { return reinterpret_cast<TCMYK*>(GetScanLine(y))[x]; }
  void SetPixels_pxCMYK(int x, int y, TCMYK v) { reinterpret_cast<TCMYK*>(GetScanLine(y))[x] = v; }
  TCIELab GetPixels_pxCIELab(int x, int y) { return reinterpret_cast<TCIELab*>(GetScanLine(y))[x]; }
  void SetPixels_pxCIELab(int x, int y, TCIELab v) { reinterpret_cast<TCIELab*>(GetScanLine(y))[x] = v; }
  TRGB GetPixels_px24RGB(int x, int y) { return reinterpret_cast<TRGB*>(GetScanLine(y))[x]; }
  void SetPixels_px24RGB(int x, int y, TRGB v);
  TRGB48 GetPixels_px48RGB(int x, int y) { return reinterpret_cast<TRGB48*>(GetScanLine(y))[x]; }
  void SetPixels_px48RGB(int x, int y, TRGB48 v);
  TRGBA GetPixels_px32RGB(int x, int y) { return reinterpret_cast<TRGBA*>(GetScanLine(y))[x]; }
  void SetPixels_px32RGB(int x, int y, TRGBA v) { reinterpret_cast<TRGBA*>(GetScanLine(y))[x] = v; }
  TRGB* GetPPixels_px24RGB(int x, int y) { return reinterpret_cast<TRGB*>(GetScanLine(y)) + x; }
  TRGB48* GetPPixels_px48RGB(int x, int y) { return reinterpret_cast<TRGB48*>(GetScanLine(y)) + x; }
  // The pixel of any format as a colour.
  TRGB GetPixels(int x, int y);

  // ---- alpha channel: a separate px8g image of the same size ----
  bool GetHasAlphaChannel() const { return fAlphaChannel != nullptr; }
  // Created on first use, filled with 255 (Full).
  TPxBitmap* GetAlphaChannel();
  // Adopts Value as the alpha channel (it must have this image's size and be px8g).
  void SetAlphaChannel(std::unique_ptr<TPxBitmap> Value);
  // Frees the alpha channel; with Merge, px24RGB pixels are blended onto BackgroundColor first.
  void RemoveAlphaChannel(bool Merge = false, TColor BackgroundColor = clWhite);
  std::uint8_t GetAlpha(int x, int y);
  void SetAlpha(int x, int y, std::uint8_t Value);
  // Recomputes Full: every pixel byte 255 (for px8g / px8p alpha images).
  void SyncFull();
  bool GetFull() const { return fFull; }
  void SetFull(bool v) { fFull = v; }
  bool GetIsAlpha() const { return fIsAlpha; }

  // ---- fills ----
  // Every pixel: px1g all bits when trunc(Value) != 0; 8/16-bit the low bits of trunc(Value);
  // px32f Value itself; colour formats the TColor trunc(Value). Sets Full exactly.
  void Fill(double Value);
  // The rectangle with both corners included, clipped to the image.
  void FillRect(int x1, int y1, int x2, int y2, double Value);

  // ---- location and canvas ----
  TPxLocation GetLocation() const { return fLocation; }
  // Moves the pixels to another kind of storage (the allocation may decide otherwise).
  void SetLocation(TPxLocation Value);
  TPxSysBitmap* GetVclBitmap();
  // A Cairo drawing canvas over the pixels (moves the image to pxTBitmap). Owned by the image.
  TPxCanvas* GetCanvas();
  bool GetEncapsulatedFromTBitmap() const { return fEncapsulatedFromTBitmap; }
  void UpdateVclPalette();
  void ReadVclPalette(TPxSysBitmap* bmp, int count);

  // ---- settings ----
  std::int64_t GetMinFileSize() const { return fMinFileSize; }
  void SetMinFileSize(std::int64_t v) { fMinFileSize = v; }
  int GetBitAlignment() const { return fBitAlignment; }
  // Row alignment in bits (32 default, 8 = no fill bytes): canvas_size.cpp.
  void SetBitAlignment(int v);
  TPxMemoryAllocator GetMemoryAllocator() const { return fMemoryAllocator; }
  void SetMemoryAllocator(TPxMemoryAllocator v) { fMemoryAllocator = v; }
  bool GetFullReallocate() const { return fFullReallocate; }
  void SetFullReallocate(bool v) { fFullReallocate = v; }
  bool IsFragmented() const { return !fFragments.empty(); }
  int GetRowsPerFragment() const { return fRowsPerFragment; }
  int GetFragmentsCount() const { return fFragmentsCount; }

  TPxDitherMethod fDefaultDitherMethod = pxThreshold;
  double fBlackValue = 0, fWhiteValue = 0;
  std::int32_t fChannelOffset[4] = {0, 0, 0, 0};
  bool fEnableChannelOffset = false;
  double fContrast = 0;
  TPxBitmapOrigin fOrigin = pxboBOTTOMLEFT;

  // ==== format conversion, copies, canvas size, image tests, scaled drawing ====
  // (convert.cpp, copy.cpp, canvas_size.cpp, image_tests.cpp, scaled_draw.cpp)

  // Fills this image, already allocated in the wanted format at Source's size, from Source.
  // Nothing when the sizes differ or this image is pxTBitmap; no pixel when the formats are
  // equal or Source is pxnull. Source is never changed, also where the rule passes through
  // 24-bit colour. Source's alpha channel is copied; a target alpha stays when Source has none.
  void CopyAndConvertFormat(TPxBitmap* Source);
  // Converts in place (nothing when the format is already Value; an empty image records it).
  void SetPixelFormat(TPxPixelFormat Value);
  void ChangePixelFormat(TPxPixelFormat Value);

  // Pixels and palette of Source, keeping this image's settings; this image's alpha channel
  // stays when it still fits the new size and is removed otherwise.
  void AssignImage(TPxBitmap* Source);
  // A clipped rectangle into Dest of the same format (or px1g into px24RGB); no alpha.
  void CopyRectTo(TPxBitmap* Dest, int SrcX, int SrcY, int DstX, int DstY, int RectWidth, int RectHeight);
  // Dest alpha := max(Dest alpha, this alpha) over the clipped rectangle (channels made on demand).
  void MergeAlphaRectTo(TPxBitmap* Dest, int SrcX, int SrcY, int DstX, int DstY, int RectWidth, int RectHeight);
  // A px8g alpha image of that size, filled with 255 (pxTBitmap is taken as pxMemory).
  static std::unique_ptr<TPxBitmap> CreateAsAlphaChannel(int ImageWidth, int ImageHeight, TPxLocation ImageLocation);
  void CopyFromTBitmap(TPxSysBitmap* Source);
  void CopyFromTDibBitmap(TPxDibbitmap* Source);
  // A null mask fills the image with 255.
  void CopyFromTPxMask(TPxMask* Source);
  void CopyToTPxMask(TPxMask* Dest);

  // Width / height changes keep the top-left pixels; new columns and rows are zero.
  void SetWidth(int Value);
  void SetHeight(int Value);
  // Canvas change: old content placed by the alignments, new area BackgroundValue (alpha AlphaValue).
  void Resize(int NewWidth, int NewHeight, double BackgroundValue, int AlphaValue, TPxHAlign HorizAlign,
              TPxVAlign VertAlign);
  // Moves the rectangle (corners included) to (DstX, DstY); FillSource fills where it was first.
  void MoveRegion(int x1, int y1, int x2, int y2, int DstX, int DstY, double BackgroundValue, bool FillSource);

  bool IsAllBlack();
  bool IsGrayScale();
  void AutoCalcBWValues();

  // Draws the source rectangle of this image scaled into the destination rectangle of ABitmap
  // (px24RGB). Tables passed as null are built; with FreeTables false they are handed back in
  // the three vectors for later calls of the same geometry. Filter is a resampling filter number
  // (0 = nearest-neighbour lookup).
  void RenderToTPxBitmap(TPxBitmap* ABitmap, std::vector<std::uint8_t*>* ABitmapScanline,
                         std::vector<std::int32_t>* XLUT, std::vector<std::int32_t>* YLUT, const TPxRect* UpdRect,
                         int xDst, int yDst, int dxDst, int dyDst, int xSrc, int ySrc, int dxSrc, int dySrc,
                         bool EnableAlpha, bool SolidBackground, int Transparency, int Filter, bool FreeTables,
                         TPxRenderOperation RenderOperation, double Opacity);
  // ==== end of conversion block ====

  // ==== resampling, rotation and mirroring (bitmap_transform.cpp) ====
  // Shortcuts into the processing routines; the alpha channel follows the pixels.
  // Nothing when the image is empty or the request is the current size. The size is resolved as
  // PxCalcResampleSize does (0 keeps a side, -1 follows the other side's aspect).
  void Resample(int NewWidth, int NewHeight, TResampleFilter FilterType, bool bMaintainAspectRatio);
  // Any angle in degrees, positive counter-clockwise, into the enlarged bounding box (PxRotateEx).
  void RotateEx(double Angle, bool AntiAlias, TPxAntialiasMode AntialiasMode, TColor BackgroundColor,
                const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);
  // RotateEx without antialiasing.
  void Rotate(double Angle, TColor BackgroundColor = clBlack);
  void Flip(TFlipDir Dir);
  // ==== end of transform block ====

 private:
  friend class TPxCanvas;
  bool AllocateImage();
  bool AllocateMemory(std::int64_t size);
  bool AllocateFragments();
  bool AllocateFile(std::int64_t size);
  bool AllocateSysBitmap(std::int64_t size);
  void FreeFragments();
  void ReleaseWorkingRow();
  void RebuildBitmapScanlines();
  void UpdateFromTBitmap();
  void DiscardCanvas();
  void ResetEmpty();
  std::uint8_t* MapFileRow(int Row);

  std::unique_ptr<TPxFileBuffer> fmemmap;
  std::uint8_t* fWorkingMap = nullptr;
  std::unique_ptr<TRGB[]> fRGBPalette;
  int fRGBPaletteLen = 0;
  std::unique_ptr<TPxBitmap> fAlphaChannel;
  std::uint8_t* fMemory = nullptr;
  void* fRealMemory = nullptr;
  TPxMemoryAllocator fRealMemoryAllocator = pxmaAuto;  // the allocator that gave fRealMemory
  std::unique_ptr<TPxSysBitmap> fOwnedBitmap;
  TPxSysBitmap* fBitmap = nullptr;
  std::vector<std::uint8_t*> fBitmapScanlines;
  std::vector<std::uint8_t*> fScanlinesToUnMapPtr;
  std::vector<int> fScanlinesToUnMapRow;
  int fWidth = 0, fHeight = 0;
  int fBitCount = 0, fChannelCount = 0;
  std::int64_t fRowLen = 0;
  TPxPixelFormat fPixelFormat = pxnull;
  bool fIsAlpha = false;
  TPxLocation fLocation = pxFile;
  bool fFull = false;
  bool fEncapsulatedFromTBitmap = false;
  std::int64_t fMinFileSize = 0;
  int fPaletteUsed = 256;
  int fBitAlignment = 32;
  TPxMemoryAllocator fMemoryAllocator = pxmaAuto;
  bool fFullReallocate = true;
  std::unique_ptr<TPxCanvas> fPxCanvas;
  int fFragmentsCount = 0, fRowsPerFragment = 0;
  std::vector<std::uint8_t*> fFragments;
};

// The temporary-file threshold new images take: DefMinFileSize, else physical memory / 1.1.
std::int64_t PxDefaultMinFileSize();

}  // namespace pav
