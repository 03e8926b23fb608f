/*
 * Tests how an image stores, fills and hands out its pixels in one memory block, in fragments, in
 * a temporary file and in a system bitmap. make_image steers the storage through the global
 * settings and MinFileSize; write_pixel and same_pixel then work from a value computed from the
 * coordinates, so no reference copy is needed. The settings are shared by the whole process, which
 * is why the fixture resets them around each test and gives file images a folder of their own.
 * Later tests pin row layouts, held rows, refusals, canvas drawing and colour reading on small
 * images with known values.
 */
#include "imagecore/container/bitmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "imagecore/container/canvas.h"
#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/container/numbers.h"

namespace pav {
namespace {

// Keeps temporary files in a private folder and restores the settings afterwards.
class BitmapTest : public ::testing::Test {
 protected:
  // The process id keeps parallel runs apart. The reset comes before DefTempPath is assigned, so
  // the private folder is what the test sees.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("pxbmp_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    PxCoreSettings().Reset();
    PxCoreSettings().DefTempPath = dir_.string();
  }
  // Settings are reset first, so they no longer name the folder when it is deleted.
  void TearDown() override {
    PxCoreSettings().Reset();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

// Fragments still report the location pxMemory; IsFragmented is what tells them from one block.
enum class Storage { Memory, Fragments, File };

// An image of the given storage: fragments by refusing one block, a file by MinFileSize 0.
std::unique_ptr<TPxBitmap> make_image(Storage s, int w, int h, TPxPixelFormat f) {
  // The image must have more than four rows to be split: the block limit is set to four rows'
  // worth of bytes, so ten rows cannot go into one block. The limit is lifted again straight after
  // Allocate, so that later allocations, such as a move to another storage, are not refused by it.
  auto b = std::make_unique<TPxBitmap>();
  if (s == Storage::File) b->SetMinFileSize(0);
  if (s == Storage::Fragments) PxCoreSettings().MaxPixelBlock = PxBitmapRowLen(w, PxPixelFormatBitCount[f], 32) * 4;
  EXPECT_TRUE(b->Allocate(w, h, f));
  PxCoreSettings().MaxPixelBlock = INT64_MAX;
  return b;
}

// A value that differs per pixel and per format, written through the typed setter.
void write_pixel(TPxBitmap& b, int x, int y) {
  // Two pixels share a value only if x differs by a multiple of 13 and y by a multiple of 7, so a
  // 13-wide image has no repeats. At (12, 9) the value is 84 + 117 = 201, which still fits a byte
  // with 3 added, and 201 * 257 = 51657 fits 16 bits.
  const int v = x * 7 + y * 13;
  switch (b.GetPixelFormat()) {
    case px1g: b.SetPixels_px1g(x, y, (v % 3) == 0); break;
    case px8p:
    case px8g: b.SetPixels_px8(x, y, static_cast<std::uint8_t>(v)); break;
    case px16g: b.SetPixels_px16g(x, y, static_cast<std::uint16_t>(v * 257)); break;
    case px24RGB: b.SetPixels_px24RGB(x, y, PxCreateRGB(v, v + 1, v + 2)); break;
    case px32f: b.SetPixels_px32f(x, y, v / 100.0f); break;
    case pxCMYK: b.SetPixels_pxCMYK(x, y, PxCreateCMYK(v, v + 1, v + 2, v + 3)); break;
    case px48RGB: b.SetPixels_px48RGB(x, y, PxCreateRGB48(v * 3, v * 5, v * 7)); break;
    case pxCIELab: b.SetPixels_pxCIELab(x, y, TCIELab{std::uint8_t(v), std::int8_t(v - 50), std::int8_t(20 - v)}); break;
    case px32RGB: b.SetPixels_px32RGB(x, y, PxCreateRGBA(v, v + 1, v + 2, v + 3)); break;
    default: break;
  }
}

// Recomputes what write_pixel stored, so the formulas and casts of the two must be changed
// together; the narrowing to int8 for Lab wraps for some pixels, but in the same way on both
// sides. A format without a case returns false and is counted as bad, so a newly added format
// cannot pass unnoticed.
bool same_pixel(TPxBitmap& b, int x, int y) {
  const int v = x * 7 + y * 13;
  switch (b.GetPixelFormat()) {
    case px1g: return b.GetPixels_px1g(x, y) == ((v % 3) == 0);
    case px8p:
    case px8g: return b.GetPixels_px8(x, y) == static_cast<std::uint8_t>(v);
    case px16g: return b.GetPixels_px16g(x, y) == static_cast<std::uint16_t>(v * 257);
    case px24RGB: return b.GetPixels_px24RGB(x, y) == PxCreateRGB(v, v + 1, v + 2);
    case px32f: return b.GetPixels_px32f(x, y) == v / 100.0f;
    case pxCMYK: return b.GetPixels_pxCMYK(x, y) == PxCreateCMYK(v, v + 1, v + 2, v + 3);
    case px48RGB: return b.GetPixels_px48RGB(x, y) == PxCreateRGB48(v * 3, v * 5, v * 7);
    case pxCIELab:
      return b.GetPixels_pxCIELab(x, y) == TCIELab{std::uint8_t(v), std::int8_t(v - 50), std::int8_t(20 - v)};
    case px32RGB: return b.GetPixels_px32RGB(x, y) == PxCreateRGBA(v, v + 1, v + 2, v + 3);
    default: return false;
  }
}

// Walks the formats as integers, which relies on the enum running without gaps from px1g to
// px32RGB. The size of 13 x 10 gives 1-bit rows that end inside a byte and enough rows for
// make_image to produce fragments.
TEST_F(BitmapTest, EveryFormatInEveryStorageGivesTheSamePixelsBack) {
  for (int f = px1g; f <= px32RGB; ++f) {
    for (Storage s : {Storage::Memory, Storage::Fragments, Storage::File}) {
      SCOPED_TRACE("format " + std::to_string(f) + " storage " + std::to_string(int(s)));
      auto b = make_image(s, 13, 10, TPxPixelFormat(f));
      ASSERT_FALSE(b->IsEmpty());
      EXPECT_EQ(b->GetLocation(), s == Storage::File ? pxFile : pxMemory);
      EXPECT_EQ(b->IsFragmented(), s == Storage::Fragments);
      b->Fill(0);
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 13; ++x) write_pixel(*b, x, y);
      // Mapped rows are let go before the check, so a file image has to bring its rows back
      // instead of reusing the ones just written.
      b->UnMapAllRows();
      int bad = 0;
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 13; ++x) bad += !same_pixel(*b, x, y);
      EXPECT_EQ(bad, 0);
      // Moving to the other storages and back keeps every pixel.
      b->SetLocation(pxTBitmap);
      // These five formats have a system-bitmap form and must move there with their pixels. px16g
      // is checked in neither branch, because the move turns it into px8g, as
      // SystemBitmapLocationAndCanvas shows.
      if (f == px1g || f == px8p || f == px8g || f == px24RGB || f == px32RGB) {
        EXPECT_EQ(b->GetLocation(), pxTBitmap);
        bad = 0;
        for (int y = 0; y < 10; ++y)
          for (int x = 0; x < 13; ++x) bad += !same_pixel(*b, x, y);
        EXPECT_EQ(bad, 0);
      } else if (f != px16g) {
        EXPECT_EQ(b->GetLocation(), s == Storage::File ? pxFile : pxMemory);  // refused: stays
        EXPECT_TRUE(same_pixel(*b, 12, 9));
      }
    }
  }
}

TEST_F(BitmapTest, FillSetsEveryPixelAndFullExactlyInEveryStorage) {
  // The value is a level for the grey formats and a 0x00BBGGRR colour for the colour formats; full
  // is what GetFull must say afterwards. Near misses are included on purpose: 254.9 in px8g is
  // stored as 254 and so is not full, and 0x0000FF is pure red, not white.
  struct Case {
    TPxPixelFormat f;
    double value;
    bool full;
  } cases[] = {
      {px1g, 1, true},         {px1g, 0, false},         {px8g, 255, true},         {px8g, 254.9, false},
      {px16g, 65535, true},    {px16g, 65534, false},    {px32f, 1.0, true},        {px32f, 0.5, false},
      {px24RGB, clWhite, true}, {px24RGB, 0x0000FF, false}, {pxCMYK, clWhite, true}, {pxCMYK, 0x102030, false},
      {px48RGB, clWhite, true}, {pxCIELab, clWhite, true}, {pxCIELab, 0x00FF00, false}, {px32RGB, clWhite, true},
      {px8p, 255, true},
  };
  for (const auto& c : cases) {
    for (Storage s : {Storage::Memory, Storage::Fragments, Storage::File}) {
      SCOPED_TRACE("format " + std::to_string(c.f) + " value " + std::to_string(c.value));
      auto b = make_image(s, 11, 10, c.f);
      b->Fill(c.value);
      EXPECT_EQ(b->GetFull(), c.full);
      // Pixel (0, 0) serves as the reference, so this loop proves the fill is uniform; the exact
      // stored value is checked separately below for px32f and px8g.
      const TRGB first = b->GetPixels(0, 0);
      for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 11; ++x) {
          ASSERT_EQ(b->GetPixels(x, y), first);
        }
      }
      if (c.f == px32f) {
        EXPECT_EQ(b->GetPixels_px32f(10, 9), float(c.value));
      }
      if (c.f == px8g) {
        // The cast truncates as the fill must: 254.9 becomes 254, not 255.
        EXPECT_EQ(b->GetPixels_px8(3, 3), std::uint8_t(c.value));
      }
    }
  }
}

