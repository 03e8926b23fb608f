#pragma once
// Procedure shapes under which the settings and the parameter record hold the LZW coders of GIF
// and TIFF, with the state handles they pass. The GIF and TIFF codecs define the coders and
// install them when image I/O starts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pav {

using TGIFLZWDecompFunc = bool (*)(std::span<const uint8_t>, size_t&, int, int, bool,
                                   std::span<uint8_t>);
using TGIFLZWCompFunc = void (*)(std::vector<uint8_t>&, int, int, bool,
                                 std::span<const uint8_t>, int);

struct TIFFLZWDecoder;
struct TIFFLZWDecoderDeleter {
  void operator()(TIFFLZWDecoder* d) const;
};
// Decoder state of one strip; empty before the first row, reset() frees it.
using TIFFLZWDecodeId = std::unique_ptr<TIFFLZWDecoder, TIFFLZWDecoderDeleter>;

struct TIFFLZWLine {
  const uint8_t* data = nullptr;  // line_size bytes; nullptr when the stream is corrupt
  size_t valid = 0;               // bytes that came from the stream; the rest are zero
};

struct TIFFLZWEncoder;
struct TIFFLZWEncoderDeleter {
  void operator()(TIFFLZWEncoder* e) const;
};
using TIFFLZWEncodeId = std::unique_ptr<TIFFLZWEncoder, TIFFLZWEncoderDeleter>;

using TTIFFLZWDecompFunc = TIFFLZWLine (*)(std::span<const uint8_t>, size_t, TIFFLZWDecodeId&,
                                           int);
using TTIFFLZWCompFunc = void (*)(std::span<const uint8_t>, std::vector<uint8_t>&,
                                  TIFFLZWEncodeId&);

}  // namespace pav
