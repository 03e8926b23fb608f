/*
 * Defines one image's settings and metadata as a single record, shaped by four macro tables: plain
 * fields, EXIF fields, EXIF arrays and tracked EXIF values. Each table is expanded here into
 * members and again in the source file into reset and copy code, so a new row gives a field its
 * declaration, default and copying together. Tracked values live in one array of doubles indexed
 * by enumerators from the same table. Coupled groups are written through setters that update their
 * twins, while Assign copies every twin as it stands.
 */
#pragma once
// TPxIOParams: the per-image parameter record. Readers fill it, writers take their options from
// it. Each TImageIO owns one (bound to it); codecs and the engine may make free-standing ones.
//
// Plain fields are public. Coupled properties (writing one writes others) are private fields
// behind Get/Set pairs: the DPI pair, the image-index and image-count groups, the thumbnail
// switches, the orientation pair, the EXIF resolutions and the 24 tracked EXIF fields that keep
// EXIF_Tags in step.
//
// Metadata containers of their own units (JPEG markers, IPTC, DICOM tags, maker notes, ICC
// profiles, imaging annotations) join this record when those units land.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/io/lzw_coders.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"
#include "imagecore/io/format_ids.h"
#include "imagecore/io/dicom_tags.h"
#include "imagecore/io/icc.h"
#include "imagecore/io/jpeg_markers.h"
#include "imagecore/io/annotations.h"
#include "imagecore/io/maker_notes.h"

