#pragma once
// The tile table of a tiled SIS image (the ".ets" file of a VSI slide), read without loading the
// tiles. Plain standard C++ only: the slide converter's own process (large_rasters.h) links it
// without the rest of the engine.
#include <cstdint>
#include <string>
#include <vector>

namespace pav {

// A level-0 tile of a tiled SIS image: its cell and where its JPEG lies in the file.
struct TSisTile {
  std::uint32_t x = 0, y = 0;
  std::uint64_t offset = 0, size = 0;
};
// The level-0 tiles of a tiled SIS image from its header and table, which are all it reads; the
// counts and the result as sis_image_size gives them (a damaged entry ends the table there).
int sis_tile_table(const std::string& file, std::vector<TSisTile>& tiles, int& columns, int& rows);

}  // namespace pav
