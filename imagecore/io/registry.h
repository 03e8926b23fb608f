#pragma once
// The format registry: one row per known file format, in priority order (the first match wins).
// Rows live in GlobalSettingsInstance().FileFormats; ImageIOInitialization fills them once on the
// start-up thread and they are only read afterwards, so workers read them without a lock.
//
// The built-in rows are made from the format descriptors (format_descriptor.h), in registration
// order, and are all internal: the hub reads and writes them through its per-format operations,
// which call the codec slots. The Read/Write/Try procedures of a row only say whether the format
// can be read or written (the built-in ones are do-nothing placeholders).
// Codec authors do not touch this file: see format_descriptor.h.
#include <cstdint>
#include <string>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/format_ids.h"

namespace pav {

class TPxIOParams;

// Parameter pages of the preview dialog a format would show (carried, never shown).
enum TPreviewParamsItem : std::uint8_t { ppALL, ppAUTO, ppJPEG, ppTIFF, ppGIF, ppBMP, ppPCX, ppPNG, ppTGA, ppJ2000 };
using TPreviewParams = std::uint16_t;  // a set: bit n = item n
constexpr TPreviewParams PxPreviewPage(TPreviewParamsItem i) { return TPreviewParams(1u << i); }

using TPxReadImageStream = void (*)(TStream& Stream, TPxBitmap* Bitmap, TPxIOParams& IOParams, TProgressRec& Progress,
                                    bool Preview);
using TPxWriteImageStream = void (*)(TStream& Stream, TPxBitmap* Bitmap, TPxIOParams& IOParams, TProgressRec& Progress);
using TPxTryImageStream = bool (*)(TStream& Stream, int TryingFormat);

void BuiltInReadFunction(TStream&, TPxBitmap*, TPxIOParams&, TProgressRec&, bool);
void BuiltInWriteFunction(TStream&, TPxBitmap*, TPxIOParams&, TProgressRec&);
bool BuiltInTryFunction(TStream&, int);

class TPxFileFormatInfo {
 public:
  int FileType = iofUnknown;
  std::string FullName;
  std::string Extensions;  // upper case, no dots, ";"-separated
  bool InternalFormat = true;
  TPreviewParams DialogPage = 0;
  TPxReadImageStream ReadFunction = nullptr;    // null: not readable
  TPxWriteImageStream WriteFunction = nullptr;  // null: not writable
  TPxTryImageStream TryFunction = nullptr;      // null: no content test
};

// Builds the built-in list: one row per registered format descriptor.
void RegistryAddBuiltInFormats();
// Appends a row; the registry owns it.
void RegistryAddFormat(std::unique_ptr<TPxFileFormatInfo> Item);
// First row with that id, or null.
TPxFileFormatInfo* RegistryFindFormat(int FileType);
// Entries of the row's extension list up to the first empty one; 0 without a row.
int RegistryExtensionCount(int FileType);
// Entry Index (from 0) of the row's extension list; empty when absent.
std::string RegistryExtension(int FileType, int Index);
// Case-insensitive, one leading "." ignored; first row and first entry in order wins.
TPxFileFormatInfo* RegistryFindFormatByExt(const std::string& Ext);
int RegistryFormatIdOfExt(const std::string& Ext);
// "*.tif;*.tiff;..." for the readable and/or writable rows, registry order, no trailing ";".
std::string RegistryExtensionsFilter(bool ForReading, bool ForWriting, bool WithVideo);
void RegistryRemoveFormat(int FileType);
// GIF row readable/writable according to the installed LZW coders.
void RegistryUpdateGIFCapabilities();
void RegistryFree();

}  // namespace pav
