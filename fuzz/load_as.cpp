#include "fuzz/fuzz_entry.h"

#include "imagecore/container/bitmap.h"
#include "imagecore/container/startup.h"
#include "imagecore/io/image_io.h"

namespace pav::fuzz {

void LoadAs(const std::uint8_t* Data, std::size_t Size, int Format) {
  static const bool started = (PxInitialize(), true);
  (void)started;
  if (Size == 0) return;
  TPxBitmap bmp;
  TImageIO io(&bmp);
  io.LoadFromBuffer(Data, static_cast<std::int64_t>(Size), Format);
  TImageIO params;
  params.ParamsFromBuffer(Data, static_cast<std::int64_t>(Size), Format);
}

}  // namespace pav::fuzz
