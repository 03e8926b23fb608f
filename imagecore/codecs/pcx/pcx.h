#pragma once
// PCX and DCX codec: PCX images of 1, 2, 4 and 8 bits in one plane, 24 bits in three planes and
// 16 colours in four 1-bit planes, raw or run-length coded; DCX containers, a table of PCX pages.
// Writes 1, 4, 8 and 24 bits; DCX pages are inserted at an index.
#include <cstdint>
#include <vector>

#include "imagecore/io/codec.h"

namespace pav {

// Reads the PCX image at the stream's position, ctx.DataLength bytes long (0: to the end).
void PCXReadImageStream(TPxReadContext& ctx);
// Writes a PCX image at the stream's position. 1 bit when BitsPerSample is 1, else
// BitsPerSample x SamplesPerPixel (4, 8 or 24); any other depth fails.
void PCXWriteImageStream(TPxWriteContext& ctx);

// True when the stream starts with the DCX magic and every table entry lies inside it.
bool DCXTryImageStream(TStream& Stream);
// Entries of the page table; the position is restored.
int DCXImageCount(TStream& Stream);
// Reads page DCX_ImageIndex (clamped to the pages there are; the index fields take the page read).
void DCXReadImageStream(TPxReadContext& ctx);
// Inserts the image as page DCX_ImageIndex (0..page count) into the DCX the stream holds (an
// empty stream becomes a one-page DCX). A page that goes last is appended in place when the table
// has room; otherwise the whole stream is rewritten. ctx.Result = page count.
void DCXWriteImageStream(TPxWriteContext& ctx);
// Leaves the first Keep pages of the DCX the stream holds: the later ones leave the table and,
// when they lie behind every kept page, the stream. False when the stream is no DCX.
bool DCXTruncatePages(TStream& Stream, int Keep);

// One line of Count bytes, Stride apart, as PCX run-length codes (padded to an even length).
std::vector<std::uint8_t> PCXEncodeLine(const std::uint8_t* Bytes, int Count, int Stride);

void PxRegisterPCXFormat();
void PxRegisterDCXFormat();

}  // namespace pav