namespace pav {

// A forward declaration is enough because the record only keeps a pointer; the source file
// includes the hub's header, where the bitmap is asked for.
class TImageIO;

// The values run from 0 without gaps because FileTypeStr uses them as an index into its table of
// eleven names: ioTIFF_ZIP is 9 and gives " ZIP", while ioTIFF_UNKNOWN is 11 and falls outside. A
// new method therefore needs a name at the same position. The numbers are not the codes of the
// TIFF Compression tag: PackBits is 8 here but 32773 in a file.
enum TPxIOTIFFCompression : std::uint8_t {
  ioTIFF_UNCOMPRESSED, ioTIFF_CCITT1D, ioTIFF_G3FAX1D, ioTIFF_G3FAX2D, ioTIFF_G4FAX, ioTIFF_LZW,
  ioTIFF_OLDJPEG, ioTIFF_JPEG, ioTIFF_PACKBITS, ioTIFF_ZIP, ioTIFF_DEFLATE, ioTIFF_UNKNOWN
};
// Up to ioTIFF_YCBCR the values agree with those of the TIFF PhotometricInterpretation tag. They
// part at ioTIFF_CIELAB, which is 7 here and 8 in a file, so a plain cast does not work for that
// one.
enum TPxIOTIFFPhotometInterpret : std::uint8_t {
  ioTIFF_WHITEISZERO, ioTIFF_BLACKISZERO, ioTIFF_RGB, ioTIFF_RGBPALETTE, ioTIFF_TRANSPMASK, ioTIFF_CMYK,
  ioTIFF_YCBCR, ioTIFF_CIELAB
};
// Serves both JPEG_ColorSpace and TIFF_JPEGColorSpace. FileTypeStr indexes its names by these
// values; ioJPEG_RGB is 0 and maps to an empty suffix, so an RGB JPEG is reported without a colour
// space.
enum TPxIOJPEGColorspace : std::uint8_t { ioJPEG_RGB, ioJPEG_GRAYLEV, ioJPEG_YCbCr, ioJPEG_CMYK, ioJPEG_YCbCrK };
// The order is that of libjpeg's own DCT methods: slow accurate integer, fast integer, floating
// point.
enum TPxIOJPEGDctMethod : std::uint8_t { ioJPEG_ISLOW, ioJPEG_IFAST, ioJPEG_FLOAT };
// ioJPEG_HIGH is 1, which is both the default of JPEG_CromaSubsampling and the fallback in its
// table row. The first enumerator, 0, is ioJPEG_MEDIUM, so inserting a value ahead of these would
// shift what the fallback means.
enum TPxIOJPEGCromaSubsampling : std::uint8_t { ioJPEG_MEDIUM, ioJPEG_HIGH, ioJPEG_NONE };
// ioJPEG_AUTOCALC and ioJPEG_ATLEAST decode at a reduced scale that keeps the size asked for in
// Width x Height (the axes as stored): the first the smallest of 1/8, 1/4, 1/2 and 1, the second
// the smallest N/8.
enum TPxIOJPEGScale : std::uint8_t { ioJPEG_AUTOCALC, ioJPEG_FULLSIZE, ioJPEG_HALF, ioJPEG_QUARTER, ioJPEG_EIGHTH, ioJPEG_ATLEAST };
// RGB is 1 here but 0 in TPxIOJPEGColorspace, so a value cannot be carried from one enumeration to
// the other by its number. FileTypeStr again uses the order as its index.
enum TPxIOJ2000ColorSpace : std::uint8_t { ioJ2000_GRAYLEV, ioJ2000_RGB, ioJ2000_YCbCr };
enum TPxIOJ2000ScalableBy : std::uint8_t { ioJ2000_Rate, ioJ2000_Resolution };
// Little-endian is 1, matching the fallback of TIFF_BYTEORDER, so a text that is no number leads
// to the same byte order as the default.
enum TPxIOByteOrder : std::uint8_t { ioBigEndian, ioLittleEndian };
// The values 0 to 3 are the disposal methods of a GIF89a graphic control extension, in the same
// order. SetDefaultParams chooses ioGIF_DrawBackground, which is 2.
enum TPxGIFAction : std::uint8_t { ioGIF_None, ioGIF_DontRemove, ioGIF_DrawBackground, ioGIF_RestorePrev };
// RLE is the default, and FileTypeStr stays silent about it; only ioPCX_UNCOMPRESSED adds a
// suffix.
enum TPxIOPCXCompression : std::uint8_t { ioPCX_UNCOMPRESSED, ioPCX_RLE };
// Another index into a name table of FileTypeStr: 0 reads " ver.1", 1 " ver.3", 2 " OS/2 v.1" and
// 3 " OS/2 v.2". Reordering these would silently change the reported version.
enum TPxIOBMPVersion : std::uint8_t { ioBMP_BM, ioBMP_BM3, ioBMP_BMOS2V1, ioBMP_BMOS2V2 };
enum TPxIOBMPCompression : std::uint8_t { ioBMP_UNCOMPRESSED, ioBMP_RLE };
// Not the filter-type bytes of the PNG format: there Up is 2, Average 3 and Paeth 4, while here
// Paeth is 2, Up 3 and Average 4. Code that moves between the two has to map by name.
// ioPNG_FILTER_ALL has no filter-type byte of its own.
enum TPxIOPNGFilter : std::uint8_t {
  ioPNG_FILTER_NONE, ioPNG_FILTER_SUB, ioPNG_FILTER_PAETH, ioPNG_FILTER_UP, ioPNG_FILTER_AVG, ioPNG_FILTER_ALL
};
// pxdrAdjust is 0 and is what SetDefaultParams puts into DICOM_Range. That row has key kind N, so
// the range can be set only through the member and not by a key.
enum TPxDICOMRange : std::uint8_t { pxdrAdjust, pxdrSetBlackWhite };
enum TPxIOPSCompression : std::uint8_t { ioPS_RLE, ioPS_G4FAX, ioPS_G3FAX2D, ioPS_JPEG };
// The PDF list begins with an uncompressed entry that the PostScript list lacks, so equal numbers
// mean different methods: Group 4 is 2 here and 1 in TPxIOPSCompression, JPEG is 4 here and 3
// there. Copying a setting from PS_Compression to PDF_Compression needs a translation.
enum TPxIOPDFCompression : std::uint8_t { ioPDF_UNCOMPRESSED, ioPDF_RLE, ioPDF_G4FAX, ioPDF_G3FAX2D, ioPDF_JPEG, ioPDF_LZW };
// In this and the next two enumerations the zero value is also the default of its BMPRAW field and
// its key fallback. A reset and a text that is no number therefore give the same layout: RGB,
// interleaved, binary.
enum TPxIOBMPRAWChannelOrder : std::uint8_t { coRGB, coBGR };
enum TPxIOBMPRAWPlanes : std::uint8_t { plInterleaved, plPlanar };
enum TPxIOBMPRAWDataFormat : std::uint8_t { dfBinary, dfTextDecimal, dfTextHex };


// The plain fields of TPxIOParams, one row each:
//   FIELD(type, name, default, use, key kind, key, key fallback)
// use:      RESET  SetDefaultParams gives it its default, Assign copies it
//           COPY   Assign copies it; SetDefaultParams sets it by hand, or leaves it
//           OWN    neither: the value stays with this record (a reader's counters)
// key kind: how GetProperty / SetProperty read and write it by its key (the text form follows
//           the type: integers and enumerations as numbers, switches 1/0, colours "r,g,b"):
//           K read and written, RO read only, D a date yyyy-mm-dd, N no key
// fallback: what a text that is no number gives.
#define PAV_IO_PARAMS_FIELDS(FIELD)                                                                      \
  FIELD(std::string, FileName, "", RESET, RO, "FILENAME", 0)                                               \
  FIELD(int, FileType, iofUnknown, RESET, RO, "FILETYPE", 0)                                               \
  FIELD(int, BitsPerSample, 8, RESET, K, "BITSPERSAMPLE", 8)                                               \
  FIELD(int, SamplesPerPixel, 3, RESET, K, "SAMPLESPERPIXEL", 8)                                           \
  FIELD(int, Width, 0, COPY, K, "WIDTH", 1)                                                                \
  FIELD(int, Height, 0, COPY, K, "HEIGHT", 1)                                                              \
  FIELD(int, OriginalWidth, 0, RESET, K, "ORIGINALWIDTH", 0) /* also the JPEG original size */              \
  FIELD(int, OriginalHeight, 0, RESET, K, "ORIGINALHEIGHT", 0)                                             \
  FIELD(bool, IsResource, false, RESET, K, "ISRESOURCE", 0)                                                \
  FIELD(bool, IsNativePixelFormat, false, RESET, K, "ISNATIVEPIXELFORMAT", 0)                              \
  FIELD(std::vector<TRGB>, ColorMap, {}, RESET, N, "", 0) /* ColorMapCount() entries, blue, green, red */ \
  FIELD(std::string, XMP_Info, "", RESET, K, "XMP_INFO", 0)                                                \
  /* Set by a reader whose data ended early: the missing rows are zero. Reset before every load. */       \
  FIELD(bool, Incomplete, false, RESET, N, "", 0)                                                          \
  /* Colour management as it stood when the hub began the current load or save (PxEnableCMS):             \
     codecs read this one value, so a load never sees the switch change half-way. */                      \
  FIELD(bool, CMSEnabled, false, COPY, N, "", 0)                                                           \
  /* TIFF */                                                                                               \
  FIELD(TPxIOTIFFCompression, TIFF_Compression, ioTIFF_UNCOMPRESSED, RESET, K, "TIFF_COMPRESSION", 0)      \
  FIELD(int, TIFF_SubIndex, -1, RESET, K, "TIFF_SUBINDEX", 0)                                              \
  FIELD(TPxIOTIFFPhotometInterpret, TIFF_PhotometInterpret, ioTIFF_RGB, RESET, K, "TIFF_PHOTOMETINTEPRET", 0) \
  FIELD(int, TIFF_PlanarConf, 1, RESET, K, "TIFF_PLANARCONF", 0)                                           \
  FIELD(int, TIFF_NewSubfileType, 0, RESET, K, "TIFF_NEWSUBFILETYPE", 0)                                   \
  FIELD(int, TIFF_XPos, 0, RESET, K, "TIFF_XPOS", 0)                                                       \
  FIELD(int, TIFF_YPos, 0, RESET, K, "TIFF_YPOS", 0)                                                       \
  FIELD(int, TIFF_GetTile, -1, RESET, K, "TIFF_GETTILE", -1)                                               \
  FIELD(std::string, TIFF_DocumentName, "", RESET, K, "TIFF_DOCUMENTNAME", 0)                              \
  FIELD(std::string, TIFF_ImageDescription, "", RESET, K, "TIFF_IMAGEDESCRIPTION", 0)                      \
  FIELD(std::string, TIFF_PageName, "", RESET, K, "TIFF_PAGENAME", 0)                                      \
  FIELD(int, TIFF_PageNumber, -1, RESET, K, "TIFF_PAGENUMBER", 0)                                          \
  FIELD(int, TIFF_PageCount, -1, RESET, K, "TIFF_PAGECOUNT", 0)                                            \
  FIELD(TTIFFLZWDecompFunc, TIFF_LZWDecompFunc, nullptr, COPY, N, "", 0)                                   \
  FIELD(TTIFFLZWCompFunc, TIFF_LZWCompFunc, nullptr, COPY, N, "", 0)                                       \
  FIELD(bool, TIFF_EnableAdjustOrientation, false, RESET, K, "TIFF_ENABLEADJUSTORIENTATION", 0)            \
  FIELD(int, TIFF_JPEGQuality, 80, RESET, K, "TIFF_JPEGQUALITY", 0)                                        \
  FIELD(TPxIOJPEGColorspace, TIFF_JPEGColorSpace, ioJPEG_YCbCr, RESET, K, "TIFF_JPEGCOLORSPACE", 0)        \
  FIELD(int, TIFF_FillOrder, 1, RESET, K, "TIFF_FILLORDER", 1)                                             \
  FIELD(int, TIFF_ZIPCompression, 1, RESET, K, "TIFF_ZIPCOMPRESSION", 0)                                   \
  FIELD(int, TIFF_StripCount, 0, RESET, K, "TIFF_STRIPCOUNT", 0)                                           \
  FIELD(TPxIOByteOrder, TIFF_ByteOrder, ioLittleEndian, RESET, K, "TIFF_BYTEORDER", 1)                     \
  /* GIF */                                                                                                \
  FIELD(std::string, GIF_Version, "GIF89a", RESET, K, "GIF_VERSION", 0)                                    \
  FIELD(int, GIF_XPos, 0, RESET, K, "GIF_XPOS", 0)                                                         \
  FIELD(int, GIF_YPos, 0, RESET, K, "GIF_YPOS", 0)                                                         \
  FIELD(int, GIF_DelayTime, 0, RESET, K, "GIF_DELAYTIME", 0) /* hundredths of a second */                 \
  FIELD(bool, GIF_FlagTranspColor, false, RESET, K, "GIF_TRANSPARENT", 0)                                  \
  FIELD(TRGB, GIF_TranspColor, (TRGB{0, 0, 0}), RESET, K, "GIF_TRANSPCOLOR", 0)                            \
  FIELD(bool, GIF_Interlaced, false, RESET, K, "GIF_INTERLACED", 0)                                        \
  FIELD(int, GIF_WinWidth, 0, RESET, K, "GIF_WINWIDTH", 0)                                                 \
  FIELD(int, GIF_WinHeight, 0, RESET, K, "GIF_WINHEIGHT", 0)                                               \
  FIELD(TRGB, GIF_Background, (TRGB{0, 0, 0}), RESET, K, "GIF_BACKGROUND", 0)                              \
  FIELD(int, GIF_Ratio, 0, RESET, K, "GIF_RATIO", 0)                                                       \
  FIELD(std::vector<std::string>, GIF_Comments, {}, RESET, N, "", 0)                                       \
  FIELD(TPxGIFAction, GIF_Action, ioGIF_DrawBackground, RESET, N, "", 0)                                   \
  FIELD(bool, GIF_RAWLoad, false, RESET, N, "", 0)                                                         \
  FIELD(TGIFLZWDecompFunc, GIF_LZWDecompFunc, nullptr, COPY, N, "", 0)                                     \
  FIELD(TGIFLZWCompFunc, GIF_LZWCompFunc, nullptr, COPY, N, "", 0)                                         \
  /* JPEG */                                                                                               \
  FIELD(TPxIOJPEGColorspace, JPEG_ColorSpace, ioJPEG_YCbCr, RESET, K, "JPEG_COLORSPACE", 0)                \
  FIELD(int, JPEG_Quality, 80, RESET, K, "JPEG_QUALITY", 0)                                                \
  FIELD(TPxIOJPEGDctMethod, JPEG_DCTMethod, ioJPEG_ISLOW, RESET, K, "JPEG_DCTMETHOD", 0)                   \
  FIELD(TPxIOJPEGCromaSubsampling, JPEG_CromaSubsampling, ioJPEG_HIGH, RESET, K, "JPEG_CROMASUBSAMPLING", 1) \
  FIELD(bool, JPEG_OptimalHuffman, false, RESET, K, "JPEG_OPTIMALHUFFMAN", 0)                              \
  FIELD(int, JPEG_Smooth, 0, RESET, K, "JPEG_SMOOTH", 0)                                                   \
  FIELD(bool, JPEG_Progressive, false, RESET, K, "JPEG_PROGRESSIVE", 0)                                    \
  FIELD(TPxIOJPEGScale, JPEG_Scale, ioJPEG_FULLSIZE, RESET, K, "JPEG_SCALE", 0)                            \
  FIELD(int, JPEG_Scale_Used, 1, RESET, K, "JPEG_SCALE_USED", 0)                                           \
  FIELD(int, JPEG_WarningTot, 0, OWN, K, "JPEG_WARNINGTOT", 0) /* the JPEG reader's */                    \
  FIELD(int, JPEG_WarningCode, 0, OWN, K, "JPEG_WARNINGCODE", 0)                                           \
  FIELD(bool, JPEG_EnableAdjustOrientation, false, RESET, K, "JPEG_ENABLEADJUSTORIENTATION", 0)            \
  /* other families */                                                                                     \
  FIELD(TPxIOJ2000ColorSpace, J2000_ColorSpace, ioJ2000_RGB, RESET, K, "J2000_COLORSPACE", 0)              \
  FIELD(double, J2000_Rate, 0.07, RESET, K, "J2000_RATE", 0)                                               \
  FIELD(TPxIOJ2000ScalableBy, J2000_ScalableBy, ioJ2000_Rate, RESET, K, "J2000_SCALABLEBY", 0)             \
  FIELD(int, PCX_Version, 5, RESET, K, "PCX_VERSION", 0)                                                   \
  FIELD(TPxIOPCXCompression, PCX_Compression, ioPCX_RLE, RESET, K, "PCX_COMPRESSION", 0)                   \
  FIELD(TPxIOBMPVersion, BMP_Version, ioBMP_BM3, RESET, K, "BMP_VERSION", 0)                               \
  FIELD(TPxIOBMPCompression, BMP_Compression, ioBMP_UNCOMPRESSED, RESET, K, "BMP_COMPRESSION", 0)          \
  FIELD(bool, BMP_HandleTransparency, false, RESET, K, "BMP_HANDLETRANSPARENCY", 0)                        \
  FIELD(TRGB, ICO_Background, (TRGB{255, 255, 255}), RESET, K, "ICO_BACKGROUND", 0)                        \
  FIELD(int, CUR_XHotSpot, 0, RESET, K, "CUR_XHOTSPOT", 0)                                                 \
  FIELD(int, CUR_YHotSpot, 0, RESET, K, "CUR_YHOTSPOT", 0)                                                 \
  FIELD(TRGB, CUR_Background, (TRGB{255, 255, 255}), RESET, K, "CUR_BACKGROUND", 0)                        \
  FIELD(bool, PNG_Interlaced, false, RESET, K, "PNG_INTERLACED", 0)                                        \
  FIELD(TRGB, PNG_Background, (TRGB{0, 0, 0}), RESET, K, "PNG_BACKGROUND", 0)                              \
  FIELD(TPxIOPNGFilter, PNG_Filter, ioPNG_FILTER_NONE, RESET, K, "PNG_FILTER", 0)                          \
  FIELD(int, PNG_Compression, 5, RESET, K, "PNG_COMPRESSION", 1)                                           \
  FIELD(std::vector<std::string>, PNG_TextKeys, {}, RESET, N, "", 0)                                       \
  FIELD(std::vector<std::string>, PNG_TextValues, {}, RESET, N, "", 0)                                     \
  FIELD(TPxDICOMTags, DICOM_Tags, {}, RESET, N, "", 0) /* every element of the last DICOM file read */    \
  FIELD(double, DICOM_WindowCenterOffset, 0, RESET, N, "", 0)                                              \
  FIELD(TPxDICOMRange, DICOM_Range, pxdrAdjust, RESET, N, "", 0)                                           \
  FIELD(bool, PSD_LoadLayers, false, RESET, K, "PSD_LOADLAYERS", 0)                                        \
  FIELD(bool, PSD_ReplaceLayers, true, RESET, K, "PSD_REPLACELAYERS", 0)                                   \
  FIELD(bool, PSD_HasPremultipliedAlpha, false, RESET, RO, "PSD_HASPREMULTIPLIEDALPHA", 0) /* the reader's */ \
  FIELD(double, HDP_ImageQuality, 0.9, RESET, K, "HDP_IMAGEQUALITY", 0.9)                                  \
  FIELD(bool, HDP_Lossless, false, RESET, K, "HDP_LOSSLESS", 0)                                            \
  FIELD(int, TGA_XPos, 0, RESET, K, "TGA_XPOS", 0)                                                         \
  FIELD(int, TGA_YPos, 0, RESET, K, "TGA_YPOS", 0)                                                         \
  FIELD(bool, TGA_Compressed, true, RESET, K, "TGA_COMPRESSED", 0)                                         \
  FIELD(std::string, TGA_Descriptor, "", RESET, K, "TGA_DESCRIPTOR", 0)                                    \
  FIELD(std::string, TGA_Author, "", RESET, K, "TGA_AUTHOR", 0)                                            \
  FIELD(std::string, TGA_ImageName, "", RESET, K, "TGA_IMAGENAME", 0)                                      \
  FIELD(double, TGA_Date, 0, COPY, D, "TGA_DATE", 0) /* days since 1899-12-30; reset to today */           \
  FIELD(TRGB, TGA_Background, (TRGB{0, 0, 0}), RESET, K, "TGA_BACKGROUND", 0)                              \
  FIELD(double, TGA_AspectRatio, 1.0, RESET, K, "TGA_ASPECTRATIO", 0)                                      \
  FIELD(double, TGA_Gamma, 2.2, RESET, K, "TGA_GAMMA", 0)                                                  \
  FIELD(bool, TGA_GrayLevel, false, RESET, K, "TGA_GRAYLEVEL", 0)                                          \
  FIELD(double, AVI_FrameDelayTime, 0, RESET, K, "AVI_FRAMEDELAYTIME", 0)                                  \
  FIELD(double, MEDIAFILE_FrameDelayTime, 0, OWN, K, "MEDIAFILE_FRAMEDELAYTIME", 0)                        \
  FIELD(std::vector<std::string>, PXM_Comments, {}, RESET, N, "", 0)                                       \
  FIELD(int, PS_PaperWidth, 595, RESET, K, "PS_PAPERWIDTH", 595)                                           \
  FIELD(int, PS_PaperHeight, 842, RESET, K, "PS_PAPERHEIGHT", 842)                                         \
  FIELD(TPxIOPSCompression, PS_Compression, ioPS_G4FAX, RESET, K, "PS_COMPRESSION", 0)                     \
  FIELD(std::string, PS_Title, "No Title", RESET, K, "PS_TITLE", 0)                                        \
  FIELD(int, PDF_PaperWidth, 595, RESET, K, "PDF_PAPERWIDTH", 595)                                         \
  FIELD(int, PDF_PaperHeight, 842, RESET, K, "PDF_PAPERHEIGHT", 842)                                       \
  FIELD(TPxIOPDFCompression, PDF_Compression, ioPDF_G4FAX, RESET, K, "PDF_COMPRESSION", 0)                 \
  FIELD(std::string, PDF_Title, "", RESET, K, "PDF_TITLE", 0)                                              \
  FIELD(std::string, PDF_Author, "", RESET, K, "PDF_AUTHOR", 0)                                            \
  FIELD(std::string, PDF_Subject, "", RESET, K, "PDF_SUBJECT", 0)                                          \
  FIELD(std::string, PDF_Keywords, "", RESET, K, "PDF_KEYWORDS", 0)                                        \
  FIELD(std::string, PDF_Creator, "", RESET, K, "PDF_CREATOR", 0)                                          \
  FIELD(std::string, PDF_Producer, "", RESET, K, "PDF_PRODUCER", 0)                                        \
  FIELD(bool, RAW_HalfSize, false, RESET, K, "RAW_HALFSIZE", 0)                                            \
  FIELD(double, RAW_Gamma, 0.6, RESET, K, "RAW_GAMMA", 0)                                                  \
  FIELD(double, RAW_Bright, 1.0, RESET, K, "RAW_BRIGHT", 0)                                                \
  FIELD(double, RAW_RedScale, 1.0, RESET, K, "RAW_REDSCALE", 0)                                            \
  FIELD(double, RAW_BlueScale, 1.0, RESET, K, "RAW_BLUESCALE", 0)                                          \
  FIELD(bool, RAW_QuickInterpolate, true, RESET, K, "RAW_QUICKINTERPOLATE", 0)                             \
  FIELD(bool, RAW_UseAutoWB, false, RESET, K, "RAW_USEAUTOWB", 0)                                          \
  FIELD(bool, RAW_UseCameraWB, false, RESET, K, "RAW_USECAMERAWB", 0)                                      \
  FIELD(bool, RAW_FourColorRGB, false, RESET, K, "RAW_FOURCOLORRGB", 0)                                    \
  FIELD(bool, RAW_AutoAdjustColors, false, RESET, K, "RAW_AUTOADJUSTCOLORS", 0)                            \
  FIELD(std::string, RAW_Camera, "", RESET, K, "RAW_CAMERA", 0)                                            \
  FIELD(std::string, RAW_ExtraParams, "", RESET, K, "RAW_EXTRAPARAMS", 0)                                  \
  FIELD(TPxIOBMPRAWChannelOrder, BMPRAW_ChannelOrder, coRGB, RESET, K, "BMPRAW_CHANNELORDER", 0)           \
  FIELD(TPxIOBMPRAWPlanes, BMPRAW_Planes, plInterleaved, RESET, K, "BMPRAW_PLANES", 0)                     \
  FIELD(int, BMPRAW_RowAlign, 8, RESET, K, "BMPRAW_ROWALIGN", 8) /* bits */                                \
  FIELD(int, BMPRAW_HeaderSize, 0, RESET, K, "BMPRAW_HEADERSIZE", 0)                                       \
  FIELD(TPxIOBMPRAWDataFormat, BMPRAW_DataFormat, dfBinary, RESET, K, "BMPRAW_DATAFORMAT", 0)

// The EXIF and GPS fields, in the same form: ResetEXIF gives them their default (the "absent"
// value), EXIFCopyFields copies them.
#define PAV_IO_PARAMS_EXIF_FIELDS(FIELD)                                                                 \
  FIELD(bool, EXIF_HasEXIFData, false, RESET, K, "EXIF_HASEXIF", 0)                                        \
  FIELD(std::string, EXIF_ImageDescription, "", RESET, K, "EXIF_IMAGEDESCRIPTION", 0)                      \
  FIELD(std::string, EXIF_Make, "", RESET, K, "EXIF_MAKE", 0)                                              \
  FIELD(std::string, EXIF_Model, "", RESET, K, "EXIF_MODEL", 0)                                            \
  FIELD(std::string, EXIF_Software, "", RESET, K, "EXIF_SOFTWARE", 0)                                      \
  FIELD(std::string, EXIF_Artist, "", RESET, K, "EXIF_ARTIST", 0)                                          \
  FIELD(std::string, EXIF_DateTime, "", RESET, K, "EXIF_DATETIME", 0)                                      \
  FIELD(std::string, EXIF_Copyright, "", RESET, K, "EXIF_COPYRIGHT", 0)                                    \
  FIELD(int, EXIF_ResolutionUnit, 0, RESET, K, "EXIF_RESOLUTIONUNIT", 0)                                   \
  FIELD(int, EXIF_YCbCrPositioning, -1, RESET, K, "EXIF_YCBCRPOSITIONING", 0)                              \
  FIELD(double, EXIF_DigitalZoomRatio, -1, RESET, K, "EXIF_DIGITALZOOMRATIO", -1)                          \
  FIELD(int, EXIF_ExposureMode, -1, RESET, K, "EXIF_EXPOSUREMODE", -1)                                     \
  FIELD(int, EXIF_WhiteBalance, -1, RESET, K, "EXIF_WHITEBALANCE", -1)                                     \
  FIELD(int, EXIF_FocalLengthIn35mmFilm, -1, RESET, K, "EXIF_FOCALLENGTHIN35MMFILM", -1)                   \
  FIELD(int, EXIF_SceneCaptureType, -1, RESET, K, "EXIF_SCENECAPTURETYPE", -1)                             \
  FIELD(int, EXIF_GainControl, -1, RESET, K, "EXIF_GAINCONTROL", -1)                                       \
  FIELD(int, EXIF_Contrast, -1, RESET, K, "EXIF_CONTRAST", -1)                                             \
  FIELD(int, EXIF_Saturation, -1, RESET, K, "EXIF_SATURATION", -1)                                         \
  FIELD(int, EXIF_Sharpness, -1, RESET, K, "EXIF_SHARPNESS", -1)                                           \
  FIELD(int, EXIF_SubjectDistanceRange, -1, RESET, K, "EXIF_SUBJECTDISTANCERANGE", -1)                     \
  FIELD(int, EXIF_XPRating, -1, RESET, K, "EXIF_XPRATING", -1)                                             \
  FIELD(std::string, EXIF_ExifVersion, "", RESET, K, "EXIF_EXIFVERSION", 0)                                \
  FIELD(std::string, EXIF_DateTimeOriginal, "", RESET, K, "EXIF_DATETIMEORIGINAL", 0)                      \
  FIELD(std::string, EXIF_DateTimeDigitized, "", RESET, K, "EXIF_DATETIMEDIGITIZED", 0)                    \
  FIELD(std::string, EXIF_SubsecTime, "", RESET, K, "EXIF_SUBSECTIME", 0)                                  \
  FIELD(std::string, EXIF_SubsecTimeOriginal, "", RESET, K, "EXIF_SUBSECTIMEORIGINAL", 0)                  \
  FIELD(std::string, EXIF_SubsecTimeDigitized, "", RESET, K, "EXIF_SUBSECTIMEDIGITIZED", 0)                \
  FIELD(std::string, EXIF_FlashPixVersion, "", RESET, K, "EXIF_FLASHPIXVERSION", 0)                        \
  FIELD(std::string, EXIF_RelatedSoundFile, "", RESET, K, "EXIF_RELATEDSOUNDFILE", 0)                      \
  FIELD(std::string, EXIF_UserCommentCode, "", RESET, K, "EXIF_USERCOMMENTCODE", 0)                        \
  FIELD(std::string, EXIF_ImageUniqueID, "", RESET, K, "EXIF_IMAGEUNIQUEID", 0)                            \
  /* UTF-8 here (the wide texts of the record) */                                                          \
  FIELD(std::string, EXIF_UserComment, "", RESET, K, "EXIF_USERCOMMENT", 0)                                \
  FIELD(std::string, EXIF_XPTitle, "", RESET, K, "EXIF_XPTITLE", 0)                                        \
  FIELD(std::string, EXIF_XPComment, "", RESET, K, "EXIF_XPCOMMENT", 0)                                    \
  FIELD(std::string, EXIF_XPAuthor, "", RESET, K, "EXIF_XPAUTHOR", 0)                                      \
  FIELD(std::string, EXIF_XPKeywords, "", RESET, K, "EXIF_XPKEYWORDS", 0)                                  \
  FIELD(std::string, EXIF_XPSubject, "", RESET, K, "EXIF_XPSUBJECT", 0)                                    \
  FIELD(std::string, EXIF_GPSVersionID, "", RESET, K, "EXIF_GPSVERSIONID", 0)                              \
  FIELD(std::string, EXIF_GPSLatitudeRef, "", RESET, K, "EXIF_GPSLATITUDEREF", 0)                          \
  FIELD(std::string, EXIF_GPSLongitudeRef, "", RESET, K, "EXIF_GPSLONGITUDEREF", 0)                        \
  FIELD(std::string, EXIF_GPSAltitudeRef, "", RESET, K, "EXIF_GPSALTITUDEREF", 0)                          \
  FIELD(std::string, EXIF_GPSSatellites, "", RESET, K, "EXIF_GPSSATELLITES", 0)                            \
  FIELD(std::string, EXIF_GPSStatus, "", RESET, K, "EXIF_GPSSTATUS", 0)                                    \
  FIELD(std::string, EXIF_GPSMeasureMode, "", RESET, K, "EXIF_GPSMEASUREMODE", 0)                          \
  FIELD(std::string, EXIF_GPSSpeedRef, "", RESET, K, "EXIF_GPSSPEEDREF", 0)                                \
  FIELD(std::string, EXIF_GPSTrackRef, "", RESET, K, "EXIF_GPSTRACKREF", 0)                                \
  FIELD(std::string, EXIF_GPSImgDirectionRef, "", RESET, K, "EXIF_GPSIMGDIRECTIONREF", 0)                  \
  FIELD(std::string, EXIF_GPSMapDatum, "", RESET, K, "EXIF_GPSMAPDATUM", 0)                                \
  FIELD(std::string, EXIF_GPSDestLatitudeRef, "", RESET, K, "EXIF_GPSDESTLATITUDEREF", 0)                  \
  FIELD(std::string, EXIF_GPSDestLongitudeRef, "", RESET, K, "EXIF_GPSDESTLONGITUDEREF", 0)                \
  FIELD(std::string, EXIF_GPSDestBearingRef, "", RESET, K, "EXIF_GPSDESTBEARINGREF", 0)                    \
  FIELD(std::string, EXIF_GPSDestDistanceRef, "", RESET, K, "EXIF_GPSDESTDISTANCEREF", 0)                  \
  FIELD(std::string, EXIF_GPSDateStamp, "", RESET, K, "EXIF_GPSDATESTAMP", 0)                              \
  FIELD(double, EXIF_GPSLatitudeDegrees, 0, RESET, K, "EXIF_GPSLATITUDEDEGREES", 0)                        \
  FIELD(double, EXIF_GPSLatitudeMinutes, 0, RESET, K, "EXIF_GPSLATITUDEMINUTES", 0)                        \
  FIELD(double, EXIF_GPSLatitudeSeconds, 0, RESET, K, "EXIF_GPSLATITUDESECONDS", 0)                        \
  FIELD(double, EXIF_GPSLongitudeDegrees, 0, RESET, K, "EXIF_GPSLONGITUDEDEGREES", 0)                      \
  FIELD(double, EXIF_GPSLongitudeMinutes, 0, RESET, K, "EXIF_GPSLONGITUDEMINUTES", 0)                      \
  FIELD(double, EXIF_GPSLongitudeSeconds, 0, RESET, K, "EXIF_GPSLONGITUDESECONDS", 0)                      \
  FIELD(double, EXIF_GPSDestLatitudeDegrees, 0, RESET, K, "EXIF_GPSDESTLATITUDEDEGREES", 0)                \
  FIELD(double, EXIF_GPSDestLatitudeMinutes, 0, RESET, K, "EXIF_GPSDESTLATITUDEMINUTES", 0)                \
  FIELD(double, EXIF_GPSDestLatitudeSeconds, 0, RESET, K, "EXIF_GPSDESTLATITUDESECONDS", 0)                \
  FIELD(double, EXIF_GPSDestLongitudeDegrees, 0, RESET, K, "EXIF_GPSDESTLONGITUDEDEGREES", 0)              \
  FIELD(double, EXIF_GPSDestLongitudeMinutes, 0, RESET, K, "EXIF_GPSDESTLONGITUDEMINUTES", 0)              \
  FIELD(double, EXIF_GPSDestLongitudeSeconds, 0, RESET, K, "EXIF_GPSDESTLONGITUDESECONDS", 0)              \
  FIELD(double, EXIF_GPSAltitude, 0, RESET, K, "EXIF_GPSALTITUDE", 0)                                      \
  FIELD(double, EXIF_GPSTimeStampHour, 0, RESET, K, "EXIF_GPSTIMESTAMPHOUR", 0)                            \
  FIELD(double, EXIF_GPSTimeStampMinute, 0, RESET, K, "EXIF_GPSTIMESTAMPMINUTE", 0)                        \
  FIELD(double, EXIF_GPSTimeStampSecond, 0, RESET, K, "EXIF_GPSTIMESTAMPSECOND", 0)                        \
  FIELD(double, EXIF_GPSDOP, 0, RESET, K, "EXIF_GPSDOP", 0)                                                \
  FIELD(double, EXIF_GPSSpeed, 0, RESET, K, "EXIF_GPSSPEED", 0)                                            \
  FIELD(double, EXIF_GPSTrack, 0, RESET, K, "EXIF_GPSTRACK", 0)                                            \
  FIELD(double, EXIF_GPSImgDirection, 0, RESET, K, "EXIF_GPSIMGDIRECTION", 0)                              \
  FIELD(double, EXIF_GPSDestBearing, 0, RESET, K, "EXIF_GPSDESTBEARING", 0)                                \
  FIELD(double, EXIF_GPSDestDistance, 0, RESET, K, "EXIF_GPSDESTDISTANCE", 0)

// The EXIF arrays: ARRAY(type, name, count, absent, key kind, key); the keys are key0, key1 ...
#define PAV_IO_PARAMS_EXIF_ARRAYS(ARRAY)                                      \
  ARRAY(double, EXIF_WhitePoint, 2, -1, K, "EXIF_WHITEPOINT")                   \
  ARRAY(double, EXIF_PrimaryChromaticities, 6, -1, N, "")                       \
  ARRAY(double, EXIF_YCbCrCoefficients, 3, -1, K, "EXIF_YCBCRCOEFFICIENTS")     \
  ARRAY(double, EXIF_ReferenceBlackWhite, 6, -1, N, "")                         \
  ARRAY(int, EXIF_ISOSpeedRatings, 2, 0, K, "EXIF_ISOSPEEDRATINGS")

// The 24 tracked EXIF fields: TRACKED(name, type, tag, absent, key, key fallback). Writing a
// value other than the absent one adds the tag to EXIF_Tags (once), writing the absent value
// removes it.
#define PAV_IO_PARAMS_EXIF_TRACKED(TRACKED)                                                \
  TRACKED(ExposureTime, double, 0x829A, -1, "EXIF_EXPOSURETIME", 0)                          \
  TRACKED(FNumber, double, 0x829D, -1, "EXIF_FNUMBER", -1)                                   \
  TRACKED(ExposureProgram, int, 0x8822, -1, "EXIF_EXPOSUREPROGRAM", -1)                      \
  TRACKED(CompressedBitsPerPixel, double, 0x9102, 0, "EXIF_COMPRESSEDBITSPERPIXEL", 0)       \
  TRACKED(ShutterSpeedValue, double, 0x9201, -1, "EXIF_SHUTTERSPEEDVALUE", -1)               \
  TRACKED(ApertureValue, double, 0x9202, -1, "EXIF_APERTUREVALUE", -1)                       \
  TRACKED(BrightnessValue, double, 0x9203, -1000, "EXIF_BRIGHTNESSVALUE", -1000)             \
  TRACKED(ExposureBiasValue, double, 0x9204, -1000, "EXIF_EXPOSUREBIASVALUE", -1000)         \
  TRACKED(MaxApertureValue, double, 0x9205, -1000, "EXIF_MAXAPERTUREVALUE", -1000)           \
  TRACKED(SubjectDistance, double, 0x9206, -1, "EXIF_SUBJECTDISTANCE", -1)                   \
  TRACKED(MeteringMode, int, 0x9207, -1, "EXIF_METERINGMODE", -1)                            \
  TRACKED(LightSource, int, 0x9208, -1, "EXIF_LIGHTSOURCE", -1)                              \
  TRACKED(Flash, int, 0x9209, -1, "EXIF_FLASH", -1)                                          \
  TRACKED(FocalLength, double, 0x920A, -1, "EXIF_FOCALLENGTH", -1)                           \
  TRACKED(ColorSpace, int, 0xA001, -1, "EXIF_COLORSPACE", -1)                                \
  TRACKED(ExifImageWidth, int, 0xA002, 0, "EXIF_EXIFIMAGEWIDTH", 0)                          \
  TRACKED(ExifImageHeight, int, 0xA003, 0, "EXIF_EXIFIMAGEHEIGHT", 0)                        \
  TRACKED(FocalPlaneXResolution, double, 0xA20E, -1, "EXIF_FOCALPLANEXRESOLUTION", -1)       \
  TRACKED(FocalPlaneYResolution, double, 0xA20F, -1, "EXIF_FOCALPLANEYRESOLUTION", -1)       \
  TRACKED(FocalPlaneResolutionUnit, int, 0xA210, -1, "EXIF_FOCALPLANERESOLUTIONUNIT", -1)    \
  TRACKED(ExposureIndex, double, 0xA215, -1, "EXIF_EXPOSUREINDEX", -1)                       \
  TRACKED(SensingMethod, int, 0xA217, -1, "EXIF_SENSINGMETHOD", -1)                          \
  TRACKED(FileSource, int, 0xA300, -1, "EXIF_FILESOURCE", -1)                                \
  TRACKED(SceneType, int, 0xA301, -1, "EXIF_SCENETYPE", -1)

// One slot of ICO_Sizes. Zero by zero is the cleared state that SetDefaultParams gives to every
// slot before it fills the first.
struct TPxIconSize {
  int Width = 0, Height = 0;
};

// Table fields can be written freely, but the private ones must go through their setters, since
// those keep the twins equal. For the tracked EXIF values the rule is that a tag stands in
// EXIF_Tags exactly when its value differs from the absent one. SetEXIFTracked maintains this;
// EXIF_Tags itself is public, so code that edits it directly takes over that duty.
class TPxIOParams {
 public:
  // A null hub makes a free-standing record. With a hub, construction already asks it for its
  // bitmap and takes the default DPI from the global settings, so the hub's bitmap pointer must be
  // initialised before this record is built. The hub is not owned and has to stay alive as long as
  // SetDefaultParams may be called.
  explicit TPxIOParams(TImageIO* PxIO = nullptr);
  ~TPxIOParams();
  // A member-wise copy would also take over the link to the hub, and the owned bitmap and profiles
  // cannot be shared. Assign is the way to copy: it duplicates the owned objects and keeps the
  // destination's hub.
  TPxIOParams(const TPxIOParams&) = delete;
  TPxIOParams& operator=(const TPxIOParams&) = delete;

