#include "engine/services/sis_tiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace pav {

namespace fs = std::filesystem;

namespace {

// A little-endian 32-bit field of the header or the table.
std::uint32_t table_u32(const std::string& d, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 3])) << 24;
}

}  // namespace

int sis_tile_table(const std::string& file, std::vector<TSisTile>& tiles, int& columns, int& rows) {
  columns = rows = 0;
  tiles.clear();
  std::ifstream in(file, std::ios::binary);
  std::error_code ec;
  const std::uint64_t length = fs::file_size(file, ec);
  if (!in || ec) return 1;
  // Only the header and the table are read: the tiles stay in the file, which may hold gigabytes.
  auto read_at = [&](std::uint64_t at, std::size_t n) {
    std::string d(n, '\0');
    in.seekg(std::streamoff(at));
    in.read(d.data(), std::streamsize(n));
    d.resize(std::size_t(std::max<std::streamsize>(in.gcount(), 0)));
    in.clear();
    return d;
  };
  const std::string head = read_at(0, 44);
  if (head.size() < 4 || head.compare(0, 3, "SIS") != 0) return 1;
  if (head.size() < 44) return 0;
  const std::uint64_t table = table_u32(head, 32), count = table_u32(head, 40);
  // The table must lie inside the file: a hostile count never drives the walk past its end.
  if (table > length || count > (length - table) / 36) return 0;
  const std::string d = read_at(table, std::size_t(count * 36));
  if (d.size() != count * 36) return 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t e = static_cast<std::size_t>(36 * i);
    if (table_u32(d, e + 16) != 0) continue;
    const std::uint32_t x = table_u32(d, e + 4), y = table_u32(d, e + 8);
    const std::uint64_t offset = table_u32(d, e + 20), size = table_u32(d, e + 28);
    if (x > 0xFFFF || y > 0xFFFF || offset > length || size > length - offset) return 0;
    columns = std::max(columns, static_cast<int>(x));
    rows = std::max(rows, static_cast<int>(y));
    tiles.push_back({x, y, offset, size});
  }
  ++columns, ++rows;
  return 0;
}

}  // namespace pav
