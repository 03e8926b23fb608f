#include "imagecore/io/detect.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "imagecore/container/file_stream.h"
#include "imagecore/container/text_routines.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/registry.h"

namespace pav {

namespace {
// Up to n bytes at the current position, the position put back.
std::size_t peek(TStream& s, void* buf, std::size_t n) {
  const auto p = s.GetPosition();
  const auto got = s.Read(buf, static_cast<std::int64_t>(n));
  s.SetPosition(p);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool codecTry(TStream& s, int id) {
  const auto* c = PxFindCodec(id);
  if (!c || !c->Try) return false;
  const auto p = s.GetPosition();
  bool ok = false;
  try {
    ok = c->Try(s);
  } catch (...) {
    ok = false;
  }
  s.SetPosition(p);
  return ok;
}

// The test functions of registry rows that other packages add.
int otherPackagesTest(TStream& s, std::int64_t start) {
  if (auto* rows = GlobalSettingsInstance().FileFormats.get())
    for (auto& row : *rows) {
      if (!row->TryFunction) continue;
      s.SetPosition(start);
      const bool hit = row->TryFunction(s, row->FileType);
      s.SetPosition(start);
      if (hit) return row->FileType;
    }
  return iofUnknown;
}

// The detection steps that belong to no codec, at their ranks among the codec tests.
struct FixedStep {
  int Rank;
  int (*Run)(TStream& s, std::int64_t start);
};
const FixedStep kFixedSteps[] = {
    {PxProbeRank::AVI, [](TStream& s, std::int64_t) { return AVITryImageStream(s) ? int(iofAVI) : int(iofUnknown); }},
    // The view-pack formats (vector objects, layers) have no test here.
    {PxProbeRank::JPEGScan,
     [](TStream& s, std::int64_t) { return JPEGFindImageStart(s) >= 0 ? int(iofJPEG) : int(iofUnknown); }},
    {PxProbeRank::OtherPackages, otherPackagesTest},
};
}  // namespace

bool PxHasSignature(const std::uint8_t* Head, std::size_t Count, TPxSignature Sig) {
  return Head && Sig.Offset <= Count && Sig.Bytes.size() <= Count - Sig.Offset &&
         std::memcmp(Head + Sig.Offset, Sig.Bytes.data(), Sig.Bytes.size()) == 0;
}

bool PxReadFileHead(const std::string& FileName, std::size_t Count, std::vector<std::uint8_t>& Head) {
  Head.clear();
  std::FILE* f = std::fopen(FileName.c_str(), "rb");
  if (!f) return false;
  Head.resize(Count);
  const std::size_t got = Count ? std::fread(Head.data(), 1, Count, f) : 0;
  std::fclose(f);
  Head.resize(got);
  return true;
}

bool AVITryImageStream(TStream& Stream) {
  std::uint8_t b[12];
  if (peek(Stream, b, 12) < 12) return false;
  return std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "AVI ", 4) == 0;
}

int JPEGFindImageStart(TStream& Stream) {
  std::uint8_t b[152];
  const auto n = peek(Stream, b, sizeof b);
  for (std::size_t i = 0; i + 2 < n && i < 150; ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xD8 && b[i + 2] == 0xFF) return static_cast<int>(i);
  return -1;
}

int DetectFormatOfStream(TStream& Stream) {
  int result = iofUnknown;
  std::int64_t start = 0;
  try {
    start = Stream.GetPosition();
    // The size as the low 32 bits, compared signed, like the stream headers' length field.
    const auto size = static_cast<std::int32_t>(static_cast<std::uint32_t>(Stream.GetSize()));
    std::uint8_t h[128] = {};
    const auto n = peek(Stream, h, sizeof h);
    auto has = [&](TPxSignature s) { return PxHasSignature(h, n, s); };
    if (size > 12 && n >= 12 && has(PxSig::JFIFTag)) return iofJPEG;
    if (size > 13 && has(PxSig::GIF)) return iofGIF;
    if (size > 12 && n >= 12 && has(PxSig::PCX2Tag)) return iofPCX;
    if (size > 4 && has(PxSig::PCXTag)) return iofPCX;
    if (size > 14 && has(PxSig::BMP)) return iofBMP;
    if (size > 128 && n >= 2 && h[0] == 0x0A && h[1] <= 5) return iofPCX;
    if (size > 12 && n >= 12 && has(PxSig::TIFFTag)) return iofTIFF;
    // The codec tests by rank, with the steps no codec owns at their own ranks.
    std::vector<const TPxFormatDescriptor*> probes;
    for (const auto* d : PxFormats())
      if (d->Probe.Rank > 0 && d->Codec.Try) probes.push_back(d);
    std::stable_sort(probes.begin(), probes.end(),
                     [](const auto* a, const auto* b) { return a->Probe.Rank < b->Probe.Rank; });
    std::size_t next = 0;
    auto fixedStepsBefore = [&](int rank) {
      for (; next < std::size(kFixedSteps) && kFixedSteps[next].Rank < rank; ++next)
        if (const int id = kFixedSteps[next].Run(Stream, start)) return id;
      return int(iofUnknown);
    };
    for (const auto* d : probes) {
      if (const int id = fixedStepsBefore(d->Probe.Rank)) return id;
      if (size > d->Probe.MinSize && codecTry(Stream, d->Id)) return d->Id;
    }
    if (const int id = fixedStepsBefore(std::numeric_limits<int>::max())) return id;
  } catch (...) {
    // A probe that raises on these bytes has not recognised them: the answer is "unknown".
  }
  try {
    Stream.SetPosition(start);
  } catch (...) {
    // A stream that cannot go back is left where it is; the caller reads it again from its own start.
  }
  return result;
}

int DetectFormatOfFile(const std::string& FileName, bool Strict) {
  int result = iofUnknown;
  if (FileName.empty() || !PxFileExists(FileName)) return iofUnknown;
  try {
    TPxWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    result = DetectFormatOfFileStream(f, FileName, Strict);
  } catch (...) {
    // A file that cannot be opened has no known format; the load that follows says why.
  }
  return result;
}

int DetectFormatOfFileStream(TStream& Stream, const std::string& FileName, bool Strict) {
  int result = DetectFormatOfStream(Stream);
  const auto* row = RegistryFindFormatByExt(PxExtractFileExtW(FileName, false));
  if (row && row->FileType == iofRAW && result == iofTIFF) result = iofRAW;
  if (row && !row->InternalFormat) return row->FileType;
  if (Strict && result != iofUnknown) {
    if (!row)
      result = iofUnknown;
    else if (result == iofICO || result == iofCUR)
      result = row->FileType;
    else if (result != row->FileType)
      result = iofUnknown;
  }
  return result;
}

}  // namespace pav