  // Goes further than ResetInfo by also returning writer options to their defaults. Some things
  // still survive: the OWN rows such as JPEG_WarningTot, CMSEnabled, the ICC profiles, the JPEG
  // markers, the IPTC datasets and the imaging annotations. Width and Height are refreshed only
  // when a hub with a bitmap is bound; otherwise they keep their values.
  void SetDefaultParams();
  // Assigning a record to itself does nothing. Otherwise the owned objects are duplicated, so
  // neither record depends on the other's lifetime, and fields marked OWN stay as they were in
  // this one.
  void Assign(const TPxIOParams& Source);
  // Forgets what the last file carried (the hub runs it before every load).
  void ResetInfo();
  // Empties the tag list, the thumbnail and the maker note together with the values, so that no
  // tag remains without its field. The EXIF orientation and resolutions become 0, while the TIFF
  // orientation and the DPI are left alone.
  void ResetEXIF();
  // Leaves the palette empty, after which ColorMapCount returns 0.
  void FreeColorMap();
  // Replaces the palette by Count entries (0..256) of Entries.
  void SetColorMap(const TRGB* Entries, int Count);
  // "Windows Bitmap (BMP) ver.3" and the like; empty for an unregistered FileType.
  std::string FileTypeStr() const;
  // Replaces the destination's tag list rather than merging the two. With CopyThumbnail false the
  // destination keeps its own thumbnail; with true it gets a copy, or loses its thumbnail when the
  // source has none. The orientation and resolutions pass through setters, so Dest's TIFF
  // orientation, and its DPI when the value is in range, change as well.
  static void EXIFCopyFields(const TPxIOParams& Source, TPxIOParams& Dest, bool CopyThumbnail);