// A fill colour carries three channels, so the fourth byte of px32RGB has to survive it. That byte
// is seeded with x + 10 * y, which is different in each of the 12 pixels (0 to 23), so overwriting
// or shifting it would show.
TEST_F(BitmapTest, FillOf32RGBKeepsTheFourthByteInMemoryAndFile) {
  for (Storage s : {Storage::Memory, Storage::File}) {
    auto b = make_image(s, 4, 3, px32RGB);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) b->SetPixels_px32RGB(x, y, PxCreateRGBA(1, 2, 3, std::uint8_t(x + 10 * y)));
    b->Fill(0x00112233);  // r 0x33, g 0x22, b 0x11
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(b->GetPixels_px32RGB(x, y), PxCreateRGBA(0x33, 0x22, 0x11, x + 10 * y));
  }
}

TEST_F(BitmapTest, FillRectClipsAndKeepsFloatValues) {
  TPxBitmap b(10, 10, px8g);
  b.Fill(200);
  // Both corners are inclusive and may lie outside: after clipping, columns and rows 0 to 2 are
  // filled, nine pixels in all.
  b.FillRect(-5, -5, 2, 2, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(b.GetPixels_px8(x, y), (x <= 2 && y <= 2) ? 0 : 200) << x << "," << y;
  b.FillRect(5, 5, 4, 9, 7);  // empty after clipping: nothing changes
  EXPECT_EQ(b.GetPixels_px8(5, 5), 200);

  TPxBitmap f(4, 4, px32f);
  f.FillRect(0, 0, 3, 3, 0.5);  // a float image keeps the value, not its truncation
  EXPECT_EQ(f.GetPixels_px32f(3, 3), 0.5f);

  TPxBitmap bits(20, 2, px1g);
  bits.Fill(0);
  // Pixels 3 to 10 cross a byte boundary: the last five bits of byte 0 and the first three of byte
  // 1. The neighbours on both sides and the row above must stay clear.
  bits.FillRect(3, 1, 10, 1, 1);
  for (int x = 0; x < 20; ++x) {
    EXPECT_FALSE(bits.GetPixels_px1g(x, 0));
    EXPECT_EQ(bits.GetPixels_px1g(x, 1), x >= 3 && x <= 10);
  }
}

// Covers both directions of a partial fill: 255 written into an opaque channel leaves it full,
// while a single pixel of 0 must clear the flag.
TEST_F(BitmapTest, FillRectOnAlphaChannelRecomputesFull) {
  TPxBitmap b(5, 5, px24RGB);
  TPxBitmap* a = b.GetAlphaChannel();
  EXPECT_TRUE(a->GetFull());
  a->FillRect(1, 1, 1, 1, 255);
  EXPECT_TRUE(a->GetFull());
  a->FillRect(1, 1, 1, 1, 0);
  EXPECT_FALSE(a->GetFull());
}

TEST_F(BitmapTest, AlphaChannelIsMadeOnFirstUseAndClearsFull) {
  TPxBitmap b(3, 3, px24RGB);
  b.Fill(clWhite);
  EXPECT_FALSE(b.GetHasAlphaChannel());
  // Writing an opaque value is enough to create the channel. Pixels not written read as 255, so
  // both the channel and the white image still count as full.
  b.SetAlpha(1, 1, 255);
  ASSERT_TRUE(b.GetHasAlphaChannel());
  EXPECT_TRUE(b.GetAlphaChannel()->GetFull());
  EXPECT_TRUE(b.GetFull());
  EXPECT_EQ(b.GetAlpha(2, 2), 255);
  b.SetAlpha(0, 0, 0);
  EXPECT_FALSE(b.GetAlphaChannel()->GetFull());
  // The colours are still all white here; one transparent pixel in the channel is what makes the
  // image itself no longer full.
  EXPECT_FALSE(b.GetFull());
  EXPECT_EQ(b.GetAlpha(0, 0), 0);
  b.RemoveAlphaChannel();
  EXPECT_FALSE(b.GetHasAlphaChannel());
}

TEST_F(BitmapTest, TypedSettersClearFullOnlyBelowTheMaximum) {
  TPxBitmap g(2, 1, px16g);
  g.Fill(65535);
  // The maximum itself must not drop the flag; the next lower value, 65534, must.
  g.SetPixels_px16g(0, 0, 65535);
  EXPECT_TRUE(g.GetFull());
  g.SetPixels_px16g(0, 0, 65534);
  EXPECT_FALSE(g.GetFull());
  TPxBitmap c(2, 1, pxCMYK);
  c.Fill(clWhite);
  c.SetPixels_pxCMYK(0, 0, PxCreateCMYK(0, 0, 0, 0));  // CMYK setters leave Full alone
  EXPECT_TRUE(c.GetFull());
}

TEST_F(BitmapTest, RowLayoutsByStorage) {
  // Memory: one block, bottom-up.
  TPxBitmap m(5, 7, px24RGB);
  // 5 pixels of 24 bits are 15 bytes, padded to the next multiple of 4.
  EXPECT_EQ(m.GetRowLen(), 16);
  // Row 0 lies at the higher address, so the last row, 6, sits at the start of the block; that is
  // the one whose address is tested for 64-byte alignment.
  EXPECT_EQ(m.GetScanLine(0) - m.GetScanLine(1), 16);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.GetScanLine(6)) % 64, 0u);

  // Fragments: 10 rows in 4 fragments of 3 rows, top-down; the last holds one real row.
  auto f = make_image(Storage::Fragments, 5, 10, px24RGB);
  // The limit from make_image is 4 * 16 = 64 bytes, and the image settles on 3 rows per fragment:
  // 3 + 3 + 3 + 1 rows.
  EXPECT_EQ(f->GetFragmentsCount(), 4);
  EXPECT_EQ(f->GetRowsPerFragment(), 3);
  EXPECT_EQ(f->GetScanLine(1) - f->GetScanLine(0), 16);
  EXPECT_EQ(f->GetScanLine(2) - f->GetScanLine(1), 16);

  // File: rows top-down at r * RowLen of the temporary file.
  auto file = make_image(Storage::File, 5, 10, px8g);
  ASSERT_EQ(file->GetLocation(), pxFile);
  // Each row gets its own number, y + 1, so a row read from the wrong file offset gives the wrong
  // value; starting at 1 keeps row 0 apart from zeroed storage.
  for (int y = 0; y < 10; ++y) file->FillRect(0, y, 4, y, y + 1);
  file->UnMapAllRows();
  // The file was unlinked at once: nothing of ours is left in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  TPxBitmap copy;
  // Assign has to fetch the rows from the file, yet the copy itself is placed in memory.
  copy.Assign(file.get());
  for (int y = 0; y < 10; ++y) EXPECT_EQ(copy.GetPixels_px8(4, y), y + 1);
  EXPECT_EQ(copy.GetLocation(), pxMemory);

  // 1-bit rows: leftmost pixel in the most significant bit; set = white.
  TPxBitmap bits(33, 1, px1g);
  // 33 bits need 5 bytes, padded to 8.
  EXPECT_EQ(bits.GetRowLen(), 8);
  bits.Fill(0);
  bits.SetPixels_px1g(0, 0, true);
  // Pixel 9 is in byte 9 / 8 = 1 at bit position 1 from the left, hence 0x40 below.
  bits.SetPixels_px1g(9, 0, true);
  EXPECT_EQ(bits.GetScanLine(0)[0], 0x80);
  EXPECT_EQ(bits.GetScanLine(0)[1], 0x40);
  EXPECT_EQ(bits.GetPixels(9, 0), PxCreateRGB(255, 255, 255));
  EXPECT_EQ(bits.GetPixels(1, 0), PxCreateRGB(0, 0, 0));
  TPxBitmap one(1, 1, px24RGB);
  EXPECT_EQ(one.GetRowLen(), 4);
}

