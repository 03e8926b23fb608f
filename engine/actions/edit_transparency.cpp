/*
 * Blends the colours onto a background and then gives the image its saved alpha back.
 */
#include "engine/actions/edit_transparency.h"

namespace pav {

int edit_transparency(TPxBitmap& image, int red, int green, int blue) {
  if (!image.GetHasAlphaChannel()) return 0;
  image.SetPixelFormat(px24RGB);
  // Copied first, because the next call removes the channel from the image.
  std::unique_ptr<TPxBitmap> alpha = TPxBitmap::CreateCopy(image.GetAlphaChannel());
  image.RemoveAlphaChannel(true, (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16);
  image.SetAlphaChannel(std::move(alpha));
  return 0;
}

int edit_transparency_action(TActionContext& ctx, TActionCall& call) {
  return ctx.image ? edit_transparency(*ctx.image, call.i(0), call.i(1), call.i(2)) : 1;
}

}  // namespace pav