  // Null for a free-standing record. Assign does not alter it, so a copy taken from a bound record
  // stays with its own hub or with none.
  TImageIO* ImageIO() const { return fImageIO; }

  // ---- the plain fields (the tables above) ----
#define PAV_IO_PARAMS_DECLARE(type, name, init, use, kind, key, fallback) type name = init;
// The declared arrays start at zero, not at their absent value. The constructor corrects that
// through SetDefaultParams and ResetEXIF, which give EXIF_WhitePoint, for example, -1 in both
// places.
#define PAV_IO_PARAMS_DECLARE_ARRAY(type, name, count, absent, kind, key) type name[count] = {};
  // Each row turns into one public member with its default as the initialiser: the JPEG_Quality
  // row becomes int JPEG_Quality = 80. The use word, key kind, key and fallback are ignored in
  // this expansion and matter only in the others.
  PAV_IO_PARAMS_FIELDS(PAV_IO_PARAMS_DECLARE)
  PAV_IO_PARAMS_EXIF_FIELDS(PAV_IO_PARAMS_DECLARE)
  PAV_IO_PARAMS_EXIF_ARRAYS(PAV_IO_PARAMS_DECLARE_ARRAY)
#undef PAV_IO_PARAMS_DECLARE
#undef PAV_IO_PARAMS_DECLARE_ARRAY

