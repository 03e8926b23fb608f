/*
 * Pins down the format registry with its lookups by id and extension, the process-wide settings
 * with their per-thread override for colour management, and the detection of a format from a
 * stream's bytes. Registry and settings are shared by the whole process, so a test that changes
 * them puts them back before it ends. The detection tests build their samples in memory and name
 * the results by the same ids as the registry.
 */
#include <gtest/gtest.h>

#include <set>

#include "imagecore/container/stream.h"
#include "imagecore/io/detect.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/registry.h"

namespace pav {
namespace {

TEST(Registry, LookupByIdExtensionAndCount) {
  struct Case {
    const char* ext;
    int id;
  };
  // Extensions match in any letter case and with at most one leading dot: ".TIF" and "tif" are
  // found, "..tif" is not. An empty string or a lone dot must miss too, rather than match a format
  // that has no extensions.
  const Case byExt[] = {{".TIF", iofTIFF}, {"tif", iofTIFF}, {"TIF", iofTIFF}, {".xif", iofTIFF}, {"pix", iofTGA},
                        {".Jpeg", iofJPEG}, {"bmp", iofBMP}, {".RLE", iofBMP}, {"dib", iofBMP}, {"v2", iofDICOM},
                        {"sr2", iofRAW}, {".pxv", iofVOB}, {"", iofUnknown}, {".", iofUnknown}, {"abc", iofUnknown},
                        {"..tif", iofUnknown}, {"win", iofUnknown}};
  for (const auto& c : byExt) {
    const auto* row = RegistryFindFormatByExt(c.ext);
    EXPECT_EQ(row ? row->FileType : 0, c.id) << c.ext;
    EXPECT_EQ(RegistryFormatIdOfExt(c.ext), c.id) << c.ext;
  }
  for (int id : {0, 15, 22, 23}) EXPECT_EQ(RegistryFindFormat(id), nullptr) << id;
  ASSERT_NE(RegistryFindFormat(iofHDP), nullptr);  // the HD Photo codec is built in
  for (int id : {1, 2, 3, 5, 21, 24, 28}) ASSERT_NE(RegistryFindFormat(id), nullptr) << id;
  EXPECT_EQ(RegistryFindFormat(iofBMP)->FullName, "Windows Bitmap");
  EXPECT_EQ(RegistryFindFormat(iofCUR)->WriteFunction, nullptr);
  EXPECT_EQ(RegistryFindFormat(iofPS)->ReadFunction, nullptr);
  EXPECT_EQ(RegistryExtensionCount(iofBMPRAW), 0);
  EXPECT_EQ(RegistryExtensionCount(iofTIFF), 6);
  // Indexes start at 0, so 5 is the last of six; 6 gives an empty string instead of reading past
  // the list.
  EXPECT_EQ(RegistryExtension(iofTIFF, 5), "XIF");
  EXPECT_EQ(RegistryExtension(iofTIFF, 6), "");
  // Every registered descriptor has its one registry row, and every row comes from a descriptor.
  std::set<int> described;
  for (const TPxFormatDescriptor* d : PxFormats()) {
    // insert reports false for an id seen before. The loop after this one checks the opposite
    // direction, so a row without a descriptor fails as well.
    EXPECT_TRUE(described.insert(d->Id).second) << d->FullName << ": registered twice";
    const TPxFileFormatInfo* row = RegistryFindFormat(d->Id);
    ASSERT_NE(row, nullptr) << d->FullName;
    EXPECT_EQ(row->FullName, d->FullName);
  }
  for (const auto& row : *GlobalSettingsInstance().FileFormats) EXPECT_TRUE(described.count(row->FileType)) << row->FullName;
}

TEST(Registry, ExtensionsFilter) {
  const auto f = RegistryExtensionsFilter(true, false, false);
  EXPECT_EQ(f.rfind("*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif;*.gif;*.jpg;*.jpeg;*.jpe;*.jif;*.pcx;", 0), 0u) << f;
  // The semicolon belongs to the search: without it a longer extension starting with "ps" would
  // match.
  EXPECT_EQ(f.find("*.ps;"), std::string::npos);
  EXPECT_EQ(f.find("*.pdf"), std::string::npos);
  EXPECT_NE(f.back(), ';');
  const auto w = RegistryExtensionsFilter(false, true, true);
  EXPECT_NE(w.find("*.pdf"), std::string::npos);
  EXPECT_EQ(w.find("*.cur"), std::string::npos);
  EXPECT_EQ(w.substr(w.size() - 6), ";*.avi") << w;
}

TEST(Registry, RemoveAndRestore) {
  RegistryRemoveFormat(iofGIF);
  EXPECT_EQ(RegistryFindFormat(iofGIF), nullptr);
  EXPECT_EQ(RegistryFindFormatByExt("gif"), nullptr);
  // This empties the whole table, not just the GIF row, so the built-in formats must be added
  // again before another test looks anything up. A failed ASSERT up to that point would return too
  // early; EXPECT carries on.
  RegistryFree();
  EXPECT_EQ(RegistryFindFormat(iofTIFF), nullptr);
  RegistryAddBuiltInFormats();
  EXPECT_NE(RegistryFindFormat(iofGIF), nullptr);
  RegistryUpdateGIFCapabilities();
  EXPECT_NE(RegistryFindFormat(iofGIF)->ReadFunction, nullptr);
}

TEST(GlobalSettings, DefaultsCodersAndGrey) {
  auto& s = GlobalSettingsInstance();
  EXPECT_EQ(s.DefaultDPIX, 300);
  EXPECT_EQ(s.DefaultDPIY, 300);
  EXPECT_EQ(s.MaxImageEMFSize, 8000);
  EXPECT_FALSE(s.EnableCMS);
  EXPECT_TRUE(s.UseCMYKProfile);
  EXPECT_EQ(s.ObjectsTIFFTag, 40101);
  EXPECT_EQ(s.RedToGrayCoef + s.GreenToGrayCoef + s.BlueToGrayCoef, 100);
  EXPECT_NE(s.DefGIF_LZWDECOMPFUNC, nullptr);
  EXPECT_NE(s.DefTIFF_LZWCOMPFUNC, nullptr);
  // The grey weights are the container's own: one value seen from both sides.
  s.GreenToGrayCoef = 50;
  EXPECT_EQ(PxCoreSettings().GreenToGrayCoef, 50);
  // The settings object outlives the test. 71 has to equal the value held before, or the sum of
  // 100 checked above fails on a repeated run.
  s.GreenToGrayCoef = 71;
}

TEST(GlobalSettings, ColourManagementPerThread) {
  auto& s = GlobalSettingsInstance();
  EXPECT_FALSE(PxEnableCMS());
  {
    TPxCMSScope on(true);
    EXPECT_TRUE(PxEnableCMS());
    {
      TPxCMSScope off(false);
      EXPECT_FALSE(PxEnableCMS());
    }
    EXPECT_TRUE(PxEnableCMS());
    // Starts as true so that only the thread's own write can make the check pass; join orders that
    // write before the read.
    bool other = true;
    std::thread([&] { other = PxEnableCMS(); }).join();
    EXPECT_FALSE(other);  // another worker keeps the process value
  }
  s.EnableCMS = true;
  EXPECT_TRUE(PxEnableCMS());
  s.EnableCMS = false;
}

TEST(Detect, ByContent) {
  struct Case {
    std::vector<std::uint8_t> data;
    int id;
    const char* what;
  };
  auto pad = [](std::vector<std::uint8_t> v, std::size_t n) {
    v.resize(n, 0);
    return v;
  };
  std::vector<std::uint8_t> emf(88, 0);
  emf[0] = 1;
  emf[40] = ' ', emf[41] = 'E', emf[42] = 'M', emf[43] = 'F';
  std::vector<std::uint8_t> emf2 = emf;
  emf2[0] = 2;
  std::vector<std::uint8_t> wmf = pad({1, 0, 9, 0, 0, 3}, 40);
  std::vector<std::uint8_t> wmfPlaceable = pad({0xD7, 0xCD, 0xC6, 0x9A}, 60);
  // The placeable header takes 22 bytes, so the type and size fields found at 0 and 2 in the plain
  // sample sit at 22 and 24 here.
  wmfPlaceable[22] = 1, wmfPlaceable[24] = 9;
  std::vector<std::uint8_t> wmfDisk = wmf;
  wmfDisk[0] = 2;
  // The JPEG marker may follow leading junk: at offset 149 it is still found, at 150 no longer.
  std::vector<std::uint8_t> junkJpeg(149, 'x');
  junkJpeg.insert(junkJpeg.end(), {0xFF, 0xD8, 0xFF, 0xE0, 0, 0});
  std::vector<std::uint8_t> tooFarJpeg(150, 'x');
  tooFarJpeg.insert(tooFarJpeg.end(), {0xFF, 0xD8, 0xFF, 0xE0, 0, 0});
  // Several neighbouring samples differ in one point to fix a limit: 15 bytes make a BMP and 14 do
  // not, GIF needs 14, the JFIF header 13.
  const Case cases[] = {
      {pad({'B', 'M'}, 15), iofBMP, "BMP of 15 bytes"},
      {pad({'B', 'M'}, 14), iofUnknown, "BMP of 14 bytes"},
      {pad({'G', 'I', 'F', '8', '9', 'a'}, 14), iofGIF, "GIF of 14 bytes"},
      {pad({'G', 'I', 'F', '8', '9', 'a'}, 13), iofUnknown, "GIF of 13 bytes"},
      {pad({'J', 'F', 'I', 'F'}, 13), iofJPEG, "JFIF stream header"},
      {pad({'J', 'F', 'I', 'F'}, 12), iofUnknown, "JFIF header, 12 bytes"},
      {pad({'T', 'I', 'F', 'F'}, 20), iofTIFF, "TIFF stream header"},
      {pad({'P', 'C', 'X', '2'}, 20), iofPCX, "PCX2 stream header"},
      {pad({'P', 'C', 'X'}, 5), iofPCX, "old PCX header"},
      {pad({0x0A, 5}, 129), iofPCX, "PCX file header"},
      {pad({0x0A, 6}, 129), iofUnknown, "PCX version 6"},
      {pad({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, 20), iofAVI, "AVI"},
      {pad({0xFF, 0xD8, 0xFF, 0xE0}, 20), iofJPEG, "JPEG SOI"},
      {junkJpeg, iofJPEG, "JPEG after 149 junk bytes"},
      {tooFarJpeg, iofUnknown, "JPEG after 150 junk bytes"},
      {emf, iofEMF, "EMF"},
      {emf2, iofUnknown, "EMF with record type 2"},
      {wmf, iofWMF, "WMF"},
      {wmfPlaceable, iofWMF, "placeable WMF"},
      {wmfDisk, iofUnknown, "disk WMF (type 2)"},
      {{}, iofUnknown, "empty"},
  };
  for (const auto& c : cases) {
    TPxMemStream m(c.data.data(), static_cast<std::int64_t>(c.data.size()));
    EXPECT_EQ(DetectFormatOfStream(m), c.id) << c.what;
    // Detection must leave the stream where it was, also when nothing matches, so that a loader
    // can start at the same byte.
    EXPECT_EQ(m.GetPosition(), 0) << c.what;
  }
}

TEST(Detect, PositionIsKeptFromTheMiddleOfAStream) {
  std::vector<std::uint8_t> data(7, 'z');
  data.insert(data.end(), {'B', 'M'});
  data.resize(40, 0);
  TPxMemStream m(data.data(), static_cast<std::int64_t>(data.size()));
  // The signature begins at byte 7, after the filler, so a hit shows that matching starts from the
  // current position and not from the start of the stream.
  m.SetPosition(7);
  EXPECT_EQ(DetectFormatOfStream(m), iofBMP);
  EXPECT_EQ(m.GetPosition(), 7);
}

}  // namespace
}  // namespace pav
