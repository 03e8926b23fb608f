/*
 * Streams the source through zlib in blocks of 64 KiB, so memory use does not grow with the file.
 * The target is kept only if the compressed stream reached its end and the output closed without
 * error.
 */
#include "engine/services/gzip_file.h"

#include <zlib.h>

#include <fstream>
#include <memory>
#include <vector>

#include "engine/services/file_utils.h"

namespace pav {

bool gzip_file(const std::string& source, const std::string& target, const std::string& inner_name) {
  std::ifstream in(source, std::ios::binary);
  if (!in) return false;
  bool ok = false;
  {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own.
    if (!out || deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
      remove_quiet(target);
      return false;
    }
    std::unique_ptr<z_stream, decltype(&deflateEnd)> guard(&z, deflateEnd);
    std::vector<char> name(inner_name.begin(), inner_name.end());
    name.push_back('\0');
    gz_header head{};
    // zlib keeps the pointer, so the name buffer and the header must live until the header is
    // written.
    head.name = reinterpret_cast<Bytef*>(name.data());
    head.os = 3;  // Unix
    deflateSetHeader(&z, &head);
    std::vector<unsigned char> ib(1 << 16), ob(1 << 16);
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      int flush = Z_NO_FLUSH;
      if (z.avail_in == 0) {
        in.read(reinterpret_cast<char*>(ib.data()), std::streamsize(ib.size()));
        if (in.bad()) break;
        z.avail_in = unsigned(in.gcount());
        z.next_in = ib.data();
      }
      if (in.eof() && !in.bad()) flush = Z_FINISH;
      z.avail_out = unsigned(ob.size());
      z.next_out = ob.data();
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) break;
      out.write(reinterpret_cast<const char*>(ob.data()), std::streamsize(ob.size() - z.avail_out));
      if (!out) break;
    }
    // Closing flushes the last buffered bytes, so a full disk may show only now; hence fail() is
    // asked afterwards.
    out.close();
    ok = rc == Z_STREAM_END && !out.fail();
  }
  if (!ok) remove_quiet(target);
  return ok;
}

}  // namespace pav
