/*
 * Tests write their input into a TempDir, start a tool on those paths with RunTool or RunToolOut,
 * and load the result with ReadFile, ReadPnm or ReadTiffPage. A missing file reads as an empty
 * vector, so a test should check the exit code before it trusts the bytes. The TIFF helpers are
 * two halves of one exchange: MakeTiff wraps coded data for a tool to decode, and ReadTiffPage
 * takes the coded strips out of a file that a tool wrote.
 */
#pragma once
// Test-only helpers shared by the codec tests: run a Debian tool with an argument vector,
// a private temporary folder, and a minimal TIFF strip reader and one-strip TIFF writer
// used to exchange coded data with libtiff and ImageMagick.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/on_path.h"

extern char** environ;

namespace pav::testing {

// Runs a tool from an argument vector (no shell): standard output into outPath, errors dropped.
// The exit code, -1 when it could not run or did not exit.
inline int RunToolOut(const std::vector<std::string>& args, const std::string& outPath) {
  // The pointers borrow the strings in args, which outlive the call. The null entry ends the
  // vector, as posix_spawnp requires.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  // The name is looked up along PATH, and the child inherits this process's environment.
  // Descriptors 1 and 2 are redirected in the child alone.
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  // A tool killed by a signal has no exit code, so it is reported as -1 and can't be mistaken for
  // a success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int RunTool(const std::vector<std::string>& args) { return RunToolOut(args, "/dev/null"); }

inline bool HaveTool(const std::string& name) { return pav::test::on_path(name); }

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so the template must be a writable string.
    // If it fails, path_ stays empty and the destructor removes nothing.
    std::string tmpl = (std::filesystem::temp_directory_path() / "pavcodecXXXXXX").string();
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Samples of a binary PNM (P5/P6) made by a reference tool, 8 or 16 bits, any maxval.
struct PnmSamples {
  int w = 0, h = 0, ch = 0, maxval = 0;
  std::vector<int> v;
  int At(int x, int y, int c) const { return v[(size_t(y) * w + x) * ch + c]; }
};

inline bool ReadPnm(const std::string& path, PnmSamples& p) {
  const auto f = ReadFile(path);
  size_t i = 0;
  auto token = [&]() {
    std::string t;
    while (i < f.size()) {
      // A comment is skipped up to its newline, which the next pass treats as white space. That
      // newline therefore also ends a token that stood right before the comment.
      if (f[i] == '#') {
        while (i < f.size() && f[i] != '\n') ++i;
      } else if (isspace(f[i])) {
        if (!t.empty()) break;
        ++i;
      } else {
        t += char(f[i++]);
      }
    }
    return t;
  };
  const std::string magic = token();
  if (magic != "P5" && magic != "P6") return false;
  p.ch = magic == "P6" ? 3 : 1;
  p.w = std::stoi(token()), p.h = std::stoi(token()), p.maxval = std::stoi(token());
  // Exactly one white space byte parts maxval from the samples. Skipping more would swallow
  // samples whose value happens to be that of a blank or a newline.
  ++i;
  const size_t n = size_t(p.w) * p.h * p.ch, bps = p.maxval > 255 ? 2 : 1;
  if (i + n * bps > f.size()) return false;
  p.v.resize(n);
  // Two-byte samples are stored high byte first: 0x12 0x34 gives 0x1234.
  for (size_t k = 0; k < n; ++k) p.v[k] = bps == 2 ? f[i + 2 * k] << 8 | f[i + 2 * k + 1] : f[i + k];
  return true;
}

// The first directory of a TIFF: tag -> values, and the strips as byte vectors.
struct TiffPage {
  std::map<int, std::vector<uint32_t>> tags;
  std::vector<std::vector<uint8_t>> strips;
  uint32_t Tag(int t, uint32_t def = 0) const {
    auto it = tags.find(t);
    return it == tags.end() || it->second.empty() ? def : it->second[0];
  }
};

inline bool ReadTiffPage(const std::vector<uint8_t>& f, TiffPage& page) {
  if (f.size() < 8) return false;
  const bool le = f[0] == 'I';
  auto u16 = [&](size_t o) -> uint32_t {
    // Reads past the end give 0, so a cut-off directory yields zero fields and not an access
    // outside the buffer.
    return o + 2 > f.size() ? 0 : le ? f[o] | f[o + 1] << 8 : f[o] << 8 | f[o + 1];
  };
  auto u32 = [&](size_t o) -> uint32_t {
    return o + 4 > f.size() ? 0 : le ? u16(o) | u16(o + 2) << 16 : u16(o) << 16 | u16(o + 2);
  };
  const size_t ifd = u32(4);
  const uint32_t n = u16(ifd);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    const uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
    const size_t size = type == 3 ? 2 : type == 4 ? 4 : 1;
    if (type != 3 && type != 4) continue;
    // Values of up to four bytes sit in the entry itself, longer ones at the offset it holds. One
    // SHORT is inline, while three SHORTs take 6 bytes and are stored elsewhere.
    const size_t at = size * count <= 4 ? e + 8 : u32(e + 8);
    auto& v = page.tags[int(tag)];
    for (uint32_t k = 0; k < count; ++k) v.push_back(size == 2 ? u16(at + 2 * k) : u32(at + 4 * k));
  }
  const auto& offs = page.tags[273];
  const auto& counts = page.tags[279];
  if (offs.empty() || offs.size() != counts.size()) return false;
  for (size_t i = 0; i < offs.size(); ++i) {
    // The sum is made in 64 bits, because a 32-bit one could wrap and pass the test.
    if (uint64_t(offs[i]) + counts[i] > f.size()) return false;
    page.strips.emplace_back(f.begin() + offs[i], f.begin() + offs[i] + counts[i]);
  }
  return true;
}

// A little-endian one-strip TIFF around already coded data.
inline std::vector<uint8_t> MakeTiff(uint32_t width, uint32_t height, uint32_t bits,
                                     uint32_t samples, uint32_t compression,
                                     uint32_t photometric, const std::vector<uint8_t>& strip,
                                     std::map<int, uint32_t> extra = {}) {
  // The map keeps the entries in ascending tag order, as TIFF demands. Tag 273, the strip offset,
  // is a placeholder until the number of entries is known.
  std::map<int, uint32_t> t = {{256, width},       {257, height},      {258, bits},
                               {259, compression}, {262, photometric}, {273, 0},
                               {277, samples},     {278, height},      {279, uint32_t(strip.size())}};
  // insert leaves existing keys alone, so extra can add tags but can't replace the ones above.
  t.insert(extra.begin(), extra.end());
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](uint32_t v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
  // Header, entry count, 12 bytes an entry, and the link to the next directory. With the nine
  // basic tags the strip starts at 8 + 2 + 108 + 4 = 122.
  const uint32_t data_at = 8 + 2 + 12 * uint32_t(t.size()) + 4;
  t[273] = data_at;
  put16(uint32_t(t.size()));
  for (auto [tag, v] : t) {
    put16(uint32_t(tag));
    // Each entry is written as type 4 (LONG) with one value, so the value fits inside the entry.
    put16(4);
    put32(1);
    put32(v);
  }
  put32(0);
  f.insert(f.end(), strip.begin(), strip.end());
  return f;
}

}  // namespace pav::testing
