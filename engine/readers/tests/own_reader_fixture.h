#pragma once
// The engine's own parsers under test: a reader unit run on bytes the test writes, its
// intermediate TIFF decoded by ImageMagick and described by tiffinfo.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/readers/pav_read.h"
#include "engine/services/temp_names.h"
#include "imagecore/codecs/tests/small_codec_helpers.h"
#include "imagecore/container/startup.h"
#include "settings/main_settings.h"
#include "tests/support/tool_skip.h"

namespace pav::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put_le16(Bytes& b, unsigned v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
inline void put_be16(Bytes& b, unsigned v) { b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); }
inline void put_be32(Bytes& b, std::uint32_t v) { put_be16(b, v >> 16), put_be16(b, v & 0xFFFF); }
inline void put_text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

class OwnReader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PxInitialize(); }
  void SetUp() override {
    set_engine_temp_folder(dir / "");
    settings.SetDefault();
    settings.vector_zoom = 100;
  }
  void TearDown() override { set_engine_temp_folder(""); }

  // Runs the reader on a file of these bytes; o_file is dir/out.tif. 0 when it left pages, else 1
  // with its reason in r.error_text, noted as the chain notes it.
  int run(const TReaderFn& reader, const std::string& name, const Bytes& bytes) {
    src = dir / name;
    WriteFile(src, bytes);
    out = dir / "out.tif";
    std::error_code ec;
    std::filesystem::remove(out, ec);
    r.s_file = src;
    r.o_file = out;
    r.pSettings = &settings;
    r.error_text.clear();
    r.read_16_bit = false;
    return r.take(reader(r, 0)).ok() ? 0 : 1;
  }
  // The intermediate file as ImageMagick decodes it (page Index, or the only one).
  Rgba decoded(int Index = -1) { return MagickRGBA(out, dir, Index); }
  // tiffinfo's report of the intermediate file.
  std::string tiffinfo() {
    const std::string txt = dir / "tiffinfo.txt";
    RunToolOut({"tiffinfo", out}, txt);
    const Bytes b = ReadFile(txt);
    return {b.begin(), b.end()};
  }
  static bool tools() { return HaveMagick() && HaveTool("tiffinfo"); }

  TempDir dir;
  TMainSettings settings;
  TPavRead r;
  std::string src, out;
};

// RGBA of pixel (x, y).
inline std::vector<int> px(const Rgba& d, int x, int y, int W) {
  const std::size_t i = (std::size_t(y) * W + x) * 4;
  return {d.px[i], d.px[i + 1], d.px[i + 2], d.px[i + 3]};
}

}  // namespace pav::testing
