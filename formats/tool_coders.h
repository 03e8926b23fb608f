#pragma once
// How outside Debian converters name the formats they read and write, beside the format
// catalogue that owns every extension list: the first outside decoder of a rare raster
// extension (ImageMagick's or GraphicsMagick's coder, or a netpbm program), and the ImageMagick
// coder that writes an extension.
#include <string_view>

namespace pav::formats {

enum class TOutsideDecoder { Magick, Gm, Netpbm };

struct TOutsideDecoderRow {
  const char* ext;  // lower case, no dot
  TOutsideDecoder decoder;
  const char* name;  // the coder of ImageMagick or GraphicsMagick, or the netpbm program
};

// The outside decoder of an extension (with or without its dot, any case); null when none has it.
const TOutsideDecoderRow* outside_decoder_of(std::string_view ext);

// The ImageMagick coder that writes the extension (with or without its dot, any case) ("FAX"
// for "fax"); empty when none is named.
std::string_view magick_write_coder(std::string_view ext);

// The legacy types the "save_more" writer takes and what writes each on Linux.
struct TLegacyWriteType {
  const char* ext;    // lower case, no dot
  const char* coder;  // ImageMagick's coder; "ilbm": netpbm's ppmtoilbm; empty: no Debian program
  const char* name;   // what the user knows the type as
};
// The legacy type of an extension (lower case, no dot); null when it is none.
const TLegacyWriteType* legacy_write_type(std::string_view ext);

// The demuxers a video source may be read with (ffmpeg's and libavformat's names).
inline constexpr const char* kVideoDemuxers =
    "3gp,asf,avi,dv,flv,gxf,h261,h263,h264,hevc,m4v,matroska,webm,mjpeg,mov,mp4,m4a,3g2,mj2,mpeg,mpegts,mpegvideo,"
    "ogg,rawvideo,rm,rtp,vob";

}  // namespace pav::formats
