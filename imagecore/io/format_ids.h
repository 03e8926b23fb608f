#pragma once
// Integer ids of the image file formats. The hub dispatches on them, content detection returns
// them and TPxIOParams::FileType stores them. 0 means that no format was recognised.
namespace pav {

using TPxIOFileFormatId = int;

constexpr TPxIOFileFormatId iofUnknown = 0;
constexpr TPxIOFileFormatId iofTIFF = 1;
constexpr TPxIOFileFormatId iofGIF = 2;
constexpr TPxIOFileFormatId iofJPEG = 3;
constexpr TPxIOFileFormatId iofPCX = 4;
constexpr TPxIOFileFormatId iofBMP = 5;
constexpr TPxIOFileFormatId iofICO = 6;
constexpr TPxIOFileFormatId iofCUR = 7;
constexpr TPxIOFileFormatId iofPNG = 8;
constexpr TPxIOFileFormatId iofWMF = 9;
constexpr TPxIOFileFormatId iofEMF = 10;
constexpr TPxIOFileFormatId iofTGA = 11;
constexpr TPxIOFileFormatId iofPXM = 12;
constexpr TPxIOFileFormatId iofJP2 = 13;
constexpr TPxIOFileFormatId iofJ2K = 14;
constexpr TPxIOFileFormatId iofAVI = 15;  // no registry row
constexpr TPxIOFileFormatId iofWBMP = 16;
constexpr TPxIOFileFormatId iofPS = 17;
constexpr TPxIOFileFormatId iofPDF = 18;
constexpr TPxIOFileFormatId iofDCX = 19;
constexpr TPxIOFileFormatId iofRAW = 20;
constexpr TPxIOFileFormatId iofBMPRAW = 21;
constexpr TPxIOFileFormatId iofWMV = 22;   // no registry row
constexpr TPxIOFileFormatId iofMPEG = 23;  // no registry row
constexpr TPxIOFileFormatId iofPSD = 24;
constexpr TPxIOFileFormatId iofVOB = 25;
constexpr TPxIOFileFormatId iofLYR = 26;
constexpr TPxIOFileFormatId iofALL = 27;
constexpr TPxIOFileFormatId iofDICOM = 28;
constexpr TPxIOFileFormatId iofHDP = 29;
// Ids from here on are free for formats that bring their id in their own folder.
constexpr int kPxFormatIdCount = 30;

}  // namespace pav