// Rows obtained with GetRow stay mapped until FreeRow, even while others are taken and GetScanLine
// moves its working row. The late write through r1 proves it: the 12 would be lost if taking row 2
// or 3 had moved or dropped row 1.
TEST_F(BitmapTest, FileRowsHeldWithGetRowStayValid) {
  auto b = make_image(Storage::File, 4, 4, px8g);
  b->Fill(0);
  std::uint8_t* r1 = b->GetRow(1);
  std::uint8_t* r2 = b->GetRow(2);
  r1[0] = 11;
  r2[0] = 22;
  b->GetScanLine(3)[0] = 33;  // the working row does not release held rows
  r1[1] = 12;
  b->FreeRow(1);
  b->FreeRow(7);  // never held: ignored
  b->FreeRow(2);
  b->UnMapAllRows();
  EXPECT_EQ(b->GetPixels_px8(0, 1), 11);
  EXPECT_EQ(b->GetPixels_px8(1, 1), 12);
  EXPECT_EQ(b->GetPixels_px8(0, 2), 22);
  EXPECT_EQ(b->GetPixels_px8(0, 3), 33);
}

TEST_F(BitmapTest, AllocateRefusalsAndReuse) {
  TPxBitmap b;
  EXPECT_FALSE(b.Allocate(0, 10, px24RGB));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_FALSE(b.Allocate(10, 10, pxnull));
  EXPECT_FALSE(b.Allocate(-3, 10, px8g));
  // Sizes whose byte count overflows 64 bits fail instead of wrapping.
  EXPECT_FALSE(b.Allocate(2000000000, 2000000000, px48RGB));
  EXPECT_EQ(b.GetWidth(), 0);

  ASSERT_TRUE(b.Allocate(4, 4, px8g));
  b.Fill(9);
  std::uint8_t* row = b.GetScanLine(0);
  // Asking for the size and format already held succeeds without a new buffer, so the row pointer
  // taken before stays valid and the pixels are not cleared.
  EXPECT_TRUE(b.Allocate(4, 4, px8g));  // unchanged: pixels kept
  EXPECT_EQ(b.GetScanLine(0), row);
  EXPECT_EQ(b.GetPixels_px8(0, 0), 9);

  TPxBitmap target;
  // The pixels go over to the target; the source is left empty with format pxnull.
  b.SwitchTo(&target);
  EXPECT_EQ(b.GetPixelFormat(), pxnull);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(target.GetPixels_px8(3, 3), 9);
  EXPECT_TRUE(target.GetFullReallocate());
}

