#include "fuzz/fuzz_entry.h"

#include "imagecore/container/bitmap.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/container/startup.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/format_ids.h"
#include "imagecore/io/image_io.h"

namespace pav::fuzz {

void Start() {
  // One thread: band workers cost a start and a hand-over on every input, and a fuzzer gains
  // nothing from them.
  static const bool started = (PxInitialize(), PxCoreSettings().DefaultCoresCount = 1, true);
  (void)started;
}

void LoadAs(const std::uint8_t* Data, std::size_t Size, int Format) {
  Start();
  if (Size == 0) return;
  // The parameters alone first. Under the fuzzer a header that claims many megapixels is not
  // decoded: allocating and clearing a picture that size on every mutated header would leave
  // little time for anything else. The replayed regressions (every other build) decode them all.
  TImageIO params;
  params.ParamsFromBuffer(Data, static_cast<std::int64_t>(Size), Format);
#ifdef PAV_FUZZ_PIXEL_BOUND
  const std::int64_t claimed = std::int64_t(params.Params().Width) * params.Params().Height;
  if (claimed > PAV_FUZZ_PIXEL_BOUND) return;
#endif
  TPxBitmap bmp;
  TImageIO io(&bmp);
  io.LoadFromBuffer(Data, static_cast<std::int64_t>(Size), Format);
  // What the load gives must also go out again: the PNG writer takes the resolution and alpha
  // the file claimed. The writer's own paths (depth, palette, alpha, resolution) are the same on a small picture
  // as on a large one; deflate at its quickest keeps the step from costing more than the load.
  if (!io.Aborting() && !bmp.IsEmpty() && std::int64_t(bmp.GetWidth()) * bmp.GetHeight() <= (1 << 18)) {
    io.Params().PNG_Compression = 1;
    TMemoryStream png;
    io.SaveToStream(png, iofPNG);
  }
}

}  // namespace pav::fuzz
