// Camera RAW glue on a tiny DNG built here from a known Bayer pattern, checked against dcraw_emu,
// and Canon CRW heaps built byte by byte for the metadata and embedded-JPEG paths.
#include <gtest/gtest.h>

#include "imagecore/codecs/camera_raw/camera_raw.h"
#include "imagecore/codecs/camera_raw/crw_heap.h"
#include "imagecore/codecs/tests/codec_fixture.h"
#include "imagecore/codecs/tests/camera_raw_fixture.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"
#include "tests/support/tool_skip.h"

using namespace pav;
using namespace pav::testing;
using namespace pav::testing::camera;

namespace camera_raw_test {

struct Ppm {
  int w = 0, h = 0, maxval = 0;
  std::vector<int> v;
};
bool ReadPpm(const std::string& path, Ppm& p) {
  const auto f = ReadFile(path);
  int fields = 0;
  size_t i = 2;
  if (f.size() < 2 || f[0] != 'P' || f[1] != '6') return false;
  int vals[3] = {};
  while (fields < 3 && i < f.size()) {
    while (i < f.size() && isspace(f[i])) ++i;
    int n = 0;
    while (i < f.size() && isdigit(f[i])) n = n * 10 + (f[i++] - '0');
    vals[fields++] = n;
  }
  ++i;
  p.w = vals[0], p.h = vals[1], p.maxval = vals[2];
  const size_t bps = p.maxval > 255 ? 2 : 1, n = size_t(p.w) * p.h * 3;
  if (i + n * bps > f.size()) return false;
  p.v.resize(n);
  for (size_t k = 0; k < n; ++k) p.v[k] = bps == 2 ? f[i + 2 * k] << 8 | f[i + 2 * k + 1] : f[i + k];
  return true;
}

class RawTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(RawTest, DngDecodesLikeDcrawEmuWithBorderTrimAndOrientation) {
  if (!HaveTool("dcraw_emu")) PAV_SKIP_WITHOUT_TOOL();
  struct Case {
    int orientation;
    double aspect;
    int w, h;  // decoder size before the border trim
  };
  // Non-square pixels come out stretched to square ones, every row filled.
  for (const Case& cs : {Case{1, 1, kW, kH}, Case{6, 1, kH, kW}, Case{1, 2, 2 * kW, kH}, Case{1, 0.5, kW, 2 * kH}}) {
    const int orientation = cs.orientation;
    SCOPED_TRACE(orientation);
    SCOPED_TRACE(cs.aspect);
    const std::string f = dir / "t.dng";
    WriteFile(f, MakeDng(orientation, cs.aspect));
    {
      TImageIO io;
      io.ParamsFromFileFormat(f, iofRAW);  // the size a decode will have, without decoding
      EXPECT_EQ(io.Params().Width, cs.w - 2);
      EXPECT_EQ(io.Params().Height, cs.h - 2);
    }
    for (bool native : {false, true}) {
      SCOPED_TRACE(native);
      // dcraw_emu takes the reciprocal of the curve's exponent (RAW_Gamma 0.6).
      std::vector<std::string> args = {"dcraw_emu", "-q", "0", "-g", "1.6666666666666667", "0"};
      if (native) args.push_back("-6");  // 16 bits with the same curve (-4 would be linear)
      args.push_back(f);
      ASSERT_EQ(RunTool(args), 0);
      Ppm ref;
      ASSERT_TRUE(ReadPpm(f + ".ppm", ref));
      TPxBitmap bmp;
      TImageIO io(&bmp);
      io.SetNativePixelFormat(native);
      io.LoadFromFile(f, iofRAW);
      ASSERT_FALSE(io.Aborting()) << io.ErrorText();
      EXPECT_EQ(io.Params().RAW_Camera, "Pictavo TestCam ");
      EXPECT_EQ(io.Params().BitsPerSample, native ? 16 : 8);
      const int ew = cs.w - 2, eh = cs.h - 2;
      ASSERT_EQ(bmp.GetWidth(), ew);
      ASSERT_EQ(bmp.GetHeight(), eh);
      EXPECT_EQ(io.Params().Width, ew);
      EXPECT_EQ(io.Params().Height, eh);
      ASSERT_EQ(ref.w, ew + 2);
      ASSERT_EQ(ref.h, eh + 2);
      ASSERT_EQ(bmp.GetPixelFormat(), native ? px48RGB : px24RGB);
      int worst = 0;
      for (int y = 0; y < eh; ++y)
        for (int x = 0; x < ew; ++x) {
          const int* r = &ref.v[(size_t(y + 1) * ref.w + x + 1) * 3];
          int p[3];
          if (native) {
            const TRGB48 c = bmp.GetPixels_px48RGB(x, y);
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
          } else {
            const TRGB c = bmp.GetPixels(x, y);
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
          }
          for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(p[k] - r[k]));
        }
      EXPECT_EQ(worst, 0);
    }
  }
}

