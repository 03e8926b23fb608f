// Damaged files of every codec family through the built pavengine8: each file fails on its own,
// and its log lines carry the reason the codec gave, not a bare "could not read".
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/main_settings.h"
#include "tests/support/engine_job.h"
#include "tests/support/temp_dir.h"

namespace codec_errors_e2e_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void le16(Bytes& b, unsigned v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void le32(Bytes& b, std::uint32_t v) { le16(b, v & 0xFFFF), le16(b, v >> 16); }
void be16(Bytes& b, unsigned v) { b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); }
void be32(Bytes& b, std::uint32_t v) { be16(b, v >> 16), be16(b, v & 0xFFFF); }
void text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// A BMP header with a bit depth no BMP has.
Bytes bmp_bad_depth() {
  Bytes b;
  text(b, "BM");
  le32(b, 54 + 64), le32(b, 0), le32(b, 54);
  le32(b, 40), le32(b, 8), le32(b, 8), le16(b, 1), le16(b, 13), le32(b, 0), le32(b, 64);
  le32(b, 2835), le32(b, 2835), le32(b, 0), le32(b, 0);
  b.resize(b.size() + 64, 0x7F);
  return b;
}

// PNG signature and an IHDR whose CRC is wrong.
Bytes png_bad_crc() {
  Bytes b{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  be32(b, 13);
  text(b, "IHDR");
  be32(b, 16), be32(b, 16);
  b.insert(b.end(), {8, 2, 0, 0, 0});
  be32(b, 0xDEADBEEF);
  be32(b, 0);
  text(b, "IEND");
  be32(b, 0xAE426082);
  return b;
}

// JPEG start and a frame header with no components.
Bytes jpeg_no_components() {
  Bytes b{0xFF, 0xD8, 0xFF, 0xE0};
  be16(b, 16);
  text(b, "JFIF");
  b.insert(b.end(), {0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  b.insert(b.end(), {0xFF, 0xC0});
  be16(b, 8);
  b.insert(b.end(), {8});
  be16(b, 16), be16(b, 16);
  b.insert(b.end(), {0});
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// GIF with an LZW minimum code size no encoder writes.
Bytes gif_bad_code_size() {
  Bytes b;
  text(b, "GIF89a");
  le16(b, 8), le16(b, 8);
  b.insert(b.end(), {0x80, 0, 0});
  b.insert(b.end(), {0, 0, 0, 255, 255, 255});
  b.push_back(0x2C);
  le16(b, 0), le16(b, 0), le16(b, 8), le16(b, 8);
  b.push_back(0);
  b.push_back(15);  // code size
  b.insert(b.end(), {3, 0xFF, 0xFF, 0xFF, 0, 0x3B});
  return b;
}

// TIFF whose first directory lies past the end of the file.
Bytes tiff_ifd_past_end() {
  Bytes b{'I', 'I', 42, 0};
  le32(b, 0x00FFFFF0);
  b.resize(64, 0);
  return b;
}

// TIFF page whose samples differ in depth (8, 4, 8): refused inside the reader, past the directory walk.
Bytes tiff_mixed_depths() {
  Bytes b{'I', 'I', 42, 0};
  le32(b, 8);
  const std::uint32_t entries = 9, bitsAt = 8 + 2 + 12 * entries + 4, dataAt = bitsAt + 6;
  le16(b, entries);
  auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
    le16(b, tag), le16(b, type), le32(b, count), le32(b, value);
  };
  entry(256, 3, 1, 4);
  entry(257, 3, 1, 4);
  entry(258, 3, 3, bitsAt);
  entry(259, 3, 1, 1);
  entry(262, 3, 1, 2);
  entry(273, 4, 1, dataAt);
  entry(277, 3, 1, 3);
  entry(278, 3, 1, 4);
  entry(279, 4, 1, 48);
  le32(b, 0);
  le16(b, 8), le16(b, 4), le16(b, 8);
  b.resize(b.size() + 48, 0x40);
  return b;
}

// TIFF page of one JPEG strip whose stream has no components: the JPEG decoder refuses it inside
// the TIFF reader, and its words must reach the log through the page's failure.
Bytes tiff_bad_jpeg_strip() {
  const Bytes strip = jpeg_no_components();
  Bytes b{'I', 'I', 42, 0};
  le32(b, 8);
  const std::uint32_t entries = 9, dataAt = 8 + 2 + 12 * entries + 4;
  le16(b, entries);
  auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
    le16(b, tag), le16(b, type), le32(b, count), le32(b, value);
  };
  entry(256, 3, 1, 16);
  entry(257, 3, 1, 16);
  entry(258, 3, 1, 8);
  entry(259, 3, 1, 7);
  entry(262, 3, 1, 1);
  entry(273, 4, 1, dataAt);
  entry(277, 3, 1, 1);
  entry(278, 3, 1, 16);
  entry(279, 4, 1, std::uint32_t(strip.size()));
  le32(b, 0);
  b.insert(b.end(), strip.begin(), strip.end());
  return b;
}

// DCX page table whose one page is no PCX image (manufacturer byte 5).
Bytes dcx_bad_page() {
  Bytes b;
  le32(b, 987654321), le32(b, 12), le32(b, 0);
  b.insert(b.end(), {5, 5, 1, 8});
  b.resize(b.size() + 124 + 64, 0);
  return b;
}

// WBMP of a type the format does not have.
Bytes wbmp_bad_type() { return Bytes{5, 0, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0}; }

// QOI header of an image with no width.
Bytes qoi_no_width() {
  Bytes b;
  text(b, "qoif");
  be32(b, 0), be32(b, 8);
  b.insert(b.end(), {3, 0});
  b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 1});
  return b;
}

