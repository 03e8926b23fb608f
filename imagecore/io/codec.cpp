#include "imagecore/io/codec.h"

#include <algorithm>
#include <array>
#include <optional>

#include "imagecore/container/numbers.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/io_params.h"

namespace pav {

namespace {
std::array<std::optional<TPxCodec>, kPxFormatIdCount> g_codecs;
void (*g_installer)() = nullptr;  // constant-initialised: set from other units' static start-up
}  // namespace

void PxSetCodecInstaller(void (*Install)()) { g_installer = Install; }

void PxInstallCodecs() {
  if (g_installer) g_installer();
}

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

void PxRegisterCodec(int FileType, const TPxCodec& Codec) {
  if (FileType > 0 && FileType < kPxFormatIdCount) g_codecs[FileType] = Codec;
}

const TPxCodec* PxFindCodec(int FileType) {
  if (FileType <= 0 || FileType >= kPxFormatIdCount || !g_codecs[FileType]) return nullptr;
  return &*g_codecs[FileType];
}

void PxClearCodecs() {
  for (auto& c : g_codecs) c.reset();
}

bool PxDataCanFill(std::int64_t DecodedBytes, std::int64_t DataBytes, std::int64_t MaxExpansion, std::string* Reason) {
  constexpr std::int64_t kSlack = std::int64_t(16) << 20;
  const std::int64_t data = std::max<std::int64_t>(DataBytes, 0);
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
  if (row <= 0 || row > s.MaxImageBytes / Height)
    return refuse("image size " + size + " at " + std::to_string(BitsPerPixel) + " bits is too large");
  return true;
}

}  // namespace pav
