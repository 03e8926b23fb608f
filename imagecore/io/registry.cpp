#include "imagecore/io/registry.h"

#include <cctype>

#include "imagecore/io/codec.h"
#include "imagecore/io/global_settings.h"

namespace pav {

namespace {
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto semi = list.find(';', start);
    out.push_back(list.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return out;
}

std::vector<std::unique_ptr<TPxFileFormatInfo>>* rows() { return GlobalSettingsInstance().FileFormats.get(); }

struct BuiltIn {
  int id;
  const char* name;
  const char* exts;
  TPreviewParams page;
  bool read, write;
};
constexpr TPreviewParams P(TPreviewParamsItem i) { return PxPreviewPage(i); }
const BuiltIn kBuiltIn[] = {
    {iofTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", P(ppTIFF), true, true},
    {iofGIF, "CompuServe Bitmap", "GIF", P(ppGIF), true, true},
    {iofJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", P(ppJPEG), true, true},
    {iofPCX, "PaintBrush", "PCX", P(ppPCX), true, true},
    {iofBMP, "Windows Bitmap", "BMP;DIB;RLE", P(ppBMP), true, true},
    {iofBMPRAW, "Raw Bitmap", "", 0, true, true},
    {iofICO, "Windows Icon", "ICO", 0, true, true},
    {iofCUR, "Windows Cursor", "CUR", 0, true, false},
    {iofPNG, "Portable Network Graphics", "PNG", P(ppPNG), true, true},
    {iofDICOM, "DICOM Bitmap", "DCM;DIC;DICOM;V2", 0, true, false},
    {iofWMF, "Windows Metafile", "WMF", 0, true, false},
    {iofEMF, "Enhanced Windows Metafile", "EMF", 0, true, false},
    {iofTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", P(ppTGA), true, true},
    {iofPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", 0, true, true},
    {iofWBMP, "Wireless Bitmap", "WBMP", 0, true, true},
    {iofJP2, "JPEG2000", "JP2", P(ppJ2000), true, true},
    {iofJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", P(ppJ2000), true, true},
    {iofPS, "PostScript Level 2", "PS;EPS", 0, false, true},
    {iofPDF, "Adobe PDF", "PDF", 0, false, true},
    {iofDCX, "Multipage PCX", "DCX", 0, true, true},
    {iofRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", 0, true, false},
    {iofPSD, "Photoshop PSD", "PSD", 0, true, true},
    {iofVOB, "Vectorial objects", "PxV", 0, true, true},
    {iofLYR, "Layers", "LYR", 0, true, true},
    {iofALL, "Layers and objects", "ALL", 0, true, true},
    {iofHDP, "Microsoft HD Photo", "WDP;HDP;JXR", 0, true, true},
};
}  // namespace

void BuiltInReadFunction(TStream&, TPxBitmap*, TPxIOParams&, TProgressRec&, bool) {}
void BuiltInWriteFunction(TStream&, TPxBitmap*, TPxIOParams&, TProgressRec&) {}
bool BuiltInTryFunction(TStream&, int) { return false; }

void RegistryAddBuiltInFormats() {
  auto& s = GlobalSettingsInstance();
  s.FileFormats = std::make_unique<std::vector<std::unique_ptr<TPxFileFormatInfo>>>();
  for (const auto& b : kBuiltIn) {
    // The HD Photo row stands for a platform codec: it exists only when one is installed.
    if (b.id == iofHDP && !PxFindCodec(iofHDP)) continue;
    auto row = std::make_unique<TPxFileFormatInfo>();
    row->FileType = b.id;
    row->FullName = b.name;
    row->Extensions = b.exts;
    row->InternalFormat = true;
    row->DialogPage = b.page;
    row->ReadFunction = b.read ? &BuiltInReadFunction : nullptr;
    row->WriteFunction = b.write ? &BuiltInWriteFunction : nullptr;
    row->TryFunction = &BuiltInTryFunction;
    RegistryAddFormat(std::move(row));
  }
}

void RegistryAddFormat(std::unique_ptr<TPxFileFormatInfo> Item) {
  auto& s = GlobalSettingsInstance();
  if (!s.FileFormats) s.FileFormats = std::make_unique<std::vector<std::unique_ptr<TPxFileFormatInfo>>>();
  s.FileFormats->push_back(std::move(Item));
}

TPxFileFormatInfo* RegistryFindFormat(int FileType) {
  if (auto* r = rows())
    for (auto& row : *r)
      if (row->FileType == FileType) return row.get();
  return nullptr;
}

int RegistryExtensionCount(int FileType) {
  const auto* row = RegistryFindFormat(FileType);
  if (!row || row->Extensions.empty()) return 0;
  int n = 0;
  for (const auto& e : split(row->Extensions)) {
    if (e.empty()) break;
    ++n;
  }
  return n;
}

std::string RegistryExtension(int FileType, int Index) {
  const auto* row = RegistryFindFormat(FileType);
  if (!row || Index < 0) return {};
  const auto parts = split(row->Extensions);
  return Index < static_cast<int>(parts.size()) ? parts[Index] : std::string();
}

TPxFileFormatInfo* RegistryFindFormatByExt(const std::string& Ext) {
  std::string e = lower(Ext);
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  if (e.empty()) return nullptr;
  if (auto* r = rows())
    for (auto& row : *r)
      for (const auto& entry : split(row->Extensions))
        if (!entry.empty() && lower(entry) == e) return row.get();
  return nullptr;
}

int RegistryFormatIdOfExt(const std::string& Ext) {
  const auto* row = RegistryFindFormatByExt(lower(Ext));
  return row ? row->FileType : iofUnknown;
}

std::string RegistryExtensionsFilter(bool ForReading, bool ForWriting, bool WithVideo) {
  std::string out;
  if (auto* r = rows())
    for (auto& row : *r) {
      if (row->Extensions.empty()) continue;
      if (!((ForWriting && row->WriteFunction) || (ForReading && row->ReadFunction))) continue;
      for (const auto& entry : split(row->Extensions))
        if (!entry.empty()) out += "*." + lower(entry) + ";";
    }
  if (WithVideo) out += ForReading ? "*.avi;*.mpe;*.mpg;*.mpeg;*.wmv;" : "*.avi;";
  if (!out.empty()) out.pop_back();
  return out;
}

void RegistryRemoveFormat(int FileType) {
  auto* r = rows();
  if (!r) return;
  for (auto it = r->begin(); it != r->end(); ++it)
    if ((*it)->FileType == FileType) {
      r->erase(it);
      return;
    }
}

void RegistryUpdateGIFCapabilities() {
  auto* row = RegistryFindFormat(iofGIF);
  if (!row) return;
  const auto& s = GlobalSettingsInstance();
  row->ReadFunction = s.DefGIF_LZWDECOMPFUNC ? &BuiltInReadFunction : nullptr;
  row->WriteFunction = s.DefGIF_LZWCOMPFUNC ? &BuiltInWriteFunction : nullptr;
}

void RegistryFree() { GlobalSettingsInstance().FileFormats.reset(); }

}  // namespace pav
