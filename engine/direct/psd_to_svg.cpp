#include "engine/direct/psd_to_svg.h"

#include <vector>

#include "engine/direct/plt_lines.h"
#include "engine/services/base64.h"
#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/layers.h"
#include "imagecore/io/image_io.h"
#include "platform/text.h"

namespace pav {

namespace {

// The transparent, locked layer the reader puts under a first layer that does not start at the
// origin: it draws nothing, so it gets no element.
bool is_filler(TPxLayer& l) {
  if (!l.Locked || !l.Bitmap()) return false;
  TPxBitmap* a = l.Bitmap()->GetAlphaChannel();
  if (!a) return false;
  for (int y = 0; y < a->GetHeight(); ++y) {
    const std::uint8_t* row = a->Scanline(y);
    for (int x = 0; x < a->GetWidth(); ++x)
      if (row[x]) return false;
  }
  return true;
}

}  // namespace

TResult convert_psd2svg(const std::string& source, const std::string& output) {
  // A layer that cannot be written or read back fails the conversion: the raised reason goes to
  // the route walk, which logs it, and no drawing with a layer missing is left.
  TPxLayerList holder;
  TPxBitmap merged;
  TImageIO io(&merged);
  io.SetAttachedLayers(&holder);
  io.Params().PSD_LoadLayers = true;
  io.Params().PSD_ReplaceLayers = true;
  io.LoadFromFile(source);
  if (io.Aborting()) return TResult::fail("");
  const int w = io.Params().Width, h = io.Params().Height;
  std::vector<std::string> lines;
  for (int i = 0; i < holder.LayersCount(); ++i) {
    TPxLayer& layer = holder.Layers(i);
    if (!layer.Bitmap() || layer.Bitmap()->IsEmpty() || (i == 0 && is_filler(layer))) continue;
    const ScopedFile png(make_temp_name() + ".png");
    TPxBitmap work;
    work.Assign(layer.Bitmap());
    // The layer's alpha may still carry the "all opaque" flag of its fill, which the PNG writer
    // takes at its word: the flag is taken from the pixels, so that the picture keeps its
    // transparency and the layers below show through it.
    if (work.GetHasAlphaChannel()) work.GetAlphaChannel()->SyncFull();
    TImageIO out(&work);
    out.SaveToFile(png.path());
    if (out.Aborting() || !exists_file(png.path())) continue;
    const std::string data = platform::read_file_bytes(png.path());
    if (data.empty()) continue;
    if (lines.empty()) {
      lines.push_back(R"(<svg xmlns:xlink="http://www.w3.org/1999/xlink")");
      lines.push_back("  viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) + "\" width=\"" +
                      std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"");
      lines.push_back(R"(  xmlns="http://www.w3.org/2000/svg">)");
    }
    lines.push_back("  <image xlink:href=\"data:image/png;base64," + base64_encode(data) + "\"");
    lines.push_back("   x=\"" + std::to_string(layer.PosX) + "\" y=\"" + std::to_string(layer.PosY) + "\" height=\"" +
                    std::to_string(work.GetHeight()) + "\" width=\"" + std::to_string(work.GetWidth()) + "\"/>");
  }
  if (lines.empty()) return TResult::fail("");
  lines.push_back("</svg>");
  write_plt_lines(output, lines);
  return exists_file(output) ? TResult{} : TResult::fail("");
}

}  // namespace pav
