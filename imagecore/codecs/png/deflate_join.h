#pragma once
// Joining whole raw deflate streams: a compressor that only writes complete streams (its last
// block marked final) gives parts that can still be chained into one stream, as a sync flush
// would leave them.
#include <cstddef>
#include <cstdint>

namespace pav {

// Turns the complete raw deflate stream in Data[0, Size) into one that continues: the final
// block's mark is cleared and an empty stored block brings the end to a byte boundary. Data
// must hold Size + 5 bytes. Returns the new size, or 0 when the data is not a deflate stream
// (a block that runs past the end, a code the block's tables do not have).
std::size_t PxDeflateMakeJoinable(std::uint8_t* Data, std::size_t Size);

}  // namespace pav