// Blocks the ways to store 30000 bytes of pixels one by one: no folder for a file, a 16-byte limit
// on a single block, and no splitting into fragments. Allocate must then report false and leave an
// empty image that can be used again.
TEST_F(BitmapTest, NoTemporaryFileAndNoMemoryFailsCleanly) {
  PxCoreSettings().DefTempPath = (dir_ / "missing").string();  // no file can be made here
  PxCoreSettings().MaxPixelBlock = 16;                        // and no block big enough
  PxCoreSettings().AutoFragmentBitmap = false;
  TPxBitmap b;
  // Asks for file storage whatever the size, so the file attempt comes into play even for this
  // small image.
  b.SetMinFileSize(0);
  EXPECT_FALSE(b.Allocate(100, 100, px24RGB));
  EXPECT_TRUE(b.IsEmpty());
  // Without a temporary file the image falls back to memory.
  PxCoreSettings().MaxPixelBlock = INT64_MAX;
  EXPECT_TRUE(b.Allocate(100, 100, px24RGB));
  EXPECT_EQ(b.GetLocation(), pxMemory);
}

TEST_F(BitmapTest, SystemBitmapLocationAndCanvas) {
  TPxBitmap g(6, 4, px16g);
  // A system bitmap has no 16-bit grey, so the move reduces the image to 8-bit grey.
  g.SetLocation(pxTBitmap);
  EXPECT_EQ(g.GetLocation(), pxTBitmap);
  EXPECT_EQ(g.GetPixelFormat(), px8g);

  TPxBitmap rgb(8, 8, px48RGB);
  rgb.Fill(clWhite);
  EXPECT_EQ(rgb.GetCanvas(), nullptr);  // refused there; the pixels stay where they were
  EXPECT_EQ(rgb.GetLocation(), pxMemory);
  EXPECT_EQ(rgb.GetPixels(7, 7), PxCreateRGB(255, 255, 255));

  for (TPxPixelFormat f : {px24RGB, px32RGB}) {
    TPxBitmap c(8, 8, f);
    c.Fill(clBlack);
    TPxCanvas* canvas = c.GetCanvas();
    ASSERT_NE(canvas, nullptr);
    cairo_set_source_rgb(canvas->Context(), 1, 0, 0);
    cairo_rectangle(canvas->Context(), 0, 0, 4, 2);  // top rows: row 0 is the top
    cairo_fill(canvas->Context());
    // Cairo may hold drawing back, so the surface is flushed before the pixels are read directly.
    canvas->Flush();
    EXPECT_EQ(c.GetPixels(0, 0), PxCreateRGB(255, 0, 0));
    // The rectangle covers x 0 to 3 and y 0 to 1. This is its last pixel; the two checks after it
    // read the first pixels outside it.
    EXPECT_EQ(c.GetPixels(3, 1), PxCreateRGB(255, 0, 0));
    EXPECT_EQ(c.GetPixels(0, 2), PxCreateRGB(0, 0, 0));
    EXPECT_EQ(c.GetPixels(4, 0), PxCreateRGB(0, 0, 0));
  }
}

