#pragma once
// GIF (87a, 89a): one frame read per call, one-frame writes, and in-place frame editing
// (insertion, deletion, the header and NETSCAPE2.0 loop update). The reader delivers a frame at
// its own size with its placement, disposal, delay and transparency in the parameter record;
// GIFLoadImageStream puts the frames together on the logical screen (gif_frames.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/codec.h"

namespace pav {

// The most pixels LZW data of DataBits bits can decode to at the given minimum code size.
std::uint64_t GIFMostPixels(std::uint64_t DataBits, int MinCodeSize);

class TPxIOParams;

// Where a forward read of a GIF's frames stands. Given to a read, it starts at frame `Frame`
// (at stream position `Pos`, -1: the first frame) and, once a read from the first frame has
// walked to the end and set `Count` and `Comments`, stops after the wanted frame.
struct GIFCursor {
  std::int64_t Pos = -1;
  int Frame = 0;
  int Count = -1;
  std::vector<std::string> Comments;
};

// Reads frame Params.GIF_ImageIndex() from the stream's position; ctx.PageCount receives the
// number of frames. A transparent index that is really used comes back in ctx.Mask. With a
// cursor, the read goes on from it and leaves it after the frame read.
void GIFReadImageStream(TPxReadContext& ctx, GIFCursor* Cursor = nullptr);
// The load of a GIF: frames 0 .. GIF_ImageIndex composed on the logical screen (or the one raw
// frame with GIF_RAWLoad), ctx.PageCount the frame count, ctx.Background the file's background
// (or transparent) colour. A parameter read (ctx.Preview) reads the one frame.
void GIFLoadImageStream(TPxReadContext& ctx);
// Writes a complete one-frame GIF (px1g, px8p, px24RGB; other formats are written from a
// px24RGB copy). With ctx.InsertMode the stream holds a GIF and the frame is inserted at
// Params.GIF_ImageIndex() (ctx.Result = frames after the insertion); the header becomes 89a with
// a screen that holds the frame, and a loop extension stays as it was (none is added).
void GIFWriteImageStream(TPxWriteContext& ctx);
// True for the "GIF" signature.
bool GIFTryImageStream(TStream& Stream);

// Inserts Bitmap as frame Params.GIF_ImageIndex() into the GIF that starts at the stream's
// position; the stream is rewritten from there and cut after the new content. Returns the
// frame count after the insertion, 0 (stream unchanged) for a stream that is not a GIF.
// Progress.Aborting is set (stream unchanged) for truncated data, a missing coder, or an index
// with no insertion point (beyond the frame count, or 0 when frame 0 has no graphic control
// extension); *Error then says why.
int GIFInsertImageStream(TStream& Stream, TPxBitmap& Bitmap, TPxIOParams& Params, TProgressRec& Progress,
                         std::string* Error = nullptr);
// The same on a file opened for reading and writing (an open failure raises).
int GIFInsertImageFile(const std::string& FileName, TPxBitmap& Bitmap, TPxIOParams& Params, TProgressRec& Progress,
                       std::string* Error = nullptr);

// Rewrites the header as 89a with a logical screen of at least Width x Height and puts one
// NETSCAPE2.0 loop extension (LoopCount, 0 = forever) right after the global colour table,
// replacing one already there. False (file unchanged) when it is not a GIF.
bool GIFUpdateHeaderAndLoopStream(TStream& Stream, int LoopCount, int Width, int Height);
bool GIFUpdateHeaderAndLoop(const std::string& FileName, int LoopCount, int Width, int Height);

// Index -1: returns the frame count, reading only. Otherwise removes frame Index with its
// graphic control extension and returns the frames kept; with Save the result replaces the
// content (not when the walk met a truncated frame). 0 for data that is not a GIF.
int GIFCountOrDeleteImageStream(TStream& Stream, int Index, bool Save);
int GIFCountOrDeleteImage(const std::string& FileName, int Index, bool Save);

void PxRegisterGIFCodec();

}  // namespace pav
