#pragma once
// Content detection: the format id of image data from its first bytes, and the byte signatures
// every content test of the system shares (the hub's detection, the engine's real source type
// and its routing probes), so that each signature is written down once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imagecore/container/stream.h"

namespace pav {

// Bytes that stand at a fixed offset from the start of a file of one kind.
struct TPxSignature {
  std::size_t Offset;
  std::string_view Bytes;
};

// Head holds Sig's bytes at Sig's offset within its first Count bytes.
bool PxHasSignature(const std::uint8_t* Head, std::size_t Count, TPxSignature Sig);
inline bool PxHasSignature(const std::vector<std::uint8_t>& Head, TPxSignature Sig) {
  return PxHasSignature(Head.data(), Head.size(), Sig);
}
// Up to Count bytes from the start of the file into Head (fewer for a shorter file). False, with
// Head empty, when the file cannot be opened.
bool PxReadFileHead(const std::string& FileName, std::size_t Count, std::vector<std::uint8_t>& Head);

namespace PxSig {
using namespace std::string_view_literals;
// Raster formats.
inline constexpr TPxSignature JPEGStart{0, "\xFF\xD8"sv};
inline constexpr TPxSignature JPEGJFIF{0, "\xFF\xD8\xFF\xE0"sv};
inline constexpr TPxSignature JPEGTables{0, "\xFF\xD8\xFF\xDB"sv};
inline constexpr TPxSignature JPEGExif{0, "\xFF\xD8\xFF\xE1"sv};
inline constexpr TPxSignature JFIFTag{0, "JFIF\0"sv};  // a bare JFIF tag, as some old writers begin
inline constexpr TPxSignature PNG{0, "\x89PNG\r\n\x1A\n"sv};
inline constexpr TPxSignature PNGStart{0, "\x89PNG\r\n"sv};
inline constexpr TPxSignature GIF{0, "GIF"sv};
inline constexpr TPxSignature GIF8{0, "GIF8"sv};
inline constexpr TPxSignature BMP{0, "BM"sv};
inline constexpr TPxSignature PCXTag{0, "PCX\0"sv};
inline constexpr TPxSignature PCX2Tag{0, "PCX2\0"sv};
inline constexpr TPxSignature PCXv2{0, "\x0A\x02\x01\x01"sv};
inline constexpr TPxSignature PCXv3{0, "\x0A\x03\x01\x01"sv};
inline constexpr TPxSignature PCXv5{0, "\x0A\x05\x01\x01"sv};
inline constexpr TPxSignature TIFFTag{0, "TIFF\0"sv};
inline constexpr TPxSignature TIFFLittle{0, "II*\0"sv};
inline constexpr TPxSignature BigTIFFLittle{0, "II+\0"sv};
inline constexpr TPxSignature BigTIFFBig{0, "MM\0+"sv};
inline constexpr TPxSignature PGMBinary{0, "P5\n"sv};
inline constexpr TPxSignature PSD{0, "8BPS"sv};
inline constexpr TPxSignature JP2{0, "\0\0\0\x0CjP"sv};
inline constexpr TPxSignature DICOM{128, "DICM"sv};
inline constexpr TPxSignature DICOMBare{0, "DICM"sv};
inline constexpr TPxSignature FITS{0, "SIMPLE  ="sv};
inline constexpr TPxSignature EXR{0, "\x76\x2F\x31\x01"sv};
inline constexpr TPxSignature JBIG2{0, "\x97JB2\r\n\x1A\n"sv};
inline constexpr TPxSignature AVIF{4, "ftypavif"sv};
inline constexpr TPxSignature RIFF{0, "RIFF"sv};
inline constexpr TPxSignature WebP{8, "WEBP"sv};
inline constexpr TPxSignature WebPAnimation{30, "ANIM"sv};  // the animation chunk of an extended WebP
inline constexpr TPxSignature MIFF{0, "MIFF\0"sv};
inline constexpr TPxSignature WMF{0, "\xD7\xCD\xC6\x9A"sv};
inline constexpr TPxSignature WPG{0, "\xFFWPC"sv};
// Documents, drawings and containers.
inline constexpr TPxSignature PDF{0, "%PDF"sv};
inline constexpr TPxSignature PostScript{0, "%!PS"sv};
inline constexpr TPxSignature PostScriptAdobe{0, "%!PS-Adobe-"sv};
inline constexpr TPxSignature RTF{0, "{\\rtf1"sv};
inline constexpr TPxSignature SWF{0, "FWS"sv};
inline constexpr TPxSignature Gzip{0, "\x1F\x8B\x08"sv};
inline constexpr TPxSignature Zip{0, "PK"sv};
inline constexpr TPxSignature ZipEntry{0, "PK\x03"sv};
inline constexpr TPxSignature OfficeOpenXML{30, "[Content_Types].xml"sv};  // first entry of the package
inline constexpr TPxSignature OLE{0, "\xD0\xCF"sv};
inline constexpr TPxSignature OLEFull{0, "\xD0\xCF\x11\xE0"sv};
inline constexpr TPxSignature DWG{0, "AC"sv};
inline constexpr TPxSignature DWGVersion{0, "AC10"sv};
inline constexpr TPxSignature HPGL{0, "IN;"sv};
inline constexpr TPxSignature PCLPlot{0, "\x1B%0BBP"sv};
inline constexpr TPxSignature AFP{0, "\x5A\x00\x16\xD3\xA8\xC6"sv};
inline constexpr TPxSignature XPML{0, "<xpml"sv};
inline constexpr TPxSignature LDraw{0, "0 "sv};
inline constexpr TPxSignature Mesh{0, "mesh"sv};
inline constexpr TPxSignature QuickTake{0, "qktk"sv};
inline constexpr TPxSignature ElecbyteSFF{0, "Elecby"sv};
inline constexpr TPxSignature UnigraphicsCGM{0, "\x00\x35\x14Unigraphics Metafile"sv};
inline constexpr TPxSignature SMS001{0, "\x01\x00\x73\x6D\x73\x3A"sv};
}  // namespace PxSig

// The format id of the data at the stream's position, or 0; the position is unchanged. Never
// raises. Codec tests come from the codec slots (codec.h) in a fixed order.
int DetectFormatOfStream(TStream& Stream);
// The file's id, reconciled with its extension: with Strict, content and extension must agree
// (icon and cursor data take the extension's id); without, the content wins except that
// TIFF-structured data named as camera RAW is RAW. 0 for a missing or unreadable file.
int DetectFormatOfFile(const std::string& FileName, bool Strict);
// The same over a stream already open on that file (the position is unchanged).
int DetectFormatOfFileStream(TStream& Stream, const std::string& FileName, bool Strict);
// "RIFF" and, 4 bytes on, "AVI ".
bool AVITryImageStream(TStream& Stream);
// Position (from the stream's position) of the first FF D8 FF within the first 150 positions, or -1.
int JPEGFindImageStart(TStream& Stream);

}  // namespace pav