  // ---- general ----
  int ColorMapCount() const { return static_cast<int>(ColorMap.size()); }
  // Parallel to ICO_BitCount: slot i of both describes the same icon. The length 16 is also
  // written as a plain number in the loop of Assign, so a change here has to be made there too.
  TPxIconSize ICO_Sizes[16];
  // After SetDefaultParams slot 0 holds 8 and the rest 0, to go with the one 64 x 64 size.
  int ICO_BitCount[16] = {};
  // Metadata containers: JPEG APPn/COM segments, IPTC datasets, and the ICC profiles (the one
  // read from the file, a default for files without one, the output profile, sRGB unless set).
  TPxMarkerList JPEG_MarkerList;
  // Duplicated by Assign but cleared by neither ResetInfo nor SetDefaultParams; whoever loads new
  // datasets has to deal with the old ones.
  TPxIPTCInfoList IPTC_Info;
  // Must not be null: Assign dereferences it in both records without a test. A file without a
  // profile is represented by an empty object, not by a missing one.
  std::unique_ptr<TPxICC> InputICCProfile = std::make_unique<TPxICC>();
  // The one profile that may be null, meaning that no default is set. Assign follows the source:
  // it creates the object when the source has one and drops it when the source has none.
  std::unique_ptr<TPxICC> DefaultICCProfile;
  // Also never null, and it starts out as sRGB. Assign tests the source's RawLength: above 0 the
  // profile is copied, at 0 the destination gets sRGB again.
  std::unique_ptr<TPxICC> OutputICCProfile = MakeSRGBProfile();
  // Static because it runs in a member initialiser, before the record is complete, and needs
  // nothing from it. Each call builds a separate profile that belongs to the caller.
  static std::unique_ptr<TPxICC> MakeSRGBProfile() {
    auto p = std::make_unique<TPxICC>();
    p->Assign_sRGBProfile();
    return p;
  }