TEST_F(RawTest, HalfSizePreviewAndParameterOnlyReads) {
  const std::string f = dir / "t.dng";
  WriteFile(f, MakeDng(1));
  {
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.Params().RAW_HalfSize = true;
    io.LoadFromFile(f, iofRAW);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    EXPECT_EQ(bmp.GetWidth(), kW / 2);
    EXPECT_EQ(bmp.GetHeight(), kH / 2);
    EXPECT_EQ(io.Params().Width, kW - 2);  // the full size, as without halving
    ASSERT_TRUE(io.Params().EXIF_Bitmap);
    EXPECT_EQ(io.Params().EXIF_Bitmap->GetWidth(), kPW);  // the embedded preview travels along
  }
  {
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.Params().SetRAW_GetExifThumbnail(true);
    io.LoadFromFile(f, iofRAW);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    ASSERT_EQ(bmp.GetWidth(), kPW);
    ASSERT_EQ(bmp.GetHeight(), kPH);
    EXPECT_EQ(bmp.GetPixels(3, 2), (TRGB{200, 40, 45}));
  }
  {
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.ParamsFromFileFormat(f, iofRAW);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    EXPECT_EQ(io.Params().Width, kW - 2);
    EXPECT_EQ(io.Params().Height, kH - 2);
  }
  TPxWideFileStream s(f, fmOpenRead);
  EXPECT_TRUE(RAWTryImageStream(s));
  EXPECT_EQ(s.GetPosition(), 0);
}

// With automatic colours each channel's levels are matched to the thumbnail's, so every decoded
// value is one the thumbnail holds (red steps of 15, green steps of 20, blue 200; or black).
TEST_F(RawTest, AutoAdjustedColoursTakeTheThumbnailsLevels) {
  const std::string f = dir / "t.dng";
  WriteFile(f, MakeDng(1));
  for (bool adjust : {false, true}) {
    SCOPED_TRACE(adjust);
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.Params().RAW_AutoAdjustColors = adjust;
    io.LoadFromFile(f, iofRAW);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    ASSERT_EQ(bmp.GetPixelFormat(), px24RGB);
    int off = 0;
    for (int y = 0; y < bmp.GetHeight(); ++y)
      for (int x = 0; x < bmp.GetWidth(); ++x) {
        const TRGB c = bmp.GetPixels(x, y);
        off += c.r % 15 != 0 || c.g % 20 != 0 || (c.b != 0 && c.b != 200);
      }
    if (adjust) {
      EXPECT_EQ(off, 0);
    } else {
      EXPECT_GT(off, 0);
    }
  }
}

TEST_F(RawTest, HostileFilesFailCleanly) {
  const auto good = MakeDng(1);
  std::vector<std::vector<uint8_t>> bad;
  for (size_t n : {size_t(8), size_t(100), size_t(400), good.size() / 2, good.size() - 100})
    bad.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(n));
  for (size_t at : {size_t(4), size_t(20), size_t(60), size_t(130), size_t(300)}) {
    auto b = good;
    b[at] ^= 0xFF;
    b[at + 1] ^= 0x7F;
    bad.push_back(b);
  }
  bad.push_back(std::vector<uint8_t>(5000, 0x41));
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    WriteFile(dir / "bad.dng", bad[i]);
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.LoadFromFile(dir / "bad.dng", iofRAW);  // may read or fail, never crash
    if (i == bad.size() - 1 || i == 0) {
      EXPECT_TRUE(io.Aborting());
    }
  }
}

// ---- Canon CRW heaps ----

struct CrwRec {
  uint16_t type;
  std::vector<uint8_t> value;  // the value bytes, a nested heap's bytes, or 8 bytes kept in the record
};

struct Order {
  bool be;
  void P16(std::vector<uint8_t>& v, uint32_t x) const {
    if (be) v.push_back(uint8_t(x >> 8)), v.push_back(uint8_t(x));
    else v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8));
  }
  void P32(std::vector<uint8_t>& v, uint32_t x) const {
    if (be) P16(v, x >> 16), P16(v, x & 0xFFFF);
    else P16(v, x & 0xFFFF), P16(v, x >> 16);
  }
};

