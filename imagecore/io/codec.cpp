/*
 * Holds the process-wide list of format descriptors, at most one per id, along with the error
 * reporting of the read and write contexts and two gates on image size. Other units hand in an
 * installer with PxSetCodecInstaller, and PxInstallCodecs runs it later. Lookups return pointers
 * into the list, which stay good until PxClearCodecs.
 */
#include "imagecore/io/codec.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "imagecore/container/numbers.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/io_params.h"

namespace pav {

namespace {
// Registration order is the registry's order; the records never move once added.
std::vector<std::unique_ptr<TPxFormatDescriptor>> g_formats;

TPxFormatDescriptor* findFormat(int FileType) {
  for (auto& d : g_formats)
    if (d->Id == FileType) return d.get();
  return nullptr;
}
void (*g_installer)() = nullptr;  // constant-initialised: set from other units' static start-up
}  // namespace

void PxSetCodecInstaller(void (*Install)()) { g_installer = Install; }

void PxInstallCodecs() {
  if (g_installer) g_installer();
}

// A reason left by Incomplete() gives way to the first real failure, as the load was not aborted
// then; after the abort the reason stays. The test must therefore run before Progress.Abort().
void TPxReadContext::Fail(const std::string& Reason) {
  if (Error.empty() || !Aborted()) Error = Reason;
  Progress.Abort();
}

void TPxReadContext::Incomplete(const std::string& Reason) {
  Params.Incomplete = true;
  if (Error.empty()) Error = Reason;
}

void TPxWriteContext::Fail(const std::string& Reason) {
  if (Error.empty()) Error = Reason;
  Progress.Abort();
}

// A known id is overwritten in place, which keeps its position and the pointers already handed
// out. Ids at or below iofUnknown are ignored.
void PxRegisterFormat(const TPxFormatDescriptor& Descriptor) {
  if (Descriptor.Id <= iofUnknown) return;
  if (auto* have = findFormat(Descriptor.Id))
    *have = Descriptor;
  else
    g_formats.push_back(std::make_unique<TPxFormatDescriptor>(Descriptor));
}

const TPxFormatDescriptor* PxFindFormat(int FileType) { return findFormat(FileType); }

std::vector<const TPxFormatDescriptor*> PxFormats() {
  std::vector<const TPxFormatDescriptor*> out;
  out.reserve(g_formats.size());
  for (const auto& d : g_formats) out.push_back(d.get());
  return out;
}

void PxRegisterCodec(int FileType, const TPxCodec& Codec) {
  if (auto* have = findFormat(FileType)) {
    // Only the slots change; the rest of the descriptor stays.
    have->Codec = Codec;
    return;
  }
  TPxFormatDescriptor d;
  d.Id = FileType;
  d.Codec = Codec;
  PxRegisterFormat(d);
}

// A non-null result can still have empty slots, so callers test the slot they need.
const TPxCodec* PxFindCodec(int FileType) {
  const auto* d = findFormat(FileType);
  return d ? &d->Codec : nullptr;
}

void PxClearCodecs() { g_formats.clear(); }

bool PxDataCanFill(std::int64_t DecodedBytes, std::int64_t DataBytes, std::int64_t MaxExpansion, std::string* Reason) {
  constexpr std::int64_t kSlack = std::int64_t(16) << 20;
  const std::int64_t data = std::max<std::int64_t>(DataBytes, 0);
  // Dividing avoids the overflow that DataBytes * MaxExpansion could cause. With 100,000,000 bytes
  // beyond the 16 MiB slack and an expansion of 100, at least 1,000,001 bytes of data are
  // required.
  if (DecodedBytes <= kSlack || data >= (DecodedBytes - kSlack) / std::max<std::int64_t>(MaxExpansion, 1) + 1) return true;
  if (Reason)
    *Reason = "the image declares " + std::to_string(DecodedBytes) + " bytes of pixels, more than its " +
              std::to_string(data) + " bytes of data can hold";
  return false;
}

bool PxCheckImageSize(std::int64_t Width, std::int64_t Height, int BitsPerPixel, std::string* Reason) {
  const auto& s = GlobalSettingsInstance();
  auto refuse = [&](const std::string& why) {
    if (Reason) *Reason = why;
    return false;
  };
  const std::string size = std::to_string(Width) + " x " + std::to_string(Height);
  if (Width < 1 || Height < 1) return refuse("image size " + size + " is empty");
  if (BitsPerPixel < 1 || BitsPerPixel > 128) return refuse(std::to_string(BitsPerPixel) + " bits per pixel");
  if (Width > s.MaxImageSide || Height > s.MaxImageSide) return refuse("image size " + size + " is too large");
  const std::int64_t row = PxBitmapRowLen(Width, BitsPerPixel, 32);
  // Height is at least 1 by now, so the division is defined, and it keeps row * Height from
  // overflowing. Rows count with their padding: 101 pixels at 24 bits take 304 bytes, not 303.
  if (row <= 0 || row > s.MaxImageBytes / Height)
    return refuse("image size " + size + " at " + std::to_string(BitsPerPixel) + " bits is too large");
  return true;
}

}  // namespace pav
