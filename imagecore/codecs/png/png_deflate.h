#pragma once
// One zlib stream made of segments compressed in parallel. Each segment is primed with the last
// 32 KiB of the data before it as its dictionary and ends on a byte boundary (a sync flush), so
// the segments join into a single standard stream; only the last one finishes it. The result
// decodes to the same bytes as a single-thread stream of the same level and is within a fraction
// of a percent of its size.
#include <cstdint>
#include <functional>
#include <vector>

namespace pav {

// The bytes of segment part [Begin, End) of the uncompressed data, written to Out (which holds
// End - Begin bytes). Called from several threads at once, for parts that may overlap.
using TPxSegmentSource = std::function<void(std::size_t Begin, std::size_t End, std::uint8_t* Out)>;

// Compresses Size bytes that Source produces, in Segments parts run side by side (1: on the
// caller). Level as zlib's (0..9). Raises std::runtime_error when zlib fails.
std::vector<std::uint8_t> PxDeflateSegments(std::size_t Size, const TPxSegmentSource& Source, int Level, int Segments);

}  // namespace pav