TEST_F(BitmapTest, EncapsulatedSystemBitmapIsBorrowed) {
  TPxSysBitmap sys;
  ASSERT_TRUE(sys.SetSize(3, 2, 8));
  // The first member of TRGBA is blue, so index 7 must read as RGB (0, 0, 7).
  for (int i = 0; i < 256; ++i) sys.Palette[i] = TRGBA{std::uint8_t(i), 0, 0, 0};
  sys.ScanLine(1)[2] = 7;
  {
    TPxBitmap b;
    b.EncapsulateTBitmap(&sys, true);
    EXPECT_EQ(b.GetPixelFormat(), px8p);
    EXPECT_TRUE(b.GetEncapsulatedFromTBitmap());
    EXPECT_EQ(b.GetPixels_px8(2, 1), 7);
    EXPECT_EQ(b.GetPixels(2, 1), PxCreateRGB(0, 0, 7));
    // Writes go straight through to the caller's bitmap, which is checked once the image is gone.
    b.SetPixels_px8(0, 0, 5);
  }
  EXPECT_EQ(sys.ScanLine(0)[0], 5);  // the bitmap outlives the image
}

TEST_F(BitmapTest, GetPixelsConvertsEveryFormat) {
  TPxBitmap g(1, 1, px16g);
  g.SetPixels_px16g(0, 0, 0x12FF);
  // 16-bit grey is reduced to its high byte: 0x12FF gives 0x12 and is not rounded up to 0x13.
  EXPECT_EQ(g.GetPixels(0, 0), PxCreateRGB(0x12, 0x12, 0x12));
  TPxBitmap f(1, 1, px32f);
  f.SetPixels_px32f(0, 0, 1.0f);
  EXPECT_EQ(f.GetPixels(0, 0), PxCreateRGB(255, 255, 255));
  f.SetPixels_px32f(0, 0, 1.2f);
  // 1.2 * 255 = 306, of which the low byte remains: 306 - 256 = 50. GetPixels does not clamp,
  // unlike CopyAndConvertFormat.
  EXPECT_EQ(f.GetPixels(0, 0), PxCreateRGB(50, 50, 50));
  TPxBitmap k(1, 1, pxCMYK);
  k.Fill(0x0000FF);  // red
  EXPECT_EQ(k.GetPixels(0, 0), PxCreateRGB(255, 0, 0));
  TPxBitmap p(1, 1, px8p);
  p.SetPalette(3, PxCreateRGB(1, 2, 3));
  p.SetPixels_px8(0, 0, 3);
  EXPECT_EQ(p.GetPixels(0, 0), PxCreateRGB(1, 2, 3));
}

}  // namespace
}  // namespace pav