  int DpiX() const { return fDpiX; }
  int DpiY() const { return fDpiY; }
  // Reports the horizontal value only. A fax page at 204 x 98 gives 204, so code that scales both
  // axes should read DpiX and DpiY.
  int Dpi() const { return fDpiX; }
  // Any int is stored without a range check, and the EXIF horizontal resolution takes the same
  // value, losing a fraction it may have held.
  void SetDpiX(int v);
  void SetDpiY(int v);
  // Brings both axes, and with them both EXIF resolutions, to one value.
  void SetDpi(int v) { SetDpiX(v), SetDpiY(v); }

  // Image-index group: ImageIndex, TIFF_, GIF_, DCX_, ICO_, CUR_ImageIndex all take the value.
  int ImageIndex() const { return fImageIndex; }
  // Each format has a field of its own, yet every setter below writes all six, so they agree after
  // any of those calls. Assign copies them one by one and so keeps a difference if the source has
  // one.
  int TIFF_ImageIndex() const { return fTIFF_ImageIndex; }
  int GIF_ImageIndex() const { return fGIF_ImageIndex; }
  int DCX_ImageIndex() const { return fDCX_ImageIndex; }
  int ICO_ImageIndex() const { return fICO_ImageIndex; }
  int CUR_ImageIndex() const { return fCUR_ImageIndex; }
  // The value is stored as given: it is not compared with the image count, and a negative one is
  // not refused.
  void SetImageIndex(int v);
  // The setters named after a format only forward. After SetTIFF_ImageIndex(2), GIF_ImageIndex and
  // ImageIndex also return 2, so it is not possible to hold different pages for two formats
  // through them.
  void SetTIFF_ImageIndex(int v) { SetImageIndex(v); }
  void SetGIF_ImageIndex(int v) { SetImageIndex(v); }
  void SetDCX_ImageIndex(int v) { SetImageIndex(v); }
  void SetICO_ImageIndex(int v) { SetImageIndex(v); }
  void SetCUR_ImageIndex(int v) { SetImageIndex(v); }
  // Count group: ImageCount, TIFF_, GIF_ImageCount, AVI_, MEDIAFILE_FrameCount.
  int ImageCount() const { return fImageCount; }
  // The DCX and ICO formats have an index in the group above but no count field here; ImageCount
  // is the general value.
  int TIFF_ImageCount() const { return fTIFF_ImageCount; }
  int GIF_ImageCount() const { return fGIF_ImageCount; }
  int AVI_FrameCount() const { return fAVI_FrameCount; }
  int MEDIAFILE_FrameCount() const { return fMEDIAFILE_FrameCount; }
  // Writes the five counts together and leaves the index group alone, so an index chosen earlier
  // can lie beyond the new count.
  void SetImageCount(int v);
  void SetTIFF_ImageCount(int v) { SetImageCount(v); }
  void SetGIF_ImageCount(int v) { SetImageCount(v); }
  // Frame counts share the group with page counts: setting 250 frames here makes TIFF_ImageCount
  // 250 as well.
  void SetAVI_FrameCount(int v) { SetImageCount(v); }
  void SetMEDIAFILE_FrameCount(int v) { SetImageCount(v); }