// Values first, then the record table, then the table's offset in the last four bytes.
std::vector<uint8_t> CrwHeap(const std::vector<CrwRec>& recs, Order o) {
  std::vector<uint8_t> h;
  std::vector<uint32_t> at;
  for (const auto& r : recs) {
    at.push_back(uint32_t(h.size()));
    if (r.type >> 14 == 1) continue;
    h.insert(h.end(), r.value.begin(), r.value.end());
    if (h.size() & 1) h.push_back(0);
  }
  const uint32_t table = uint32_t(h.size());
  o.P16(h, uint32_t(recs.size()));
  for (size_t i = 0; i < recs.size(); ++i) {
    o.P16(h, recs[i].type);
    if (recs[i].type >> 14 == 1) {
      for (size_t k = 0; k < 8; ++k) h.push_back(k < recs[i].value.size() ? recs[i].value[k] : 0);
    } else {
      o.P32(h, uint32_t(recs[i].value.size()));
      o.P32(h, at[i]);
    }
  }
  o.P32(h, table);
  return h;
}

// The 26-byte header: byte order (or two other bytes), its length, "HEAPCCDR", then the heap.
std::vector<uint8_t> CrwFile(const std::vector<uint8_t>& heap, Order o, const char* orderMark) {
  std::vector<uint8_t> f = {uint8_t(orderMark[0]), uint8_t(orderMark[1])};
  o.P32(f, 26);
  for (char c : std::string("HEAPCCDR")) f.push_back(uint8_t(c));
  f.resize(26, 0);
  f.insert(f.end(), heap.begin(), heap.end());
  return f;
}