// PCX header whose window is inverted.
Bytes pcx_inverted_window() {
  Bytes b{0x0A, 5, 1, 8};
  le16(b, 100), le16(b, 100), le16(b, 10), le16(b, 10);
  le16(b, 72), le16(b, 72);
  b.resize(65, 0);
  b.push_back(3);
  le16(b, 92), le16(b, 1);
  b.resize(128, 0);
  b.resize(200, 0xC1);
  return b;
}

// TGA header for a true-colour image with only a few bytes of pixels.
Bytes tga_cut_short() {
  Bytes b{0, 0, 2};
  b.resize(12, 0);
  le16(b, 64), le16(b, 64);
  b.insert(b.end(), {24, 0x20});
  b.resize(b.size() + 10, 0x33);
  return b;
}

// PSD with a channel count outside the format's range.
Bytes psd_bad_channels() {
  Bytes b;
  text(b, "8BPS");
  be16(b, 1);
  b.resize(b.size() + 6, 0);
  be16(b, 99);
  be32(b, 16), be32(b, 16);
  be16(b, 8), be16(b, 3);
  be32(b, 0), be32(b, 0), be32(b, 0);
  be16(b, 0);
  b.resize(b.size() + 32, 0);
  return b;
}

// Binary PPM with a header and almost no pixels.
Bytes ppm_cut_short() {
  Bytes b;
  text(b, "P6\n64 64\n255\n");
  b.resize(b.size() + 9, 0x55);
  return b;
}

// ICO directory that names an image far past the end of the file.
Bytes ico_entry_past_end() {
  Bytes b;
  le16(b, 0), le16(b, 1), le16(b, 1);
  b.insert(b.end(), {16, 16, 0, 0});
  le16(b, 1), le16(b, 32), le32(b, 1128), le32(b, 0x00FFFF00);
  b.resize(64, 0);
  return b;
}

// DICOM preamble and an element whose length runs past the end.
Bytes dicom_long_element() {
  Bytes b = zeros(128);
  text(b, "DICM");
  le16(b, 0x0002), le16(b, 0x0010);
  text(b, "UI");
  le16(b, 0xFFF0);
  text(b, "1.2.840.10008.1.2.1");
  return b;
}