  bool GetThumbnail() const { return fGetThumbnail; }
  // Switches all three thumbnail flags at once, the general one and those for JPEG and RAW.
  void SetGetThumbnail(bool v) { fGetThumbnail = fJPEG_GetExifThumbnail = fRAW_GetExifThumbnail = v; }
  bool JPEG_GetExifThumbnail() const { return fJPEG_GetExifThumbnail; }
  // Carries its value to the general flag but not to the RAW one. Starting with all three on,
  // SetJPEG_GetExifThumbnail(false) leaves GetThumbnail false and the RAW flag true.
  void SetJPEG_GetExifThumbnail(bool v) { fJPEG_GetExifThumbnail = fGetThumbnail = v; }
  bool RAW_GetExifThumbnail() const { return fRAW_GetExifThumbnail; }
  // Changes the RAW flag alone; GetThumbnail goes on reporting what was last set by the other two
  // setters.
  void SetRAW_GetExifThumbnail(bool v) { fRAW_GetExifThumbnail = v; }
  bool EnableAdjustOrientation() const { return fEnableAdjustOrientation; }
  // Overwrites the separate TIFF and JPEG switches. Those two are plain public fields, so they may
  // be changed one at a time afterwards, and EnableAdjustOrientation then keeps returning the last
  // common value.
  void SetEnableAdjustOrientation(bool v) {
    fEnableAdjustOrientation = TIFF_EnableAdjustOrientation = JPEG_EnableAdjustOrientation = v;
  }
  // In a fresh record this is 1, the normal orientation, while EXIF_Orientation is 0 for absent.
  // They become equal as soon as either setter is used.
  int TIFF_Orientation() const { return fTIFF_Orientation; }
  int EXIF_Orientation() const { return fEXIF_Orientation; }
  // This and the EXIF setter do the same thing, so it makes no difference which kind of metadata
  // the orientation came from. Code that must change only one of the pair has to write the private
  // field, as ResetEXIFFields and Assign do.
  void SetTIFF_Orientation(int v) { fTIFF_Orientation = fEXIF_Orientation = v; }
  void SetEXIF_Orientation(int v) { fTIFF_Orientation = fEXIF_Orientation = v; }