std::vector<uint8_t> Text(const std::string& s) {
  std::vector<uint8_t> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

// A solid-colour JPEG from our own writer.
std::vector<uint8_t> MakeJpeg(const std::string& path, int w, int h, TRGB colour) {
  TPxBitmap bmp;
  bmp.Allocate(w, h, px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp.SetPixels_px24RGB(x, y, colour);
  TImageIO io(&bmp);
  io.SaveToFile(path, iofJPEG);
  return ReadFile(path);
}

class CrwTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::vector<uint8_t> small = MakeJpeg(dir / "s.jpg", 160, 120, TRGB{0, 0, 200});  // b, g, r: red
  std::vector<uint8_t> large = MakeJpeg(dir / "l.jpg", 320, 240, TRGB{200, 0, 0});  // blue

  // A camera file: the large JPEG, a nested image-properties heap (texts, sensor size, the two
  // setting records, one of them kept in the record itself), then the small JPEG.
  std::vector<uint8_t> Make(Order o, const char* mark = nullptr) {
    std::vector<uint8_t> size;
    o.P32(size, 3000), o.P32(size, 2000);
    std::vector<uint8_t> settings;
    for (uint32_t v : {11, 22, 33, 44, 55}) o.P16(settings, v);
    std::vector<uint8_t> settings2;
    for (uint32_t v : {7, 8}) o.P16(settings2, v);
    std::vector<uint8_t> makeModel = Text("Canon");
    const auto model = Text("Canon EOS Test");
    makeModel.insert(makeModel.end(), model.begin(), model.end());
    const auto inner = CrwHeap({{0x080A, makeModel}, {0x080B, Text("Firmware 1.0.1")}, {0x1810, size},
                                {0x102A, settings}, {0x4000 | 0x102D, settings2}},
                               o);
    const auto props = CrwHeap({{0x0805, Text("A test picture")}, {0x300A, inner}}, o);
    return CrwFile(CrwHeap({{0x2007, large}, {0x300A, props}, {0x2008, small}}, o), o, mark ? mark : o.be ? "MM" : "II");
  }
};

TEST_F(CrwTest, MetadataSmallestThumbnailAndLargestJpegInEveryHeaderForm) {
  struct Form {
    bool be;
    const char* mark;
  };
  for (const Form& form : {Form{false, "II"}, Form{true, "MM"}, Form{false, "\x01\x02"}}) {
    SCOPED_TRACE(form.mark);
    const auto file = Make(Order{form.be}, form.mark);
    TPxMemStream s(file.data(), int64_t(file.size()));
    TImageIO io;
    TPxIOParams& P = io.Params();
    ASSERT_TRUE(CRWReadMetadata(s, P));
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(P.EXIF_Make, "Canon");
    EXPECT_EQ(P.EXIF_Model, "Canon EOS Test");
    EXPECT_EQ(P.EXIF_Software, "Firmware 1.0.1");
    EXPECT_EQ(P.EXIF_ImageDescription, "A test picture");
    EXPECT_EQ(P.EXIF_ExifImageWidth(), 3000);
    EXPECT_EQ(P.EXIF_ExifImageHeight(), 2000);
    ASSERT_TRUE(P.EXIF_Bitmap);
    ASSERT_EQ(P.EXIF_Bitmap->GetWidth(), 160);
    ASSERT_EQ(P.EXIF_Bitmap->GetHeight(), 120);
    const TRGB c = P.EXIF_Bitmap->GetPixels(80, 60);
    EXPECT_GT(c.r, 180);
    EXPECT_LT(c.b, 30);
    // The setting records: as many 16-bit values as the record's bytes hold, in the file's order.
    EXPECT_EQ(P.EXIF_MakerNote.GetIntegerArray(4), (std::vector<int>{11, 22, 33, 44, 55}));
    EXPECT_EQ(P.EXIF_MakerNote.GetIntegerArray(1), (std::vector<int>{7, 8, 0, 0}));

    TPxBitmap full;
    ASSERT_TRUE(RAWLoadEmbeddedJpeg(full, s));
    EXPECT_EQ(s.GetPosition(), 0);
    ASSERT_EQ(full.GetWidth(), 320);
    ASSERT_EQ(full.GetHeight(), 240);
    EXPECT_GT(full.GetPixels(10, 10).b, 180);
  }
}

TEST_F(CrwTest, ThumbnailModeReturnsTheCrwThumbnailThroughTheHub) {
  const std::string f = dir / "t.crw";
  WriteFile(f, Make(Order{false}));
  TPxBitmap bmp;
  TImageIO io(&bmp);
  io.Params().SetRAW_GetExifThumbnail(true);
  io.LoadFromFile(f, iofRAW);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  EXPECT_EQ(bmp.GetWidth(), 160);
  EXPECT_EQ(bmp.GetHeight(), 120);
  EXPECT_EQ(io.Params().EXIF_Model, "Canon EOS Test");
  // Without thumbnail mode the image data is LibRaw's to decode; this one holds none.
  TPxBitmap full;
  TImageIO io2(&full);
  io2.LoadFromFile(f, iofRAW);
  EXPECT_TRUE(io2.Aborting());
  EXPECT_EQ(io2.Params().EXIF_Bitmap->GetWidth(), 160);
}

TEST_F(CrwTest, FilesWithoutAUsableHeapLeaveNoThumbnail) {
  const Order le{false};
  // No CRW header at all.
  const std::vector<uint8_t> junk(64, 'x');
  TPxMemStream s0(junk.data(), int64_t(junk.size()));
  TImageIO io0;
  EXPECT_FALSE(CRWReadMetadata(s0, io0.Params()));
  TPxBitmap bmp;
  EXPECT_FALSE(RAWLoadEmbeddedJpeg(bmp, s0));
  // A heap whose JPEG record holds no JPEG.
  const auto file = CrwFile(CrwHeap({{0x2008, std::vector<uint8_t>(100, 7)}, {0x0805, Text("x")}}, le), le, "II");
  TPxMemStream s(file.data(), int64_t(file.size()));
  TImageIO io;
  ASSERT_TRUE(CRWReadMetadata(s, io.Params()));
  EXPECT_EQ(io.Params().EXIF_ImageDescription, "x");
  ASSERT_TRUE(io.Params().EXIF_Bitmap);
  EXPECT_TRUE(io.Params().EXIF_Bitmap->IsEmpty());
  EXPECT_FALSE(RAWLoadEmbeddedJpeg(bmp, s));
  EXPECT_TRUE(bmp.IsEmpty());
}

// Hostile heaps end quietly: every read stays inside the file and every walk ends.
TEST_F(CrwTest, HostileHeapsNeitherCrashNorHang) {
  const Order le{false};
  auto put32At = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
  };
  std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
  const auto good = Make(le);
  {
    auto f = good;
    put32At(f, f.size() - 4, 0xFFFFFFF0u);  // table offset past the end
    bad.emplace_back("table past the end", f);
  }
  {
    auto f = good;
    put32At(f, 2, 0xFFFFFFFFu);  // header length past the end
    bad.emplace_back("heap past the end", f);
  }
  {
    auto h = CrwHeap({{0x0805, Text("a")}}, le);
    h[h.size() - 4 - 12] = 0xFF, h[h.size() - 4 - 11] = 0xFF;  // count 65535 with one record
    bad.emplace_back("huge count", CrwFile(h, le, "II"));
  }
  {
    auto h = CrwHeap({{0x2007, std::vector<uint8_t>(16, 0)}, {0x0805, Text("a")}}, le);
    put32At(h, h.size() - 4 - 20 + 2, 0xFFFFFF00u);  // the JPEG's size runs past the end
    bad.emplace_back("value past the end", CrwFile(h, le, "II"));
  }
  {
    // A nested heap record that names the heap it sits in.
    auto h = CrwHeap({{0x0805, Text("a")}, {0x300A, std::vector<uint8_t>(8, 0)}}, le);
    const size_t rec = h.size() - 4 - 10;
    put32At(h, rec + 2, uint32_t(h.size()));
    put32At(h, rec + 6, 0);
    bad.emplace_back("self reference", CrwFile(h, le, "II"));
  }
  {
    // Nesting far deeper than any camera writes, each level with a description.
    auto h = CrwHeap({{0x0805, Text("deepest")}}, le);
    for (int i = 0; i < 200; ++i) h = CrwHeap({{0x0805, Text("level")}, {0x300B, h}}, le);
    bad.emplace_back("deep nesting", CrwFile(h, le, "II"));
  }
  {
    // Every record of a full table names the same nested heap, which names itself again.
    auto inner = CrwHeap({{0x2008, small}}, le);
    std::vector<CrwRec> recs(300, CrwRec{0x3004, inner});
    bad.emplace_back("wide fan-out", CrwFile(CrwHeap(recs, le), le, "II"));
  }
  for (size_t n = 0; n < good.size(); n += good.size() / 97 + 1)
    bad.emplace_back("truncated at " + std::to_string(n), std::vector<uint8_t>(good.begin(), good.begin() + int64_t(n)));
  for (const auto& [name, f] : bad) {
    SCOPED_TRACE(name);
    TPxMemStream s(f.data(), int64_t(f.size()));
    TImageIO io;
    CRWReadMetadata(s, io.Params());
    EXPECT_EQ(s.GetPosition(), 0);
    TPxBitmap bmp;
    RAWLoadEmbeddedJpeg(bmp, s);
    if (name == "deep nesting") {
      EXPECT_EQ(io.Params().EXIF_ImageDescription, "level");
    }
    if (name == "wide fan-out") {
      EXPECT_EQ(io.Params().EXIF_Bitmap->GetWidth(), 160);
    }
  }
}

