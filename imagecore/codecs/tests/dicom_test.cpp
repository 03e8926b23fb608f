/*
 * Checks the DICOM reader on data sets built in memory and on files made by dcmtk and other
 * command-line tools. Most tests build a data set with TDicomWriter, turn it into bytes with
 * File(), decode it through readDicom and look at the TReadResult. Expected values are either
 * worked out by hand or come from a second decoder, whose PNM output or tag dump is parsed here.
 * The tests on the DICOMTools fixture need external programs and keep their files in its temporary
 * folder; those on DICOMReader run from memory alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "imagecore/codecs/dicom/dicom.h"
#include "imagecore/codecs/tests/codec_fixture.h"
#include "imagecore/codecs/tests/lossless_jpeg_writer.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/io_params.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace dicom_test {

using testing::HaveTool;
using testing::ReadFile;
using testing::RunTool;
using testing::TempDir;
using testing::WriteFile;

// Writes DICOM files byte by byte: preamble, meta group (always explicit little-endian), then
// the data set in the chosen syntax.
struct TDicomWriter {
  // Syntax decides how elements are encoded at the moment they are added, so it has to be set
  // before the first Add, Text, US or Image call.
  enum TSyntax { ExplicitLE, ImplicitLE, ExplicitBE };
  TSyntax Syntax = ExplicitLE;
  // Changes just the UID in the meta group; the elements are still encoded as Syntax says.
  // Encapsulated tests use this to name a JPEG syntax over explicit little-endian data.
  std::string TS;  // the transfer syntax written, when not the one of Syntax
  // The encoded elements in the order they were added. Nothing sorts them, so the caller's order
  // is the order in the file.
  std::vector<std::uint8_t> Set;

  static void put16(std::vector<std::uint8_t>& b, std::uint32_t v, bool be) {
    if (be)
      b.push_back(std::uint8_t(v >> 8)), b.push_back(std::uint8_t(v));
    else
      b.push_back(std::uint8_t(v)), b.push_back(std::uint8_t(v >> 8));
  }
  static void put32(std::vector<std::uint8_t>& b, std::uint32_t v, bool be) {
    if (be)
      put16(b, v >> 16, true), put16(b, v & 0xFFFF, true);
    else
      put16(b, v & 0xFFFF, false), put16(b, v >> 16, false);
  }
  // Appends one element to b. Group 2 is written as explicit little-endian whatever syn says. The
  // value is taken as it is: padding to an even length, and the closing delimiters of an undefined
  // length, are the caller's work.
  static void element(std::vector<std::uint8_t>& b, TSyntax syn, std::uint16_t g, std::uint16_t e, const std::string& vr,
                      const std::vector<std::uint8_t>& v, bool undefinedLength = false) {
    const bool be = syn == ExplicitBE && g != 2;
    put16(b, g, be), put16(b, e, be);
    const std::uint32_t len = undefinedLength ? 0xFFFFFFFFu : std::uint32_t(v.size());
    // Implicit syntax has no VR in the file, just a 32-bit length, so the vr argument leaves no
    // trace and the reader must find the type elsewhere.
    if (syn == ImplicitLE && g != 2) {
      put32(b, len, false);
    } else {
      b.push_back(std::uint8_t(vr[0])), b.push_back(std::uint8_t(vr[1]));
      // These VRs have two reserved bytes and a 32-bit length; the others a 16-bit length. An
      // undefined length therefore needs one of these, since 0xFFFFFFFF would be cut to 16 bits.
      if (vr == "OB" || vr == "OW" || vr == "SQ" || vr == "UN" || vr == "UT")
        put16(b, 0, be), put32(b, len, be);
      else
        put16(b, len, be);
    }
    b.insert(b.end(), v.begin(), v.end());
  }
  void Add(std::uint16_t g, std::uint16_t e, const std::string& vr, const std::vector<std::uint8_t>& v, bool undef = false) {
    element(Set, Syntax, g, e, vr, v, undef);
  }
  void Text(std::uint16_t g, std::uint16_t e, const std::string& vr, std::string s) {
    // DICOM values have an even length. UIDs are filled up with a zero byte, other text with a
    // blank: "1.2.3" becomes 6 bytes.
    if (s.size() & 1) s += vr == "UI" ? '\0' : ' ';
    Add(g, e, vr, std::vector<std::uint8_t>(s.begin(), s.end()));
  }
  void US(std::uint16_t g, std::uint16_t e, std::uint16_t v) {
    std::vector<std::uint8_t> b;
    // The value must use the same byte order as the element header, so it follows Syntax as well.
    put16(b, v, Syntax == ExplicitBE);
    Add(g, e, "US", b);
  }
  // Header of a grey or RGB image.
  void Image(int w, int h, int spp, int bitsAlloc, int bitsStored, const std::string& photo = "MONOCHROME2") {
    US(0x0028, 0x0002, std::uint16_t(spp));
    Text(0x0028, 0x0004, "CS", photo);
    if (spp == 3) US(0x0028, 0x0006, 0);
    US(0x0028, 0x0010, std::uint16_t(h));
    US(0x0028, 0x0011, std::uint16_t(w));
    US(0x0028, 0x0100, std::uint16_t(bitsAlloc));
    US(0x0028, 0x0101, std::uint16_t(bitsStored));
    US(0x0028, 0x0102, std::uint16_t(bitsStored - 1));
    US(0x0028, 0x0103, 0);
  }
  // Puts the file together. Without the preamble the bare data set is returned, with neither the
  // "DICM" mark nor a meta group to tell its syntax.
  std::vector<std::uint8_t> File(bool preamble = true) const {
    std::vector<std::uint8_t> f;
    if (!preamble) return Set;
    f.assign(128, 0);
    f.insert(f.end(), {'D', 'I', 'C', 'M'});
    std::vector<std::uint8_t> meta;
    element(meta, ExplicitLE, 2, 1, "OB", {0, 1});
    std::string cls = "1.2.840.10008.5.1.4.1.1.7";
    element(meta, ExplicitLE, 2, 2, "UI", std::vector<std::uint8_t>(cls.begin(), cls.end()));
    std::string inst = "1.2.3.4";
    inst += '\0';
    element(meta, ExplicitLE, 2, 3, "UI", std::vector<std::uint8_t>(inst.begin(), inst.end()));
    std::string ts = Syntax == ImplicitLE ? "1.2.840.10008.1.2" : Syntax == ExplicitBE ? "1.2.840.10008.1.2.2" : "1.2.840.10008.1.2.1";
    if (!TS.empty()) ts = TS;
    if (ts.size() & 1) ts += '\0';
    element(meta, ExplicitLE, 2, 0x10, "UI", std::vector<std::uint8_t>(ts.begin(), ts.end()));
    std::vector<std::uint8_t> gl;
    // The group length counts the bytes that follow its own element, so the other meta elements
    // are collected first and measured before anything is written to f.
    put32(gl, std::uint32_t(meta.size()), false);
    element(f, ExplicitLE, 2, 0, "UL", gl);
    f.insert(f.end(), meta.begin(), meta.end());
    f.insert(f.end(), Set.begin(), Set.end());
    return f;
  }
};

struct TReadResult {
  bool Ok = false;
  std::string Error;
  TPxBitmap Bitmap;
  TPxIOParams Params;
};

// Decodes file from memory into r. The reader signals failure through the abort flag that pr
// points to, and the text comes from the context; both are locals, so they are copied into r
// before returning. The index is zero-based.
void readDicom(const std::vector<std::uint8_t>& file, TReadResult& r, int index = 0, bool preview = false,
               TPxDICOMRange range = pxdrAdjust) {
  TPxMemStream s(file.data(), std::int64_t(file.size()));
  bool abort = false;
  TProgressRec pr;
  pr.Aborting = &abort;
  r.Params.DICOM_Range = range;
  r.Params.SetImageIndex(index);
  TPxReadContext ctx(s, &r.Bitmap, r.Params, pr);
  ctx.Preview = preview;
  DICOMReadImageStream(ctx);
  r.Ok = !abort;
  r.Error = ctx.Error;
}

// Reads a 16-bit grey sample in the machine's own byte order; the bitmap must be px16g.
std::uint16_t g16(TPxBitmap& b, int x, int y) { return reinterpret_cast<std::uint16_t*>(b.GetScanLine(y))[x]; }

// Packs each value into two bytes, low byte first, keeping its low 16 bits, for pixel data in
// little-endian syntaxes.
std::vector<std::uint8_t> le16(const std::vector<int>& v) {
  std::vector<std::uint8_t> b;
  for (int x : v) TDicomWriter::put16(b, std::uint32_t(x), false);
  return b;
}

// An 8-bit grey ramp, 16 x 8.
TDicomWriter greyRamp(TDicomWriter::TSyntax syn = TDicomWriter::ExplicitLE) {
  TDicomWriter w;
  w.Syntax = syn;
  w.Text(0x0008, 0x0060, "CS", "OT");
  w.Text(0x0010, 0x0010, "PN", "Doe^Jane");
  w.Image(16, 8, 1, 8, 8);
  std::vector<std::uint8_t> px;
  // 128 samples from 0 to 254, so none wraps around.
  for (int i = 0; i < 128; ++i) px.push_back(std::uint8_t(i * 2));
  w.Add(0x7FE0, 0x0010, "OB", px);
  return w;
}

TEST(DICOMReader, NativeGreyInEverySyntaxAndWithoutPreamble) {
  for (auto syn : {TDicomWriter::ExplicitLE, TDicomWriter::ImplicitLE, TDicomWriter::ExplicitBE}) {
    SCOPED_TRACE(int(syn));
    const auto f = greyRamp(syn).File();
    TPxMemStream ms(f.data(), std::int64_t(f.size()));
    EXPECT_TRUE(DICOMTryImageStream(ms));
    TReadResult r;
    readDicom(f, r);
    ASSERT_TRUE(r.Ok) << r.Error;
    ASSERT_EQ(r.Bitmap.GetPixelFormat(), px8g);
    EXPECT_EQ(r.Bitmap.GetWidth(), 16);
    EXPECT_EQ(r.Params.Height, 8);
    // Sample 5 of the first row is 5 * 2 = 10; the last one is 127 * 2 = 254.
    EXPECT_EQ(r.Bitmap.GetScanLine(0)[5], 10);
    EXPECT_EQ(r.Bitmap.GetScanLine(7)[15], 254);
    EXPECT_EQ(r.Params.DICOM_Tags.GetTagString(0x0028, 0x0011), "16");
    EXPECT_EQ(r.Params.DICOM_Tags.GetTagString(0x0010, 0x0010), "Doe^Jane");
  }
  // A bare implicit data set: read, but not recognised by the content test.
  const auto bare = greyRamp(TDicomWriter::ImplicitLE).File(false);
  TPxMemStream ms(bare.data(), std::int64_t(bare.size()));
  // Without the "DICM" mark the content test says no, while an explicit read still has to work out
  // that the set is implicit little-endian.
  EXPECT_FALSE(DICOMTryImageStream(ms));
  TReadResult r;
  readDicom(bare, r);
  ASSERT_TRUE(r.Ok) << r.Error;
  // Row 1 starts at sample 16, hence 32.
  EXPECT_EQ(r.Bitmap.GetScanLine(1)[0], 32);
}

TEST(DICOMReader, Packed12BitStartsAtTheValue) {
  // Width 3: two triples a row, the fourth sample dropped.
  TDicomWriter w;
  w.Image(3, 2, 1, 12, 12);
  w.Text(0x0028, 0x1050, "DS", "2048");
  w.Text(0x0028, 0x1051, "DS", "4096");
  // Row samples 0x000, 0x800, 0xFFF (+ pad) and 0xFFF, 0x800, 0x000.
  auto pack = [](int a, int b) {
    // Two 12-bit samples fill three bytes: the low byte of a, then a's high four bits below b's
    // low four, then b's high byte. pack(0xFFF, 0x800) gives FF 0F 80.
    return std::vector<std::uint8_t>{std::uint8_t(a & 0xFF), std::uint8_t((a >> 8) | (b & 0x0F) << 4), std::uint8_t(b >> 4)};
  };
  std::vector<std::uint8_t> px;
  for (auto p : {pack(0x000, 0x800), pack(0xFFF, 0), pack(0xFFF, 0x800), pack(0x000, 0)})
    px.insert(px.end(), p.begin(), p.end());
  w.Add(0x7FE0, 0x0010, "OB", px);
  TReadResult r;
  readDicom(w.File(), r);
  ASSERT_TRUE(r.Ok) << r.Error;
  ASSERT_EQ(r.Bitmap.GetPixelFormat(), px16g);
  EXPECT_EQ(g16(r.Bitmap, 0, 0), 0);
  EXPECT_EQ(g16(r.Bitmap, 2, 0), 65535);
  EXPECT_EQ(g16(r.Bitmap, 0, 1), 65535);
  EXPECT_EQ(g16(r.Bitmap, 2, 1), 0);
  // With centre 2048 and width 4096 the sample 2048 lands at ((2048 - 2047.5) / 4095 + 0.5) *
  // 65535, about 32776. The margin also admits a plain halving to 32768.
  EXPECT_NEAR(g16(r.Bitmap, 1, 0), 32768, 64);
}

// A 16-bit CT-like image with rescale and an optional window.
TDicomWriter ct(const std::string& centre, const std::string& width, bool mono1 = false) {
  // The intercept of -1024 and the slope of 1 turn the stored values 0 to 4000 into -1024 to 2976.
  // An empty centre or width leaves that element out altogether.
  TDicomWriter w;
  // The blanks and small letters are intended: the reader has to trim the value and ignore case
  // before it compares.
  w.Image(4, 2, 1, 16, 16, mono1 ? " monochrome1 " : "MONOCHROME2");
  if (!centre.empty()) w.Text(0x0028, 0x1050, "DS", centre);
  if (!width.empty()) w.Text(0x0028, 0x1051, "DS", width);
  w.Text(0x0028, 0x1052, "DS", "-1024");
  w.Text(0x0028, 0x1053, "DS", "1");
  w.Add(0x7FE0, 0x0010, "OW", le16({0, 1000, 1024, 1025, 1034, 2000, 3000, 4000}));
  return w;
}

TEST(DICOMReader, RescaleAndWindowIncludingWidthOneAndCentreZero) {
  struct Case {
    const char *c, *w;
    std::vector<int> expect;  // full 16-bit scale; -1: not checked
  } cases[] = {
      // No window: v = raw - 1024 stretched from -1024..2976 to 0..65535.
      {"", "", {0, -1, 16776, -1, -1, -1, -1, 65535}},
      // Centre 0, width 1: a threshold at -0.5 (a centre of 0 is a value, not "no window").
      {"0", "1", {0, 0, 65535, 65535, 65535, 65535, 65535, 65535}},
      // First values only: centre 5, width 20: 0 up to -5, linear below 14, 65535 above.
      {"5\\40", "20\\80", {0, 0, 17246, -1, 51738, 65535, 65535, 65535}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.c) + "/" + k.w);
    TReadResult r;
    readDicom(ct(k.c, k.w).File(), r);
    ASSERT_TRUE(r.Ok) << r.Error;
    for (int i = 0; i < 8; ++i)
      if (k.expect[i] >= 0) EXPECT_NEAR(g16(r.Bitmap, i % 4, i / 4), k.expect[i], 1) << i;
  }
  // Black/white mode: one offset for the whole image (the largest negative magnitude).
  TReadResult r;
  // Here no stretching takes place: the lowest value -1024 plus the offset 1024 gives 0, and the
  // highest 2976 plus 1024 gives 4000.
  readDicom(ct("", "").File(), r, 0, false, pxdrSetBlackWhite);
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Params.DICOM_WindowCenterOffset, 1024);
  EXPECT_EQ(g16(r.Bitmap, 0, 0), 0);
  EXPECT_EQ(g16(r.Bitmap, 3, 1), 4000);
  // MONOCHROME1, with blanks and small letters, is inverted.
  TReadResult m;
  readDicom(ct("", "", true).File(), m);
  ASSERT_TRUE(m.Ok) << m.Error;
  EXPECT_EQ(g16(m.Bitmap, 0, 0), 65535);
  EXPECT_EQ(g16(m.Bitmap, 3, 1), 0);
}

TEST(DICOMReader, FramesPreviewAndRGB) {
  TDicomWriter w;
  w.Image(2, 1, 3, 8, 8, "RGB");
  w.Text(0x0028, 0x0008, "IS", "3");
  // Three frames of 2 x 1 RGB pixels, 6 bytes each. The tens digit tells the frame, so a wrong
  // frame offset shows in the value itself: frame 2 starts at byte 12 with 21.
  w.Add(0x7FE0, 0x0010, "OB", {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26});
  // Index 2 is the last frame; index 7 lies past the end and is expected to be brought back to 2,
  // not refused.
  for (int idx : {2, 7}) {
    TReadResult r;
    readDicom(w.File(), r, idx);
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Params.ImageIndex(), 2);
    EXPECT_EQ(r.Params.ImageCount(), 3);
    ASSERT_EQ(r.Bitmap.GetPixelFormat(), px24RGB);
    const auto* p = reinterpret_cast<TRGB*>(r.Bitmap.GetScanLine(0));
    EXPECT_EQ(p[0].r, 21);
    EXPECT_EQ(p[0].b, 23);
    EXPECT_EQ(p[1].g, 25);
  }
  TReadResult pv;
  // A preview fills in the size and the frame count but leaves the bitmap empty.
  readDicom(w.File(), pv, 0, true);
  EXPECT_TRUE(pv.Ok);
  EXPECT_EQ(pv.Params.Width, 2);
  EXPECT_EQ(pv.Params.ImageCount(), 3);
  EXPECT_EQ(pv.Bitmap.GetWidth(), 0);
  const auto f = w.File();
  TPxMemStream ms(f.data(), std::int64_t(f.size()));
  EXPECT_EQ(DICOMImageCountOfStream(ms), 3);
}

TEST(DICOMReader, HostileFilesFailCleanly) {
  std::vector<std::vector<std::uint8_t>> files;
  {  // huge dimensions, few bytes
    TDicomWriter w;
    // The header claims 65535 * 65535 * 2 bytes, over 8 GB, against 8 bytes of data. The reader
    // must notice this before it relies on the size.
    w.Image(65535, 65535, 1, 16, 16);
    w.Add(0x7FE0, 0x0010, "OW", le16({1, 2, 3, 4}));
    files.push_back(w.File());
  }
  {  // an element length past the end
    auto f = greyRamp().File();
    // The pixel element still announces 128 bytes while 118 are left.
    f.resize(f.size() - 10);
    files.push_back(f);
  }
  {  // sequences nested 200 deep, undefined lengths
    TDicomWriter w;
    std::vector<std::uint8_t> b;
    // Each level adds a sequence and an item, both open-ended and never closed, so a reader that
    // recurses needs a depth limit or an end-of-data check.
    for (int i = 0; i < 200; ++i) {
      TDicomWriter::element(b, w.Syntax, 0x0008, 0x1140, "SQ", {}, true);
      TDicomWriter::put16(b, 0xFFFE, false), TDicomWriter::put16(b, 0xE000, false), TDicomWriter::put32(b, 0xFFFFFFFF, false);
    }
    w.Set = b;
    files.push_back(w.File());
  }
  {  // a frame index whose offset overflows
    TDicomWriter w;
    // One frame is 60000 * 60000 * 3 = 10,800,000,000 bytes, so a single frame size already
    // exceeds 32 bits; the frame index then multiplies it by up to 999999.
    w.Image(60000, 60000, 3, 8, 8, "RGB");
    w.Text(0x0028, 0x0008, "IS", "1000000");
    w.Add(0x7FE0, 0x0010, "OB", {1, 2, 3, 4});
    files.push_back(w.File());
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    TReadResult r;
    // The huge index is clamped or refused by the reader; either way each of these files must end
    // in an error with a text.
    readDicom(files[i], r, 999999);
    EXPECT_FALSE(r.Ok) << i;
    EXPECT_FALSE(r.Error.empty()) << i;
    // The ramp holds the patient name "Doe^Jane". An error text may end up in a log, so it must
    // not quote values from the file.
    EXPECT_EQ(r.Error.find("Doe"), std::string::npos);
  }
  // Every truncation of a good file either decodes or fails; none crashes.
  const auto good = greyRamp().File();
  // Lengths go up in steps of three bytes. The outcome isn't asserted, since some cuts may still
  // be readable; the check is that each call returns.
  for (std::size_t n = 0; n < good.size(); n += 3) {
    TReadResult r;
    readDicom(std::vector<std::uint8_t>(good.begin(), good.begin() + n), r);
  }
}

// ---- fixtures made by dcmtk, compared with dcmtk's own decoder

struct TPnm {
  int W = 0, H = 0, C = 1, Max = 255;
  std::vector<int> V;
};

// Unlike the fixture's ReadPnm, this one also reads the text forms P2 and P3, in which dcmj2pnm
// writes its 16-bit output (+opw). Binary samples are taken as single bytes, so 16-bit references
// have to come as text. The result is true when exactly W * H * C samples were read.
bool readPnm(const std::string& path, TPnm& p) {
  const auto b = ReadFile(path);
  std::string s(b.begin(), b.end());
  std::istringstream in(s);
  std::string magic;
  auto number = [&] {  // header fields, skipping comment lines
    in >> std::ws;
    // Comments may stand before any header number, so they are skipped here and not once for the
    // whole header.
    while (in.peek() == '#') {
      std::string c;
      std::getline(in, c);
      in >> std::ws;
    }
    int v = 0;
    in >> v;
    return v;
  };
  in >> magic;
  p.W = number(), p.H = number(), p.Max = number();
  if (magic != "P2" && magic != "P3" && magic != "P5" && magic != "P6") return false;
  p.C = (magic == "P3" || magic == "P6") ? 3 : 1;
  const std::size_t n = std::size_t(p.W) * p.H * p.C;
  if (magic == "P2" || magic == "P3") {
    int v;
    while (p.V.size() < n && in >> v) p.V.push_back(v);
  } else {
    // The stream stops right after maxval. One white space byte follows, then the samples, which
    // are taken from b because formatted input would skip bytes that look like blanks.
    std::size_t at = std::size_t(in.tellg()) + 1;
    for (std::size_t i = 0; i < n && at < b.size(); ++i, ++at) p.V.push_back(b[at]);
  }
  return p.V.size() == n;
}

// Returns one channel with c = 0 for red, whatever the bitmap's layout. The -1 for other formats
// is no possible sample value.
int sampleAt(TPxBitmap& b, int x, int y, int c) {
  switch (b.GetPixelFormat()) {
    case px8g: return b.GetScanLine(y)[x];
    case px16g: return g16(b, x, y);
    // 24-bit pixels are stored blue first, so red (c = 0) is at offset 2. The 48-bit pixels below
    // are stored red first and need no such turn.
    case px24RGB: return b.GetScanLine(y)[3 * x + (2 - c)];
    case px48RGB: return reinterpret_cast<std::uint16_t*>(b.GetScanLine(y))[3 * x + c];
    default: return -1;
  }
}

// Compares the whole image but reports one number, the largest difference, so that a bad decode
// gives one failure and not thousands. It returns void because ASSERT_EQ leaves the function with
// a bare return, and a size mismatch has to stop before samples are read out of range.
void expectLike(TPxBitmap& b, const TPnm& p, int tol) {
  ASSERT_EQ(b.GetWidth(), p.W);
  ASSERT_EQ(b.GetHeight(), p.H);
  int worst = 0;
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x)
      for (int c = 0; c < p.C; ++c)
        worst = std::max(worst, std::abs(sampleAt(b, x, y, c) - p.V[std::size_t((y * p.W + x) * p.C + c)]));
  EXPECT_LE(worst, tol);
}

// GoogleTest makes a new fixture object for each test, so every test has its own folder, which is
// removed when the object is destroyed.
class DICOMTools : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* t : {"dcmj2pnm", "dcmcrle", "img2dcm", "dcmdump", "dcmconv", "convert", "cjpeg"})
      if (!HaveTool(t)) PAV_SKIP_WITHOUT_TOOL() << t << " is not installed";
  }
  TempDir dir;
};

TEST_F(DICOMTools, RLEAndBigEndianDecodeLikeDcmtk) {
  // 16-bit windowed image, and 8-bit RGB: through dcmcrle and dcmconv +tb.
  TDicomWriter g;
  g.Image(64, 32, 1, 16, 12);
  g.Text(0x0028, 0x1050, "DS", "2048");
  g.Text(0x0028, 0x1051, "DS", "2000");
  std::vector<int> v;
  // 37 has no common factor with 4096, so the 2048 samples are all different and spread over the
  // whole 12-bit range.
  for (int i = 0; i < 64 * 32; ++i) v.push_back((i * 37) % 4096);
  g.Add(0x7FE0, 0x0010, "OW", le16(v));
  WriteFile(dir / "g.dcm", g.File());
  TDicomWriter c;
  c.Image(40, 30, 3, 8, 8, "RGB");
  std::vector<std::uint8_t> rgb;
  // The three channels follow different patterns, so swapped or shifted channels can't go
  // unnoticed at tolerance 0. The values wrap at 256.
  for (int i = 0; i < 40 * 30; ++i) rgb.insert(rgb.end(), {std::uint8_t(i), std::uint8_t(i * 3), std::uint8_t(255 - i)});
  c.Add(0x7FE0, 0x0010, "OB", rgb);
  WriteFile(dir / "c.dcm", c.File());
  ASSERT_EQ(RunTool({"dcmcrle", dir / "g.dcm", dir / "g_rle.dcm"}), 0);
  ASSERT_EQ(RunTool({"dcmcrle", dir / "c.dcm", dir / "c_rle.dcm"}), 0);
  ASSERT_EQ(RunTool({"dcmconv", "+tb", dir / "g.dcm", dir / "g_be.dcm"}), 0);
  // +Wi 1 applies the first window stored in the file, which is what the reader does by default,
  // and +opw asks for 16-bit text output.
  ASSERT_EQ(RunTool({"dcmj2pnm", "+Wi", "1", "+opw", dir / "g.dcm", dir / "g.pgm"}), 0);
  ASSERT_EQ(RunTool({"dcmj2pnm", dir / "c.dcm", dir / "c.ppm"}), 0);
  TPnm gp, cp;
  ASSERT_TRUE(readPnm(dir / "g.pgm", gp));
  ASSERT_TRUE(readPnm(dir / "c.ppm", cp));
  // The native, RLE and big-endian files hold the same samples, so one reference serves for all
  // three.
  for (const char* name : {"g.dcm", "g_rle.dcm", "g_be.dcm"}) {
    SCOPED_TRACE(name);
    TReadResult r;
    readDicom(ReadFile(dir / name), r);
    ASSERT_TRUE(r.Ok) << r.Error;
    expectLike(r.Bitmap, gp, 40);  // 16-bit scale: rounding of the window only
  }
  for (const char* name : {"c.dcm", "c_rle.dcm"}) {
    SCOPED_TRACE(name);
    TReadResult r;
    readDicom(ReadFile(dir / name), r);
    ASSERT_TRUE(r.Ok) << r.Error;
    expectLike(r.Bitmap, cp, 0);
  }
}

TEST_F(DICOMTools, JpegFramesDecodeLikeDcmtk) {
  ASSERT_EQ(RunTool({"convert", "-size", "48x32", "gradient:red-blue", dir / "c.ppm"}), 0);
  // cjpeg writes to standard output, so a shell does the redirection. The paths are handed over as
  // $0 and $1 and not pasted into the command, so no quoting is needed.
  ASSERT_EQ(RunTool({"sh", "-c", "cjpeg -quality 90 \"$0\" > \"$1\"", dir / "c.ppm", dir / "c.jpg"}), 0);
  ASSERT_EQ(RunTool({"img2dcm", dir / "c.jpg", dir / "c.dcm"}), 0);
  ASSERT_EQ(RunTool({"dcmj2pnm", dir / "c.dcm", dir / "ref.ppm"}), 0);
  TPnm ref;
  ASSERT_TRUE(readPnm(dir / "ref.ppm", ref));
  TReadResult r;
  readDicom(ReadFile(dir / "c.dcm"), r);
  ASSERT_TRUE(r.Ok) << r.Error;
  expectLike(r.Bitmap, ref, 3);  // both libjpeg; colour conversion rounding may differ
}

TEST_F(DICOMTools, TwelveBitLossyJpegFailsWithAClearError) {
  // An encapsulated frame whose JPEG header is 12-bit extended (SOF1, precision 12).
  TDicomWriter w;
  w.Image(8, 8, 1, 16, 12);
  std::vector<std::uint8_t> px;
  auto item = [&](const std::vector<std::uint8_t>& v) {
    TDicomWriter::put16(px, 0xFFFE, false), TDicomWriter::put16(px, 0xE000, false);
    TDicomWriter::put32(px, std::uint32_t(v.size()), false);
    px.insert(px.end(), v.begin(), v.end());
  };
  // The first item is the offset table, and it may be empty. The frame comes in the second one.
  item({});
  // Start marker, then a SOF1 segment of length 11: precision 12, 8 x 8, one component. The end
  // marker follows, and a zero byte makes the item even. There is no scan, so the refusal has to
  // come from the header.
  item({0xFF, 0xD8, 0xFF, 0xC1, 0, 11, 12, 0, 8, 0, 8, 1, 1, 0x11, 0, 0xFF, 0xD9, 0});
  // The sequence delimiter closes the element, which is written with undefined length.
  TDicomWriter::put16(px, 0xFFFE, false), TDicomWriter::put16(px, 0xE0DD, false), TDicomWriter::put32(px, 0, false);
  w.Add(0x7FE0, 0x0010, "OB", px, true);
  w.TS = "1.2.840.10008.1.2.4.51";
  const auto f = w.File();
  TReadResult r;
  readDicom(f, r);
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find("JPEG"), std::string::npos) << r.Error;
}

// Encapsulated pixel data: an empty offset table, one fragment per frame.
std::vector<std::uint8_t> encapsulate(const std::vector<std::vector<std::uint8_t>>& frames) {
  std::vector<std::uint8_t> px;
  auto item = [&](const std::vector<std::uint8_t>& v) {
    TDicomWriter::put16(px, 0xFFFE, false), TDicomWriter::put16(px, 0xE000, false);
    TDicomWriter::put32(px, std::uint32_t(v.size()), false);
    px.insert(px.end(), v.begin(), v.end());
  };
  item({});
  for (const auto& f : frames) item(f);
  TDicomWriter::put16(px, 0xFFFE, false), TDicomWriter::put16(px, 0xE0DD, false), TDicomWriter::put32(px, 0, false);
  return px;
}

TEST_F(DICOMTools, Jpeg2000FramesDecodeLikeOpenJPEG) {
  if (!HaveTool("opj_compress") || !HaveTool("opj_decompress")) PAV_SKIP_WITHOUT_TOOL() << "OpenJPEG tools are not installed";
  ASSERT_EQ(RunTool({"convert", "-size", "40x24", "gradient:white-black", "-depth", "8", dir / "g.pgm"}), 0);
  ASSERT_EQ(RunTool({"convert", "-size", "40x24", "plasma:", "-depth", "8", dir / "c.ppm"}), 0);
  ASSERT_EQ(RunTool({"opj_compress", "-i", dir / "g.pgm", "-o", dir / "g.j2k", "-r", "20", "-n", "3"}), 0);
  ASSERT_EQ(RunTool({"opj_compress", "-i", dir / "c.ppm", "-o", dir / "c.j2k", "-r", "20", "-n", "3"}), 0);
  ASSERT_EQ(RunTool({"opj_decompress", "-i", dir / "c.j2k", "-o", dir / "c_ref.ppm"}), 0);
  // Two frames; ImageIndex 1 decodes the second fragment (the colour one).
  TDicomWriter w;
  w.TS = "1.2.840.10008.1.2.4.91";
  w.Image(40, 24, 3, 8, 8, "RGB");
  w.Text(0x0028, 0x0008, "IS", "2");
  // The grey codestream comes first on purpose: a reader that ignored the index would decode it
  // and miss the colour reference.
  w.Add(0x7FE0, 0x0010, "OB", encapsulate({ReadFile(dir / "g.j2k"), ReadFile(dir / "c.j2k")}), true);
  TPnm ref;
  ASSERT_TRUE(readPnm(dir / "c_ref.ppm", ref));
  TReadResult r;
  readDicom(w.File(), r, 1);
  ASSERT_TRUE(r.Ok) << r.Error;
  // No tolerance, although the compression was lossy: both sides decode the same codestream, so
  // the loss is the same in each.
  expectLike(r.Bitmap, ref, 0);
}

// ---- JPEG lossless frames

// Samples of a decoded grey or RGB image in file order (red first), widened to int.
std::vector<int> samplesOf(TPxBitmap& b) {
  std::vector<int> v;
  const int c = b.GetPixelFormat() == px24RGB || b.GetPixelFormat() == px48RGB ? 3 : 1;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x)
      for (int k = 0; k < c; ++k) v.push_back(sampleAt(b, x, y, k));
  return v;
}

// A native image whose samples use the whole stored range, with a window.
struct TLosslessSource {
  const char* Name;
  int Spp, BitsAllocated, BitsStored;
  std::vector<int> Samples;
  TDicomWriter Writer;
};

// Makes an image that is hard on a lossless predictor. The element order matters: Image() first,
// then the sign patch, then the window, then the pixels.
TLosslessSource losslessSource(const char* name, int spp, int alloc, int stored, int W = 40, int H = 24, bool sign = false) {
  TLosslessSource s{name, spp, alloc, stored, {}, {}};
  const int max = (1 << stored) - 1;
  // Every seventh sample is an extreme and the rest are scattered, which forces large differences
  // between neighbours. With 12 bits, i = 7 gives 0, i = 14 gives 4095 and i = 1 gives 131.
  for (int i = 0; i < W * H * spp; ++i) s.Samples.push_back((i % 7 == 0) ? (i & 8 ? max : 0) : (i * 131 + i / W * 17) % (max + 1));
  s.Writer.Image(W, H, spp, alloc, stored, spp == 3 ? "RGB" : "MONOCHROME2");
  // The value is two little-endian bytes at the end of Set, so its low byte is second from the
  // end. This must happen before anything else is appended.
  if (sign) s.Writer.Set[s.Writer.Set.size() - 2] = 1;  // (0028,0103), the last element Image() writes
  if (spp == 1) {
    // Centre and width are both half the range, 2048 and 2048 for 12 bits, so the window clips
    // samples at both ends. Colour images get no window.
    s.Writer.Text(0x0028, 0x1050, "DS", std::to_string((max + 1) / 2));
    s.Writer.Text(0x0028, 0x1051, "DS", std::to_string((max + 1) / 2));
  }
  if (alloc > 8) {
    s.Writer.Add(0x7FE0, 0x0010, "OW", le16(s.Samples));
  } else {
    std::vector<std::uint8_t> px(s.Samples.begin(), s.Samples.end());
    s.Writer.Add(0x7FE0, 0x0010, "OB", px);
  }
  return s;
}

TEST_F(DICOMTools, JpegLosslessEqualsTheOriginalAndDcmdjpeg) {
  if (!HaveTool("dcmcjpeg") || !HaveTool("dcmdjpeg")) PAV_SKIP_WITHOUT_TOOL() << "dcmcjpeg/dcmdjpeg are not installed";
  // One run with +e1, then predictors 1 to 7 with point transforms 0 and 2: 15 modes for each of
  // the five sources.
  std::vector<std::vector<std::string>> modes = {{"+e1"}};
  for (int sv = 1; sv <= 7; ++sv)
    for (int pt : {0, 2}) modes.push_back({"+el", "+sv", std::to_string(sv), "+pt", std::to_string(pt)});
  for (auto& src : {losslessSource("g8", 1, 8, 8), losslessSource("g12", 1, 16, 12), losslessSource("g16", 1, 16, 16),
                    losslessSource("g16 signed", 1, 16, 16, 40, 24, true), losslessSource("c8", 3, 8, 8)}) {
    WriteFile(dir / "src.dcm", src.Writer.File());
    for (const auto& m : modes) {
      std::string what = src.Name;
      for (const auto& a : m) what += " " + a;
      SCOPED_TRACE(what);
      std::vector<std::string> args{"dcmcjpeg"};
      args.insert(args.end(), m.begin(), m.end());
      args.insert(args.end(), {dir / "src.dcm", dir / "l.dcm"});
      ASSERT_EQ(RunTool(args), 0);
      ASSERT_EQ(RunTool({"dcmdjpeg", dir / "l.dcm", dir / "d.dcm"}), 0);
      // Black/white mode keeps the stored samples (plus one offset for signed ones), so both
      // decodings compare exactly.
      TReadResult ours, theirs;
      readDicom(ReadFile(dir / "l.dcm"), ours, 0, false, pxdrSetBlackWhite);
      readDicom(ReadFile(dir / "d.dcm"), theirs, 0, false, pxdrSetBlackWhite);
      ASSERT_TRUE(ours.Ok) << ours.Error;
      ASSERT_TRUE(theirs.Ok) << theirs.Error;
      EXPECT_EQ(ours.Bitmap.GetPixelFormat(), theirs.Bitmap.GetPixelFormat());
      const auto got = samplesOf(ours.Bitmap);
      EXPECT_EQ(got, samplesOf(theirs.Bitmap));
      // Signed samples have been shifted by the offset and no longer equal the stored numbers, so
      // for them the comparison with dcmdjpeg has to do.
      if (ours.Params.DICOM_WindowCenterOffset != 0) continue;
      // The point transform is the fifth argument of the +el modes; the +e1 mode has a single
      // argument and no transform.
      const int pt = m.size() > 3 ? std::stoi(m[4]) : 0;
      std::vector<int> expect = src.Samples;
      // The point transform drops the low bits before coding, and they come back as zeros: with pt
      // = 2 the sample 131 is expected as 128.
      for (auto& v : expect) v = v >> pt << pt;
      EXPECT_EQ(got, expect);
    }
  }
}

// 16-bit colour has no native path to compare with: the original samples decide.
TEST_F(DICOMTools, JpegLossless16BitColourKeepsEverySample) {
  if (!HaveTool("dcmcjpeg")) PAV_SKIP_WITHOUT_TOOL() << "dcmcjpeg is not installed";
  // Reading in the default mode is fine here, because colour sources carry no window and the
  // samples should pass through unchanged.
  const auto src = losslessSource("c16", 3, 16, 16);
  WriteFile(dir / "src.dcm", src.Writer.File());
  ASSERT_EQ(RunTool({"dcmcjpeg", "+el", "+sv", "7", dir / "src.dcm", dir / "l.dcm"}), 0);
  TReadResult r;
  readDicom(ReadFile(dir / "l.dcm"), r);
  ASSERT_TRUE(r.Ok) << r.Error;
  ASSERT_EQ(r.Bitmap.GetPixelFormat(), px48RGB);
  EXPECT_EQ(samplesOf(r.Bitmap), src.Samples);
}

TEST_F(DICOMTools, JpegLosslessWindowedLikeDcmj2pnm) {
  if (!HaveTool("dcmcjpeg")) PAV_SKIP_WITHOUT_TOOL() << "dcmcjpeg is not installed";
  for (auto& src : {losslessSource("g8", 1, 8, 8), losslessSource("g12", 1, 16, 12)}) {
    SCOPED_TRACE(src.Name);
    WriteFile(dir / "src.dcm", src.Writer.File());
    ASSERT_EQ(RunTool({"dcmcjpeg", "+e1", dir / "src.dcm", dir / "l.dcm"}), 0);
    const bool deep = src.BitsAllocated > 8;
    // The reference depth follows the bitmap the reader makes: text with 16 bits for deep samples,
    // raw 8-bit output for the others. The tolerance below is on the same scale, 40 of 65535 or 1
    // of 255.
    ASSERT_EQ(RunTool({"dcmj2pnm", "+Wi", "1", deep ? "+opw" : "+op", dir / "l.dcm", dir / "ref.pgm"}), 0);
    TPnm ref;
    ASSERT_TRUE(readPnm(dir / "ref.pgm", ref));
    TReadResult r;
    readDicom(ReadFile(dir / "l.dcm"), r);
    ASSERT_TRUE(r.Ok) << r.Error;
    expectLike(r.Bitmap, ref, deep ? 40 : 1);  // rounding of the window only
  }
}

TEST_F(DICOMTools, JpegLosslessYbrFullShownLikeDcmj2pnm) {
  const int W = 24, H = 16;
  // Just the samples are used. They are encoded as they stand and labelled YBR_FULL, so both
  // decoders have to convert them to RGB; showing them unconverted would miss the reference.
  const auto src = losslessSource("c8", 3, 8, 8, W, H);
  TDicomWriter w;
  w.TS = "1.2.840.10008.1.2.4.70";
  w.Image(W, H, 3, 8, 8, "YBR_FULL");
  testing::TLosslessOptions o;
  o.Predictor = 5;
  w.Add(0x7FE0, 0x0010, "OB",
        encapsulate({testing::TLosslessJpegWriter::Encode(std::vector<std::uint16_t>(src.Samples.begin(), src.Samples.end()), W, H, 3, o)}),
        true);
  WriteFile(dir / "y.dcm", w.File());
  ASSERT_EQ(RunTool({"dcmj2pnm", dir / "y.dcm", dir / "y.ppm"}), 0);
  TPnm ref;
  ASSERT_TRUE(readPnm(dir / "y.ppm", ref));
  TReadResult r;
  readDicom(w.File(), r);
  ASSERT_TRUE(r.Ok) << r.Error;
  expectLike(r.Bitmap, ref, 2);  // rounding of the colour conversion only
}

// Encapsulated frames written by our test encoder: restart intervals, and a
// precision dcmcjpeg does not make, checked against dcmtk's decoder.
TEST_F(DICOMTools, JpegLosslessRestartIntervalsAndFrames) {
  if (!HaveTool("dcmdjpeg")) PAV_SKIP_WITHOUT_TOOL() << "dcmdjpeg is not installed";
  const int W = 30, H = 10;
  const auto src = losslessSource("g10", 1, 16, 10, W, H);
  std::vector<std::uint16_t> px(src.Samples.begin(), src.Samples.end());
  std::vector<std::uint16_t> px2 = px;
  // The second frame is the first one backwards, so a mix-up of the frames changes the samples.
  std::reverse(px2.begin(), px2.end());
  testing::TLosslessOptions a, b;
  a.Precision = b.Precision = 10;
  a.Predictor = 7, a.Restart = W;      // every row
  // An interval of 90 samples puts restarts after rows 3, 6 and 9 of the 10, so the last stretch
  // is shorter than the others.
  b.Predictor = 4, b.Restart = 3 * W;  // every third row
  TDicomWriter w;
  w.TS = "1.2.840.10008.1.2.4.70";
  w.Image(W, H, 1, 16, 10);
  w.Text(0x0028, 0x0008, "IS", "2");
  w.Add(0x7FE0, 0x0010, "OB",
        encapsulate({testing::TLosslessJpegWriter::Encode(px, W, H, 1, a), testing::TLosslessJpegWriter::Encode(px2, W, H, 1, b)}),
        true);
  WriteFile(dir / "l.dcm", w.File());
  ASSERT_EQ(RunTool({"dcmdjpeg", dir / "l.dcm", dir / "d.dcm"}), 0);
  const std::vector<int> frames[2] = {src.Samples, std::vector<int>(px2.begin(), px2.end())};
  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    TReadResult ours, theirs;
    readDicom(ReadFile(dir / "l.dcm"), ours, index, false, pxdrSetBlackWhite);
    readDicom(ReadFile(dir / "d.dcm"), theirs, index, false, pxdrSetBlackWhite);
    ASSERT_TRUE(ours.Ok) << ours.Error;
    ASSERT_TRUE(theirs.Ok) << theirs.Error;
    EXPECT_EQ(samplesOf(theirs.Bitmap), frames[index]);  // the test encoder is right
    EXPECT_EQ(samplesOf(ours.Bitmap), frames[index]);
  }
  // A frame item of length 0 takes the rest of the stream.
  TDicomWriter z;
  z.TS = "1.2.840.10008.1.2.4.57";
  z.Image(W, H, 1, 16, 10);
  std::vector<std::uint8_t> data = encapsulate({});
  // An empty frame list leaves the offset table item and the delimiter, 16 bytes. Cutting 8 keeps
  // just the table.
  data.resize(data.size() - 8);  // no sequence delimiter
  // An item tag (FFFE,E000) with length 0. The JPEG bytes appended next are not covered by any
  // length, so the reader has to run on to the end of the data.
  data.insert(data.end(), {0xFE, 0xFF, 0x00, 0xE0, 0, 0, 0, 0});
  const auto jpg = testing::TLosslessJpegWriter::Encode(px, W, H, 1, a);
  data.insert(data.end(), jpg.begin(), jpg.end());
  z.Add(0x7FE0, 0x0010, "OB", data, true);
  TReadResult r;
  readDicom(z.File(), r, 0, false, pxdrSetBlackWhite);
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(samplesOf(r.Bitmap), src.Samples);
  // One frame split over fragments of 1 KB.
  if (!HaveTool("dcmcjpeg")) PAV_SKIP_WITHOUT_TOOL() << "dcmcjpeg is not installed";
  // 120 x 40 samples of 16 bits are 9600 bytes before coding, so the frame doesn't fit one
  // fragment and the reader has to join the pieces before decoding.
  const auto big = losslessSource("g16", 1, 16, 16, 120, 40);
  WriteFile(dir / "big.dcm", big.Writer.File());
  ASSERT_EQ(RunTool({"dcmcjpeg", "+e1", "+fs", "1", dir / "big.dcm", dir / "bigl.dcm"}), 0);
  TReadResult f;
  readDicom(ReadFile(dir / "bigl.dcm"), f, 0, false, pxdrSetBlackWhite);
  ASSERT_TRUE(f.Ok) << f.Error;
  EXPECT_EQ(samplesOf(f.Bitmap), big.Samples);
}

TEST_F(DICOMTools, DamagedJpegLosslessFilesFailCleanly) {
  if (!HaveTool("dcmcjpeg")) PAV_SKIP_WITHOUT_TOOL() << "dcmcjpeg is not installed";
  auto src = losslessSource("c8", 3, 8, 8, 12, 6);
  WriteFile(dir / "src.dcm", src.Writer.File());
  ASSERT_EQ(RunTool({"dcmcjpeg", "+el", "+sv", "6", dir / "src.dcm", dir / "l.dcm"}), 0);
  const auto good = ReadFile(dir / "l.dcm");
  // Truncated at every length: an error, or (only the end marker and delimiter lost) the image.
  for (std::size_t n = 0; n < good.size(); ++n) {
    TReadResult r;
    readDicom(std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)), r);
    // A cut file may pass as an image only when every sample is right; a partly decoded picture
    // reported as good fails here. A result without pixels must bring an error text.
    if (r.Ok && r.Bitmap.GetWidth() > 0)
      EXPECT_EQ(samplesOf(r.Bitmap), src.Samples) << n;
    else
      EXPECT_FALSE(r.Error.empty()) << n;
  }
  // A frame item too short to hold a JPEG stream.
  TDicomWriter w;
  w.TS = "1.2.840.10008.1.2.4.70";
  w.Image(4, 4, 1, 8, 8);
  // The item is just a start and an end marker, with no frame header between them. The message
  // must name the lossless decoder's part.
  w.Add(0x7FE0, 0x0010, "OB", encapsulate({{0xFF, 0xD8, 0xFF, 0xD9}}), true);
  TReadResult r;
  readDicom(w.File(), r);
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find("lossless"), std::string::npos) << r.Error;
}

// One line per element, "GGGG,EEEE VR value", items and delimiters left out, nested elements
// in file order. Values are compared where both sides print them the same way: text VRs as they
// stand without padding, numbers by their first value, FL to six decimals, AT as the tag list
// prints it; an "xs" element (implicit syntax, US or SS) is listed without VR and value.
std::string normalValue(const std::string& vr, const std::string& v) {
  static const char* const kText[] = {"AE", "AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT", "PN",
                                      "SH", "ST", "TM", "UC", "UI", "UR", "UT"};
  if (std::find_if(std::begin(kText), std::end(kText), [&](const char* t) { return vr == t; }) != std::end(kText)) {
    auto e = v.find_last_not_of(' ');
    // Trailing blanks are padding and are cut, so a value of blanks alone counts as empty.
    return e == std::string::npos ? "" : v.substr(0, e + 1);
  }
  // The part before the first backslash, or the whole value when there is a single one: "40\60"
  // gives "40".
  const std::string first = v.substr(0, v.find('\\'));
  if (vr == "US" || vr == "SS" || vr == "UL" || vr == "SL") return first;
  if (vr == "FL" && !first.empty()) {
    char buf[64];
    // Both sides pass through the same formatting, so "2.5" and "2.50" each become "2.500000".
    std::snprintf(buf, sizeof buf, "%.6f", std::strtod(first.c_str(), nullptr));
    return buf;
  }
  // For the remaining VRs, FD and OB among them, the value is dropped, and the comparison covers
  // the tag and the VR.
  return "";
}

std::vector<std::string> dcmdumpElements(const std::string& dumpFile) {
  std::vector<std::string> out;
  const auto dump = ReadFile(dumpFile);
  std::istringstream in(std::string(dump.begin(), dump.end()));
  std::string line;
  while (std::getline(in, line)) {
    const auto p = line.find('(');
    // Nested elements are indented, so the bracket is searched for and not expected at column 0.
    // Tags in group FFFE, the items and delimiters, begin with "(ff" and are dropped, as are lines
    // too short to hold an element.
    if (p == std::string::npos || line.compare(p, 3, "(ff") == 0 || line.size() < p + 15) continue;
    // From the bracket on, the tag takes characters 1 to 9, the VR 12 and 13, and the value starts
    // at 15, as in "(0008,0060) CS [OT]".
    std::string tag = line.substr(p + 1, 9), vr = line.substr(p + 12, 2);
    for (auto& ch : tag) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    // Pixel data is left out here but not in tagListElements, so the comparison also demands that
    // the reader's list doesn't hold it.
    if (tag == "7FE0,0010") continue;
    // The last # starts dcmdump's own remark on length and name. Searching from the end keeps a #
    // inside the value.
    std::string v = line.substr(p + 15, line.rfind('#') - (p + 15));
    v.erase(v.find_last_not_of(' ') + 1);
    if (v.size() >= 2 && v.front() == '[' && v.back() == ']') v = v.substr(1, v.size() - 2);
    if (v == "(no value available)") v.clear();
    if (vr == "AT" && v.size() == 11) {  // "(gggg,eeee)": element number in the high half
      const auto g = std::stoul(v.substr(1, 4), nullptr, 16), e = std::stoul(v.substr(6, 4), nullptr, 16);
      // For (0028,0010) this is 0x00100028, or 1048616: the two 16-bit halves read as one
      // little-endian 32-bit number. The signed cast matches a list that prints such numbers as
      // signed.
      out.push_back(tag + " AT " + std::to_string(std::int32_t(std::uint32_t(e << 16 | g))));
      continue;
    }
    out.push_back(tag + " " + vr + " " + normalValue(vr, v));
  }
  return out;
}

// Walks the tree depth first and lists an element before its children, which is the order of the
// dump. Items in group FFFE get no line, but their children are still visited.
void tagListElements(const TPxDICOMTags& t, std::vector<std::string>& out) {
  for (int i = 0; i < t.Count(); ++i) {
    const auto* e = t.GetTag(i);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X,%04X", e->Group, e->Element);
    if (e->Group != 0xFFFE)
      out.push_back(std::string(buf) + " " + e->VR() + " " +
                    (e->VR() == "AT" ? t.GetTagString(i) : normalValue(e->VR(), t.GetTagString(i))));
    if (e->Childs) tagListElements(*e->Childs, out);
  }
}

// Reads the file and compares its tag list with dcmdump's element list.
void expectTagListLikeDcmdump(const TempDir& dir, const std::string& file, TReadResult& r) {
  // +L prints long values in full and -Un keeps UIDs as numbers; otherwise shortened values or UID
  // names would differ from the reader's list.
  ASSERT_EQ(RunTool({"sh", "-c", "dcmdump -q +L -Un \"$0\" > \"$1\"", dir / file, dir / "dump.txt"}), 0);
  std::vector<std::string> theirs = dcmdumpElements(dir / "dump.txt");
  readDicom(ReadFile(dir / file), r);
  ASSERT_TRUE(r.Ok) << r.Error;
  std::vector<std::string> ours;
  tagListElements(r.Params.DICOM_Tags, ours);
  // Where our dictionary leaves the VR to the file, implicit syntax gives none: dcmdump's choice
  // must be one of the context-dependent ones.
  for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
    if (ours[i].compare(10, 3, "xs ") == 0) {
      const std::string vr = theirs[i].substr(10, 2);
      EXPECT_TRUE(vr == "US" || vr == "SS" || vr == "OB" || vr == "OW") << theirs[i];
      theirs[i] = theirs[i].substr(0, 10) + "xs ";
    }
  EXPECT_EQ(ours, theirs);
}

TEST_F(DICOMTools, TagListMatchesDcmdump) {
  TDicomWriter w = greyRamp();
  // A sequence with two items (defined lengths).
  std::vector<std::uint8_t> items;
  // Each item holds one UID of 6 bytes after an 8-byte header, so its length field is 14.
  for (const char* uid : {"1.2.3", "4.5.6"}) {
    std::vector<std::uint8_t> it;
    std::string u = uid;
    u += '\0';
    TDicomWriter::element(it, w.Syntax, 0x0008, 0x1155, "UI", std::vector<std::uint8_t>(u.begin(), u.end()));
    TDicomWriter::put16(items, 0xFFFE, false), TDicomWriter::put16(items, 0xE000, false);
    TDicomWriter::put32(items, std::uint32_t(it.size()), false);
    items.insert(items.end(), it.begin(), it.end());
  }
  // Modality, the sequence, then the ramp's other elements.
  TDicomWriter full = greyRamp();
  std::vector<std::uint8_t> seqEl;
  TDicomWriter::element(seqEl, full.Syntax, 0x0008, 0x1140, "SQ", items);
  // The first element takes 4 bytes of tag, 2 of VR, 2 of length and 2 of value. Inserting at byte
  // 10 keeps the tags in ascending order.
  full.Set.insert(full.Set.begin() + 10, seqEl.begin(), seqEl.end());  // after (0008,0060) "OT"
  WriteFile(dir / "t.dcm", full.File());
  TReadResult r;
  expectTagListLikeDcmdump(dir, "t.dcm", r);
  int idx;
  // The search goes into the sequence and gives back the list that holds the first match, with its
  // position in idx. The trailing zero byte isn't part of the string.
  auto* item = r.Params.DICOM_Tags.FindNestedTag(0x0008, 0x1155, idx);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetTagString(idx), "1.2.3");
  // The second item is reached by going down step by step: the sequence, its item 1, then the
  // element in it.
  EXPECT_EQ(r.Params.DICOM_Tags.GetTagChilds(0x0008, 0x1140)->GetTagChilds(1)->GetTagString(0x0008, 0x1155), "4.5.6");
}

// Implicit VR: every VR comes from our dictionary. img2dcm with elements of most VRs (numbers of
// each width, FL, FD, AT, multi-valued, a retired element, a US-or-SS one, sequences with two
// items and with none), made implicit by dcmconv.
TEST_F(DICOMTools, ImplicitTagListMatchesDcmdump) {
  if (!HaveTool("dcmdjpeg")) PAV_SKIP_WITHOUT_TOOL() << "dcmdjpeg is not installed";
  ASSERT_EQ(RunTool({"convert", "-size", "16x8", "gradient:", "-depth", "8", dir / "g.jpg"}), 0);
  // The doubled backslashes are single ones in the argument and part the values of a multi-valued
  // element. (0018,9346) has no value and gives the sequence without items.
  ASSERT_EQ(RunTool({"img2dcm", dir / "g.jpg", dir / "j.dcm", "-k", "(0018,9219)=-7", "-k", "(0018,6020)=-70000",
                     "-k", "(0010,9431)=2.5", "-k", "(0008,1163)=1.25", "-k", "(0040,A132)=70000", "-k",
                     "(0018,1310)=0\\256\\256\\0", "-k", "(0028,1050)=40\\60", "-k", "(0028,1051)=80", "-k",
                     "(0028,0040)=RECT", "-k", "(0028,0106)=3", "-k", "(0020,9165)=(0028,0010)", "-k",
                     "(0018,9346)=", "-k", "(0008,1140)[0].(0008,1150)=1.2.3", "-k",
                     "(0008,1140)[1].(0008,1155)=4.5.6", "-k", "(0010,0010)=Doe^Jane"}),
            0);
  // img2dcm keeps the JPEG stream, and encapsulated data can't be stored in implicit syntax, so
  // the frame is decompressed before dcmconv changes the syntax.
  ASSERT_EQ(RunTool({"dcmdjpeg", dir / "j.dcm", dir / "e.dcm"}), 0);
  ASSERT_EQ(RunTool({"dcmconv", "+ti", dir / "e.dcm", dir / "i.dcm"}), 0);
  TReadResult r;
  expectTagListLikeDcmdump(dir, "i.dcm", r);
  const auto& t = r.Params.DICOM_Tags;
  // -70000 doesn't fit in 16 bits, so this shows that the dictionary's VR is read at its full
  // width and with its sign.
  EXPECT_EQ(t.GetTagString(0x0018, 0x6020), "-70000");
  EXPECT_EQ(t.GetTagDescription(0x0028, 0x0040), "Image Format");  // retired
  EXPECT_EQ(r.Bitmap.GetWidth(), 16);
  EXPECT_EQ(r.Bitmap.GetHeight(), 8);
}

// In explicit syntax an element that is US or SS by context takes the file's VR; a known element
// keeps the dictionary's.
TEST(DICOMReader, ContextDependentVRComesFromTheFile) {
  for (const auto syn : {TDicomWriter::ExplicitLE, TDicomWriter::ExplicitBE, TDicomWriter::ImplicitLE}) {
    SCOPED_TRACE(int(syn));
    TDicomWriter w;
    w.Syntax = syn;
    w.Image(16, 8, 1, 8, 8);
    std::vector<std::uint8_t> v;
    // The same two bytes serve all three elements: 0xFFFB is -5 when signed and 65531 when
    // unsigned, so the printed value tells which VR was used.
    TDicomWriter::put16(v, 0xFFFB, syn == TDicomWriter::ExplicitBE);
    w.Add(0x0028, 0x0106, "SS", v);
    w.Add(0x0028, 0x0107, "US", v);
    // The file says US, yet the dictionary knows this element, so -5 is expected in all three
    // syntaxes.
    w.Add(0x0018, 0x9219, "US", v);  // SS by the dictionary
    w.Add(0x7FE0, 0x0010, "OB", std::vector<std::uint8_t>(128, 7));
    TReadResult r;
    readDicom(w.File(), r);
    ASSERT_TRUE(r.Ok) << r.Error;
    const auto& t = r.Params.DICOM_Tags;
    // A missing element must stop the test here, because the lines below use these pointers.
    ASSERT_NE(t.GetTag(0x0028, 0x0106), nullptr);
    ASSERT_NE(t.GetTag(0x0028, 0x0107), nullptr);
    EXPECT_EQ(t.GetTag(0x0018, 0x9219)->VR(), "SS");
    EXPECT_EQ(t.GetTagString(0x0018, 0x9219), "-5");
    if (syn == TDicomWriter::ImplicitLE) {
      // Implicit syntax carries no VR, so the choice between US and SS stays open as "xs"; the
      // length of 2 shows that the element was still read whole.
      EXPECT_EQ(t.GetTag(0x0028, 0x0106)->VR(), "xs");
      EXPECT_EQ(t.GetTag(0x0028, 0x0106)->DataLen, 2);
    } else {
      EXPECT_EQ(t.GetTag(0x0028, 0x0106)->VR(), "SS");
      EXPECT_EQ(t.GetTagString(0x0028, 0x0106), "-5");
      EXPECT_EQ(t.GetTag(0x0028, 0x0107)->VR(), "US");
      EXPECT_EQ(t.GetTagString(0x0028, 0x0107), "65531");
    }
    EXPECT_EQ(r.Bitmap.GetWidth(), 16);
  }
}

}  // namespace dicom_test
}  // namespace pav