// JPEG 2000 code stream whose size marker claims an image of no width.
Bytes j2k_zero_width() {
  Bytes b{0xFF, 0x4F, 0xFF, 0x51};
  be16(b, 41), be16(b, 0);
  be32(b, 0), be32(b, 16), be32(b, 0), be32(b, 0);
  be32(b, 16), be32(b, 16), be32(b, 0), be32(b, 0);
  be16(b, 1);
  b.insert(b.end(), {7, 1, 1});
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// DICOM image of one JPEG 2000 frame, the code stream above: the JPEG 2000 codec refuses the frame
// inside the DICOM reader, and its words must reach the log through the file's failure.
Bytes dicom_bad_j2k_frame() {
  Bytes b = zeros(128);
  text(b, "DICM");
  auto element = [&](unsigned g, unsigned e, const char* vr, const Bytes& v) {
    le16(b, g), le16(b, e), text(b, vr), le16(b, unsigned(v.size()));
    b.insert(b.end(), v.begin(), v.end());
  };
  auto us = [](unsigned v) { return Bytes{std::uint8_t(v), std::uint8_t(v >> 8)}; };
  const std::string syntax = "1.2.840.10008.1.2.4.90";
  element(0x0002, 0x0010, "UI", Bytes(syntax.begin(), syntax.end()));
  element(0x0028, 0x0002, "US", us(1));
  const std::string grey = "MONOCHROME2 ";
  element(0x0028, 0x0004, "CS", Bytes(grey.begin(), grey.end()));
  element(0x0028, 0x0010, "US", us(16));
  element(0x0028, 0x0011, "US", us(16));
  element(0x0028, 0x0100, "US", us(8));
  element(0x0028, 0x0101, "US", us(8));
  le16(b, 0x7FE0), le16(b, 0x0010), text(b, "OB"), le16(b, 0), le32(b, 0xFFFFFFFF);
  le16(b, 0xFFFE), le16(b, 0xE000), le32(b, 0);  // no offset table
  const Bytes frame = j2k_zero_width();
  le16(b, 0xFFFE), le16(b, 0xE000), le32(b, std::uint32_t(frame.size()));
  b.insert(b.end(), frame.begin(), frame.end());
  le16(b, 0xFFFE), le16(b, 0xE0DD), le32(b, 0);
  return b;
}

// HD Photo signature with a directory that points nowhere.
Bytes hdp_garbage() {
  Bytes b{'I', 'I', 0xBC, 0x01};
  le32(b, 0x0FFFFFF0);
  b.resize(64, 0x11);
  return b;
}

// Camera RAW by name, nonsense inside.
Bytes raw_garbage() {
  Bytes b;
  text(b, "not a raw file at all, just text that fills some bytes");
  b.resize(512, 0x42);
  return b;
}

struct Row {
  const char* family;
  const char* name;
  Bytes (*make)();
  const char* reason;  // part of the codec's own words for what is wrong
};

const Row kRows[] = {
    {"BMP", "depth.bmp", bmp_bad_depth, "13 bits"},
    {"PNG", "crc.png", png_bad_crc, "CRC error"},
    {"JPEG", "nocomp.jpg", jpeg_no_components, "Empty JPEG image"},
    {"GIF", "lzw.gif", gif_bad_code_size, "image data"},
    {"TIFF", "ifd.tif", tiff_ifd_past_end, "no page 1"},
    {"TIFF page", "depths.tif", tiff_mixed_depths, "different bit depths"},
    {"JPEG inside TIFF", "jpegstrip.tif", tiff_bad_jpeg_strip, "TIFF JPEG strip: Empty JPEG image"},
    {"DCX", "page.dcx", dcx_bad_page, "manufacturer byte 5"},
    {"WBMP", "type.wbmp", wbmp_bad_type, "WBMP type 5"},
    {"QOI", "width.qoi", qoi_no_width, "no pixels"},
    {"PCX", "window.pcx", pcx_inverted_window, "no pixels"},
    {"TGA", "cut.tga", tga_cut_short, "truncated"},
    {"PSD", "channels.psd", psd_bad_channels, "not a PSD file"},
    {"PNM", "cut.ppm", ppm_cut_short, "truncated"},
    {"ICO", "entry.ico", ico_entry_past_end, "past the end"},
    {"DICOM", "element.dcm", dicom_long_element, "DICOM element"},
    {"JPEG 2000", "width.j2k", j2k_zero_width, "zero image size"},
    {"JPEG 2000 inside DICOM", "j2kframe.dcm", dicom_bad_j2k_frame,
     "JPEG 2000 frame could not be decoded: JPEG 2000: Error with SIZ marker"},
    {"HD Photo", "dir.jxr", hdp_garbage, "HD Photo"},
    {"camera RAW", "text.nef", raw_garbage, "camera RAW"},
};

TEST(CodecErrors, EachDamagedFileFailsWithItsCodecsReason) {
  const fs::path root = pav::test::unique_temp_dir("pav_e2e_codec_errors");
  const fs::path temp = pav::test::engine_sandbox(root);
  fs::create_directories(root / "in");
  fs::create_directories(root / "out");
  std::vector<std::string> sources;
  for (const Row& r : kRows) {
    const fs::path p = root / "in" / r.name;
    const Bytes b = r.make();
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    sources.push_back(p.string());
  }
  pav::TMainSettings s;
  s.SetDefault();
  s.dest_ext = "png";
  s.mask_prefix = s.mask_suffix = "";
  s.mask = "<filename>";
  s.save_places = {{"local", (root / "out").string(), "", 2, 0}};
  const std::string log = pav::test::run_engine_job(s, sources, temp, root / "job.log", 120000);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(kRows[i].family);
    const std::string entry = pav::test::log_entry(log, sources[i]);
    ASSERT_FALSE(entry.empty()) << log;
    EXPECT_NE(entry.find(" _fail"), std::string::npos) << entry;
    EXPECT_NE(entry.find(kRows[i].reason), std::string::npos) << entry;
    // Every line that reports a failure says why, in parentheses after it.
    for (const char* word : {"Fail", "Error:"})
      for (std::size_t p = entry.find(word); p != std::string::npos; p = entry.find(word, p + 1)) {
        const std::size_t end = entry.find('#', p);
        EXPECT_NE(entry.substr(p, end - p).find(" ("), std::string::npos) << entry;
      }
    EXPECT_FALSE(fs::exists(root / "out" / fs::path(kRows[i].name).replace_extension(".png"))) << entry;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace codec_errors_e2e_test