// ---- TIFF-based RAW: EXIF of the DNG, progress and cancel ----

TEST_F(RawTest, DngExifFieldsAreRead) {
  const std::string f = dir / "t.dng";
  WriteFile(f, MakeDng(1));
  const bool tool = HaveTool("exiftool");
  if (tool) {
    ASSERT_EQ(RunTool({"exiftool", "-q", "-overwrite_original", "-ExposureTime=1/125", "-ISO=400",
                       "-ImageDescription=Test scene", f}),
              0);
  }
  TPxBitmap bmp;
  TImageIO io(&bmp);
  io.LoadFromFile(f, iofRAW);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  EXPECT_EQ(bmp.GetWidth(), kW - 2);
  const TPxIOParams& P = io.Params();
  EXPECT_TRUE(P.EXIF_HasEXIFData);
  EXPECT_EQ(P.EXIF_Make, "Pictavo");
  EXPECT_EQ(P.EXIF_Model, "TestCam");
  if (!tool) PAV_SKIP_WITHOUT_TOOL() << "exiftool missing: sub-directory fields not checked";
  EXPECT_EQ(P.EXIF_ImageDescription, "Test scene");
  EXPECT_NEAR(P.EXIF_ExposureTime(), 1.0 / 125, 1e-9);
  EXPECT_EQ(P.EXIF_ISOSpeedRatings[0], 400);
}

TEST_F(RawTest, ProgressRisesThroughTheDecodeAndACancelFailsTheLoad) {
  const std::string f = dir / "t.dng";
  WriteFile(f, MakeDng(1));
  {
    TPxBitmap bmp;
    TImageIO io(&bmp);
    std::vector<int> seen;
    io.OnProgress = [&](void*, int per) { seen.push_back(per); };
    io.LoadFromFile(f, iofRAW);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    for (int step : {70, 85, 90, 100}) EXPECT_NE(std::find(seen.begin(), seen.end(), step), seen.end()) << step;
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int p) { return p > 0 && p < 70; }));  // LibRaw's own stages
  }
  {
    TPxBitmap bmp;
    TImageIO io(&bmp);
    std::vector<int> seen;
    io.OnProgress = [&](void* sender, int per) {
      seen.push_back(per);
      if (per >= 8) static_cast<TImageIO*>(sender)->SetAborting(true);  // stop once unpacking starts
    };
    io.LoadFromFile(f, iofRAW);
    EXPECT_TRUE(io.Aborting());
    EXPECT_FALSE(io.ErrorText().empty());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), 85), seen.end());  // stopped before conversion
  }
}

}  // namespace camera_raw_test
