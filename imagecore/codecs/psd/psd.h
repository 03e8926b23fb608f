#pragma once
// Photoshop PSD (version 1): the merged image, the image resources this system keeps
// (resolution, IPTC, thumbnail, ICC profile, transparency index, XMP) and the layers with their
// user masks. Modes: bitmap, grey, indexed, RGB, CMYK, multichannel, duotone and Lab at the
// depths 1 (bitmap), 8 and 16; RAW and PackBits data. Anything else fails with a reason.
#include <memory>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/layers.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/codec.h"

namespace pav {

class TPxIOParams;

using TPxLayerVector = std::vector<std::unique_ptr<TPxLayer>>;

// True for a header with "8BPS", version 1, 1-24 channels, depth 1-16 and mode 0-9.
bool PSDTryImageStream(TStream& Stream);

// Reads from ctx.Stream's position into ctx.Bitmap and ctx.Params (ctx.Preview or no bitmap:
// parameters only). Layers (may be null) receives the layers in file order, each user mask as a
// hidden IsMask layer right after its layer; a file with one layer always fills it, several
// layers only with LoadLayers. The merged image is decoded when no layer was delivered (or with
// Params.GetThumbnail(), the thumbnail). Bad data fails the context with its reason.
void PSDReadImageStream(TPxReadContext& ctx, bool LoadLayers, TPxLayerVector* Layers);

// Writes Bitmap (the merged image; null: the first layer's image) with Layers (may be empty;
// a mask layer right after a layer becomes that layer's user mask) to ctx.Stream. The layers'
// images are converted to the file's mode, given alpha and resized in place. The merged image's
// alpha is written as its extra channel. Unwritable formats fail the context with the reason.
void PSDWriteImageStream(TPxWriteContext& ctx, TPxBitmap* Bitmap, const std::vector<TPxLayer*>& Layers);

// A single layer's transparency placed on an image of the merged size (null without alpha).
std::unique_ptr<TPxBitmap> PSDLayerAlphaFor(TPxBitmap& Bitmap, const TPxLayer& Layer);

// The registry slot: a read delivers the merged image (with a single layer's transparency),
// a write the bitmap without layers.
void PxRegisterPSDCodec();

}  // namespace pav