  // ---- EXIF and GPS ----
  std::vector<std::uint16_t> EXIF_Tags;  // tracked tag codes present
  // The EXIF thumbnail, owned by this record and null when there is none. Copies between records
  // duplicate the pixels through CreateCopy.
  std::unique_ptr<TPxBitmap> EXIF_Bitmap;
  // 0 stands for absent. The value can hold a fraction that the integer DPI has lost, as with 72.5
  // against 72.
  double EXIF_XResolution() const { return fEXIF_XResolution; }
  double EXIF_YResolution() const { return fEXIF_YResolution; }
  // Also sets the horizontal DPI to the value cut towards zero, unless its size exceeds kPxMaxDpi;
  // in that case only the EXIF value changes.
  void SetEXIF_XResolution(double v);
  void SetEXIF_YResolution(double v);

  // The tracked EXIF fields (PAV_IO_PARAMS_EXIF_TRACKED).
#define PAV_IO_PARAMS_TRACKED_ID(name, type, tag, absent, key, fallback) ex##name,
  // Numbered from exExposureTime = 0 to exSceneType = 23, which makes kEXIFTrackedCount 24. The
  // count sizes both fTracked and the table of tags in the source file, so a new row extends
  // everything together.
  enum TPxEXIFTracked : int { PAV_IO_PARAMS_EXIF_TRACKED(PAV_IO_PARAMS_TRACKED_ID) kEXIFTrackedCount };
#undef PAV_IO_PARAMS_TRACKED_ID
  // Reads a static table by index without a bounds check, so the argument has to be a real field;
  // kEXIFTrackedCount itself is one past the end.
  static std::uint16_t EXIFTrackedTag(TPxEXIFTracked f);
  static double EXIFTrackedAbsent(TPxEXIFTracked f);
  // Returns the stored double as it is. A field that was not set yields its absent value, for
  // instance -1000 for BrightnessValue and 0 for ExifImageWidth, so there is no single number to
  // test against.
  double GetEXIFTracked(TPxEXIFTracked f) const { return fTracked[f]; }
  // The comparison with the absent value is exact, which works because the absent values are whole
  // numbers a double holds precisely. Setting the same field twice does not list its tag twice.
  void SetEXIFTracked(TPxEXIFTracked f, double v);
// Gives each tracked field a typed pair over the shared array. SetEXIF_Flash(16) stores 16.0 at
// index 12 and adds tag 0x9209; EXIF_Flash then casts it back to the int 16. An int passes through
// a double without loss.
#define PAV_IO_PARAMS_TRACKED_ACCESS(name, type, tag, absent, key, fallback)          \
  type EXIF_##name() const { return static_cast<type>(fTracked[ex##name]); } \
  void SetEXIF_##name(type v) { SetEXIFTracked(ex##name, v); }
  // Adding a row to the table creates the accessors here, the enumerator above and the tag entry
  // in one step; nothing has to be written by hand.
  PAV_IO_PARAMS_EXIF_TRACKED(PAV_IO_PARAMS_TRACKED_ACCESS)
#undef PAV_IO_PARAMS_TRACKED_ACCESS

  // ---- EXIF maker note, derived EXIF values, annotations, parameters by name ----
  // (exif_fields.cpp, params_by_name.cpp)
  TPxTagsHandler EXIF_MakerNote;
  // Dates of the EXIF texts as days since 1899-12-30 (0: none).
  double EXIF_DateTime2() const;
  // The record has no numeric member for this date: the text EXIF_DateTime is what is stored. The
  // number counts like TGA_Date, so 25569 stands for 1970-01-01.
  void SetEXIF_DateTime2(double v);
  double EXIF_DateTimeOriginal2() const;
  void SetEXIF_DateTimeOriginal2(double v);
  double EXIF_DateTimeDigitized2() const;
  void SetEXIF_DateTimeDigitized2(double v);
  // Signed decimal degrees (south and west negative), split into reference, degrees, minutes and
  // seconds on writing; the _Str forms read like 33° 30' 0" S.
  double EXIF_GPSLatitude() const;
  // No decimal value is stored; the parts go to the table fields. For -33.5 these are "S", 33
  // degrees, 30 minutes and 0 seconds.
  void SetEXIF_GPSLatitude(double v);
  double EXIF_GPSLongitude() const;
  void SetEXIF_GPSLongitude(double v);
  std::string EXIF_GPSLatitude_Str() const;
  std::string EXIF_GPSLongitude_Str() const;
  // The TIFF imaging annotations of the page, created on first use; ResetInfo drops them.
  TPxImagingAnnot& ImagingAnnot();
  // Asks without side effects: calling ImagingAnnot to find out would create the object and make
  // the answer true from then on.
  bool HasImagingAnnot() const { return fImagingAnnot != nullptr; }
  // A field as text by its upper-case key ("JPEG_QUALITY", "EXIF_GPSLATITUDE", "COLORMAPITEM3" ...);
  // "INVALID PROPERTY" for a key that names none. SetProperty parses the text into the field.
  std::string GetProperty(const std::string& Prop) const;
  // The key kind in a row decides whether its key accepts a value, and the row's fallback is used
  // when the text is no number: such a text for BITSPERSAMPLE gives 8, for JPEG_QUALITY 0.
  void SetProperty(const std::string& Prop, const std::string& Value);

 private:
  friend class TImageIO;  // aspect correction writes the resolution without its EXIF twins
  void ResetEXIFFields();

  // Not owned. It is set once by the constructor and read by SetDefaultParams.
  TImageIO* fImageIO = nullptr;
  // Without a hub these stay at 0, because SetDefaultParams takes the global default DPI only for
  // a bound record.
  int fDpiX = 0, fDpiY = 0;
  int fImageIndex = 0, fTIFF_ImageIndex = 0, fGIF_ImageIndex = 0, fDCX_ImageIndex = 0, fICO_ImageIndex = 0,
      fCUR_ImageIndex = 0;
  int fImageCount = 0, fTIFF_ImageCount = 0, fGIF_ImageCount = 0, fAVI_FrameCount = 0, fMEDIAFILE_FrameCount = 0;
  bool fGetThumbnail = false, fJPEG_GetExifThumbnail = false, fRAW_GetExifThumbnail = false;
  bool fEnableAdjustOrientation = false;
  // The same pair of values that SetDefaultParams ends with: it sets both to 1, and ResetEXIF then
  // returns the EXIF one to 0.
  int fTIFF_Orientation = 1, fEXIF_Orientation = 0;
  // Kept apart from the DPI so that fractions survive and so that 0 can mean absent while the DPI
  // holds a usable default.
  double fEXIF_XResolution = 0, fEXIF_YResolution = 0;
  // Holds int and double fields alike as doubles. The zeros last only until the constructor runs
  // ResetEXIF, which stores each field's own absent value. The enumeration has to be declared
  // earlier in the class because it supplies the length.
  double fTracked[kEXIFTrackedCount] = {};
  // Null until ImagingAnnot is first called. Assign copies the source's annotations into this
  // record, or drops the ones held here when the source has none.
  std::unique_ptr<TPxImagingAnnot> fImagingAnnot;
};

}  // namespace pav
