#pragma once
// Format descriptors: everything the image core knows of one file format in one record, registered
// by the format's own folder (imagecore/codecs/<format>/). The registry rows (registry.h), the
// hub's load and save framing and its per-format members (image_io.h) are all read from here.
//
// To add a format, e.g. QOI:
//
//   // imagecore/codecs/qoi/qoi.h: its id (the first after the ids of format_ids.h; a later
//   // format takes the one after the highest a codec folder takes) and its registration
//   inline constexpr TPxIOFileFormatId iofQOI = kPxFormatIdCount;
//   void PxRegisterQOIFormat();
//
//   // imagecore/codecs/qoi/qoi.cpp: read, write and probe in the context form of codec.h, then
//   void PxRegisterQOIFormat() {
//     PxRegisterFormat({.Id = iofQOI, .FullName = "Quite OK Image", .Extensions = "QOI",
//                       .Codec = {.Read = QOIReadImage, .Write = QOIWriteImage, .Try = QOITryImageStream},
//                       .Probe = {.Rank = 450}, .Load = TPxLoadFraming{}, .Save = TPxSaveFraming{}});
//   }
//
//   // imagecore/codecs/register_codecs.cpp: one line, at the place of its registry row
//   PxRegisterQOIFormat();
//
// Registration runs at image I/O start-up (PxInitialize) on one thread, before any worker
// starts; descriptors are only read afterwards. The registry lists formats in registration order
// (the first row that claims an extension wins).
#include <cstdint>
#include <optional>
#include <vector>

#include "imagecore/io/codec.h"
#include "imagecore/io/registry.h"

namespace pav {

// How the hub frames a load around the codec's Read: the steps of the common sequence it keeps.
struct TPxLoadFraming {
  int FileBuffer = 0;    // read buffer of the file form (TPxBufferedReadStream), 0: none
  int StreamBuffer = 0;  // the same for the stream form
  bool RemoveAlpha = true, DefaultDPI = true, AdjustAspect = true;
  bool PassDataLength = false;           // the reader gets the length of the image data
  const char* StreamHeader = nullptr;    // 12-byte stream header tag of the stream form ("TIFF")
  bool HeaderOnlyWithStreamHeaders = false;  // then read (and required) only with StreamHeaders
  bool EmptyNameIgnored = false;         // a load of "" does nothing at all, not even notify
};

// How the hub frames a save around the codec's Write.
struct TPxSaveFraming {
  bool To24Bit = false;     // px24RGB unless already px24RGB or px1g
  bool Keep48File = false;  // with To24Bit: px48RGB stays in the file form
  bool PassMask = false;    // a copy of the alpha channel for the writer
  const char* StreamHeader = nullptr;  // 12-byte stream header of the stream forms, with StreamHeaders
};

// The place of a format's Try slot in content detection (DetectFormatOfStream): the tests run
// from the lowest rank up, and the steps that belong to no codec of this build sit at the ranks of
// PxProbeRank. Rank 0: detection does not ask this Try (a signature check stands for it).
struct TPxProbe {
  int Rank = 0;
  std::int64_t MinSize = 0;  // asked only of data longer than this
};
namespace PxProbeRank {
inline constexpr int AVI = 300;            // the RIFF AVI header
inline constexpr int JPEGScan = 500;       // a JPEG start within the first bytes
inline constexpr int OtherPackages = 600;  // the test functions of registry rows added from outside
}  // namespace PxProbeRank

struct TPxFormatDescriptor {
  int Id = iofUnknown;
  const char* FullName = "";
  const char* Extensions = "";        // the registry row's: upper case, no dots, ";"-separated
  const char* SaveExtensions = nullptr;  // names a save by file name maps here; null: Extensions
  TPreviewParams DialogPage = 0;
  TPxCodec Codec = {};                               // the slots (codec.h)
  TPxProbe Probe = {};
  std::optional<TPxLoadFraming> Load = std::nullopt;  // absent: the hub has no load for it
  std::optional<TPxSaveFraming> Save = std::nullopt;  // absent: the hub has no save for it
  // Listed as readable / writable although nothing here reads or writes it (formats of another
  // package that keeps them in the same registry).
  bool ListedReadable = false, ListedWritable = false;
  // No reader here: a load by this id goes by the file's extension instead.
  bool LoadByExtension = false;

  bool Readable() const { return Codec.Read || Codec.Render || ListedReadable; }
  bool Writable() const { return Codec.Write || Codec.OpenDocument || ListedWritable; }
};

// Adds a format (a descriptor of an id already there replaces it in its place). Start-up only.
void PxRegisterFormat(const TPxFormatDescriptor& Descriptor);
// The descriptor of an id, or null.
const TPxFormatDescriptor* PxFindFormat(int FileType);
// Every registered format in registration order.
std::vector<const TPxFormatDescriptor*> PxFormats();

// The formats of the view pack (vector objects, layers): listed, read and written outside the hub.
void PxRegisterViewPackFormats();

}  // namespace pav
