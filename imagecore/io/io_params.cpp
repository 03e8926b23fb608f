/*
 * Fills, resets and copies the per-image parameter record, and keeps its coupled values in step.
 * The field tables of the header drive the bulk of it: the use word in each row is pasted onto a
 * macro name and so selects what reset and copy do with that field. Construction runs
 * SetDefaultParams, which finishes with ResetEXIF. Assign goes through the tables, then the owned
 * members, then EXIFCopyFields, and last puts back the values which that call changes through
 * setters.
 */
#include "imagecore/io/io_params.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "imagecore/container/numbers.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/registry.h"

namespace pav {

namespace {
// One row per tracked field. The array and the TPxEXIFTracked enumerators expand from the same
// table, so an enumerator is also the row index.
struct Tracked {
  std::uint16_t tag;
  double absent;
};
#define PAV_IO_PARAMS_TRACKED_ROW(name, type, tag, absent, key, fallback) {tag, absent},
constexpr Tracked kTracked[TPxIOParams::kEXIFTrackedCount] = {PAV_IO_PARAMS_EXIF_TRACKED(PAV_IO_PARAMS_TRACKED_ROW)};
#undef PAV_IO_PARAMS_TRACKED_ROW

// What SetDefaultParams / ResetEXIF and Assign / EXIFCopyFields do with a field of the tables.
#define PAV_RESET_RESET(name, init) name = init;
// The empty expansion leaves the field as it is; SetDefaultParams handles some of these by hand.
#define PAV_RESET_COPY(name, init)
#define PAV_RESET_OWN(name, init)
// A row marked RESET becomes PAV_RESET_RESET, so BitsPerSample turns into BitsPerSample = 8; a
// COPY or OWN row turns into nothing.
#define PAV_RESET(type, name, init, use, kind, key, fallback) PAV_RESET_##use(name, init)
#define PAV_RESET_ARRAY(type, name, count, absent, kind, key) std::fill(std::begin(name), std::end(name), type(absent));
#define PAV_COPY_RESET(name) D.name = S.name;
#define PAV_COPY_COPY(name) D.name = S.name;
// OWN rows are skipped by Assign too, so the destination keeps its own counters.
#define PAV_COPY_OWN(name)
#define PAV_COPY(type, name, init, use, kind, key, fallback) PAV_COPY_##use(name)
#define PAV_COPY_ARRAY(type, name, count, absent, kind, key) std::copy(std::begin(S.name), std::end(S.name), D.name);

// Today at midnight as days since 1899-12-30.
double today() {
  using namespace std::chrono;
  // The clock counts from 1970-01-01 UTC, which lies 25569 days after 1899-12-30; flooring drops
  // the time of day. 1970-01-02 gives 1 + 25569 = 25570.
  const auto days = floor<std::chrono::days>(system_clock::now()).time_since_epoch().count();
  return static_cast<double>(days) + 25569.0;
}
}  // namespace

std::uint16_t TPxIOParams::EXIFTrackedTag(TPxEXIFTracked f) { return kTracked[f].tag; }
double TPxIOParams::EXIFTrackedAbsent(TPxEXIFTracked f) { return kTracked[f].absent; }

TPxIOParams::TPxIOParams(TImageIO* PxIO) : fImageIO(PxIO) { SetDefaultParams(); }
TPxIOParams::~TPxIOParams() = default;

void TPxIOParams::SetEXIFTracked(TPxEXIFTracked f, double v) {
  fTracked[f] = v;
  const auto tag = kTracked[f].tag;
  auto it = std::find(EXIF_Tags.begin(), EXIF_Tags.end(), tag);
  // Writing 2.8 to FNumber adds 0x829D unless it is already listed; writing its absent value -1
  // takes the tag out again.
  if (v != kTracked[f].absent) {
    if (it == EXIF_Tags.end()) EXIF_Tags.push_back(tag);
  } else if (it != EXIF_Tags.end()) {
    EXIF_Tags.erase(it);
  }
}

void TPxIOParams::SetDpiX(int v) {
  fDpiX = v;
  // The EXIF twin follows the DPI, so both report the same number after this call.
  fEXIF_XResolution = v;
}
void TPxIOParams::SetDpiY(int v) {
  fDpiY = v;
  fEXIF_YResolution = v;
}
// A value no int can hold (a damaged EXIF rational) leaves the resolution as it was.
void TPxIOParams::SetEXIF_XResolution(double v) {
  // SetDpiX overwrites the EXIF value with the whole number, so the exact one must be stored
  // afterwards: 72.5 gives DPI 72 and EXIF 72.5. A NaN fails the comparison and leaves the DPI
  // alone.
  if (std::fabs(v) <= kPxMaxDpi) SetDpiX(static_cast<int>(std::trunc(v)));
  fEXIF_XResolution = v;
}
void TPxIOParams::SetEXIF_YResolution(double v) {
  if (std::fabs(v) <= kPxMaxDpi) SetDpiY(static_cast<int>(std::trunc(v)));
  fEXIF_YResolution = v;
}

void TPxIOParams::SetImageIndex(int v) {
  fImageIndex = fTIFF_ImageIndex = fGIF_ImageIndex = fDCX_ImageIndex = fICO_ImageIndex = fCUR_ImageIndex = v;
}
void TPxIOParams::SetImageCount(int v) {
  fImageCount = fTIFF_ImageCount = fGIF_ImageCount = fAVI_FrameCount = fMEDIAFILE_FrameCount = v;
}

void TPxIOParams::FreeColorMap() { ColorMap.clear(); }

void TPxIOParams::SetColorMap(const TRGB* Entries, int Count) {
  // A negative Count becomes 0 and empties the palette; anything above 256 is cut to 256 entries.
  Count = std::clamp(Count, 0, 256);
  ColorMap.assign(Entries, Entries + Count);
}

void TPxIOParams::ResetEXIFFields() {
  PAV_IO_PARAMS_EXIF_FIELDS(PAV_RESET)
  PAV_IO_PARAMS_EXIF_ARRAYS(PAV_RESET_ARRAY)
  EXIF_Tags.clear();
  EXIF_Bitmap.reset();
  EXIF_MakerNote.Clear();
  // Written directly, not through SetEXIF_Orientation, so the TIFF orientation survives; the
  // resolutions below likewise leave the DPI untouched.
  fEXIF_Orientation = 0;
  fEXIF_XResolution = fEXIF_YResolution = 0;
  // The tag list was emptied above, so the values can be stored without SetEXIFTracked.
  for (int i = 0; i < kEXIFTrackedCount; ++i) fTracked[i] = kTracked[i].absent;
}

void TPxIOParams::ResetEXIF() { ResetEXIFFields(); }

// Clears what describes a file, while writer options such as compression and quality, and the DPI,
// keep their values.
void TPxIOParams::ResetInfo() {
  ResetEXIF();
  GIF_Comments.clear();
  PNG_TextKeys.clear();
  PNG_TextValues.clear();
  PXM_Comments.clear();
  DICOM_Tags.Clear();
  TIFF_DocumentName.clear(), TIFF_ImageDescription.clear(), TIFF_PageName.clear();
  TGA_Descriptor.clear(), TGA_Author.clear(), TGA_ImageName.clear();
  XMP_Info.clear();
  fImagingAnnot.reset();
  Incomplete = false;
}

void TPxIOParams::SetDefaultParams() {
  PAV_IO_PARAMS_FIELDS(PAV_RESET)
  // The fields set by hand: from the bound image, the process settings and the day.
  if (fImageIO) {
    if (auto* b = fImageIO->PxBitmap()) Width = b->GetWidth(), Height = b->GetHeight();
    const auto& s = GlobalSettingsInstance();
    // These also set the EXIF resolutions, which ResetEXIF at the end returns to 0 while the DPI
    // stays.
    SetDpiX(s.DefaultDPIX);
    SetDpiY(s.DefaultDPIY);
  }
  const auto& gs = GlobalSettingsInstance();
  GIF_LZWDecompFunc = gs.DefGIF_LZWDECOMPFUNC;
  GIF_LZWCompFunc = gs.DefGIF_LZWCOMPFUNC;
  TIFF_LZWDecompFunc = gs.DefTIFF_LZWDECOMPFUNC;
  TIFF_LZWCompFunc = gs.DefTIFF_LZWCOMPFUNC;
  TGA_Date = today();
  // All 16 slots are cleared first, leaving a single 64 x 64 entry at 8 bits.
  for (auto& s : ICO_Sizes) s = {};
  for (auto& b : ICO_BitCount) b = 0;
  ICO_Sizes[0] = {64, 64};
  ICO_BitCount[0] = 8;
  // The coupled groups.
  SetGetThumbnail(false);
  SetEnableAdjustOrientation(false);
  SetImageCount(0);
  SetImageIndex(0);
  // Sets both orientations to 1; ResetEXIF then takes the EXIF one to 0, meaning absent.
  SetTIFF_Orientation(1);
  ResetEXIF();
}

void TPxIOParams::EXIFCopyFields(const TPxIOParams& S, TPxIOParams& D, bool CopyThumbnail) {
  // Without this test a self-copy would destroy the thumbnail before copying it.
  if (&S == &D) return;
  D.EXIF_Tags = S.EXIF_Tags;
  if (CopyThumbnail) {
    D.EXIF_Bitmap.reset();
    if (S.EXIF_Bitmap) D.EXIF_Bitmap = TPxBitmap::CreateCopy(S.EXIF_Bitmap.get());
  }
  PAV_IO_PARAMS_EXIF_FIELDS(PAV_COPY)
  PAV_IO_PARAMS_EXIF_ARRAYS(PAV_COPY_ARRAY)
  D.SetEXIF_Orientation(S.fEXIF_Orientation);
  // The setters also change D's DPI when the value is in range; Assign restores the source's DPI
  // afterwards.
  D.SetEXIF_XResolution(S.fEXIF_XResolution);
  D.SetEXIF_YResolution(S.fEXIF_YResolution);
  for (int i = 0; i < kEXIFTrackedCount; ++i) D.fTracked[i] = S.fTracked[i];  // EXIF_Tags copied above
  D.EXIF_MakerNote.Assign(S.EXIF_MakerNote);
}

void TPxIOParams::Assign(const TPxIOParams& S) {
  if (&S == this) return;
  // Every field takes its source's own value: the resolution is not re-derived from the EXIF
  // copy (an empty EXIF field would give 0) and each page index and count keeps its own value.
  const auto binding = fImageIO;
  // Copied before the first write, so running out of memory here leaves this record unchanged.
  auto thumb = S.EXIF_Bitmap ? TPxBitmap::CreateCopy(S.EXIF_Bitmap.get()) : nullptr;
  std::vector<std::uint16_t> tags = S.EXIF_Tags;

  auto& D = *this;
  PAV_IO_PARAMS_FIELDS(PAV_COPY)
  // The owned and coupled members.
  D.JPEG_MarkerList.Assign(&S.JPEG_MarkerList);
  D.IPTC_Info.Assign(&S.IPTC_Info);
  D.InputICCProfile->Assign(S.InputICCProfile.get());
  if (S.DefaultICCProfile) {
    if (!D.DefaultICCProfile) D.DefaultICCProfile = std::make_unique<TPxICC>();
    D.DefaultICCProfile->Assign(S.DefaultICCProfile.get());
  } else {
    D.DefaultICCProfile.reset();
  }
  // An empty source profile is replaced by sRGB rather than copied.
  if (S.OutputICCProfile->RawLength() > 0) D.OutputICCProfile->Assign(S.OutputICCProfile.get());
  else D.OutputICCProfile->Assign_sRGBProfile();
  for (int i = 0; i < 16; ++i) D.ICO_Sizes[i] = S.ICO_Sizes[i], D.ICO_BitCount[i] = S.ICO_BitCount[i];
#define C(F) D.F = S.F;
  C(fImageIndex) C(fTIFF_ImageIndex) C(fGIF_ImageIndex) C(fDCX_ImageIndex) C(fICO_ImageIndex) C(fCUR_ImageIndex)
  C(fImageCount) C(fTIFF_ImageCount) C(fGIF_ImageCount) C(fAVI_FrameCount) C(fMEDIAFILE_FrameCount)
  C(fGetThumbnail) C(fJPEG_GetExifThumbnail) C(fRAW_GetExifThumbnail) C(fEnableAdjustOrientation)
#undef C
  EXIFCopyFields(S, D, false);
  D.EXIF_Bitmap = std::move(thumb);
  D.EXIF_Tags = std::move(tags);
  D.fTIFF_Orientation = S.fTIFF_Orientation;
  D.fEXIF_Orientation = S.fEXIF_Orientation;
  // With a source at DPI 300 and EXIF resolution 0, EXIFCopyFields has just set the DPI to 0; this
  // puts 300 back.
  D.fDpiX = S.fDpiX;
  D.fDpiY = S.fDpiY;
  D.fEXIF_XResolution = S.fEXIF_XResolution;
  D.fEXIF_YResolution = S.fEXIF_YResolution;
  if (S.fImagingAnnot) D.ImagingAnnot().Assign(*S.fImagingAnnot);
  else D.fImagingAnnot.reset();
  D.fImageIO = binding;
}

std::string TPxIOParams::FileTypeStr() const {
  std::string out;
  if (const auto* row = RegistryFindFormat(FileType)) {
    std::string ext = RegistryExtension(FileType, 0);
    // The unsigned cast matters because toupper is undefined for negative char values.
    for (auto& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out = row->FullName + " (" + ext + ")";
  }
  switch (FileType) {
    case iofTIFF: {
      static const char* k[] = {" Uncompressed", " Huffman", " Group 3 Fax", " Group 3 Fax 2D", " Group 4 Fax", " LZW",
                                " Jpeg v.5",     " Jpeg",    " PackBits RLE", " ZIP",        " Deflate"};
      // The names follow the enumerators' order; ioTIFF_UNKNOWN is 11 and adds nothing.
      if (TIFF_Compression < 11) out += k[TIFF_Compression];
      break;
    }
    case iofGIF:
      if (GIF_Interlaced) out += " Interlaced";
      break;
    case iofPNG:
      if (PNG_Interlaced) out += " Interlaced";
      break;
    case iofJPEG: {
      static const char* k[] = {"", " Gray level", " YCbCr", " CMYK", " YCbCrK"};
      if (JPEG_ColorSpace < 5) out += k[JPEG_ColorSpace];
      break;
    }
    case iofPCX:
      if (PCX_Compression == ioPCX_UNCOMPRESSED) out += " Uncompressed";
      break;
    case iofBMP: {
      static const char* k[] = {" ver.1", " ver.3", " OS/2 v.1", " OS/2 v.2"};
      // The default ioBMP_BM3 is 1 and so picks " ver.3".
      if (BMP_Version < 4) out += k[BMP_Version];
      break;
    }
    case iofTGA:
      out += TGA_Compressed ? " Compressed" : " Uncompressed";
      break;
    case iofJP2:
    case iofJ2K: {
      static const char* k[] = {" Gray level", " RGB", " YCbCr"};
      if (J2000_ColorSpace < 3) out += k[J2000_ColorSpace];
      break;
    }
    case iofRAW:
      out += " (" + RAW_Camera + ")";
      break;
    default:
      break;
  }
  return out;
}

}  // namespace pav
