#pragma once
// One zlib stream made of parts compressed in parallel (the way pigz does it). Each part is
// primed with the last 32 KiB of the data before it as its dictionary and ends on a byte
// boundary (a sync flush), so the parts join into a single standard stream; only the last one
// finishes it. The parts have a fixed size, so the stream is the same for any number of threads
// above one (one thread that no other can join, see PxCoresToLend, codes larger parts); it
// decodes to the same bytes as a single-thread stream of the same level and is within a fraction
// of a percent of its size.
#include <cstdint>
#include <functional>
#include <vector>

namespace pav {

// The bytes of part [Begin, End) of the uncompressed data, written to Out (which holds
// End - Begin bytes). Called from several threads at once, for parts that may overlap.
using TPxSegmentSource = std::function<void(std::size_t Begin, std::size_t End, std::uint8_t* Out)>;
// Takes the next piece of the stream, in order; the first holds the zlib header, the last the
// checksum.
using TPxSegmentSink = std::function<void(const std::uint8_t* Data, std::size_t Size)>;

// Compresses Size bytes that Source produces on Threads threads (1: on the caller), handing the
// stream to Sink a piece per part while the next parts are compressed. Level as zlib's (0..9, or
// Z_DEFAULT_COMPRESSION for its default 6).
// Raises std::runtime_error when zlib fails.
void PxDeflateSegmentsTo(std::size_t Size, const TPxSegmentSource& Source, int Level, int Threads,
                         const TPxSegmentSink& Sink);
// The same stream in one buffer.
std::vector<std::uint8_t> PxDeflateSegments(std::size_t Size, const TPxSegmentSource& Source, int Level, int Threads);

}  // namespace pav
