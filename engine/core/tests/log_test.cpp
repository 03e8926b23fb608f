/*
 * Holds the job log to its exact layout, first as lines in memory and then as bytes on disk.
 * marker_lines turns a message and three counters into lines that open with a padded header, and a
 * tag such as *converted* yields a further line ending in _done. TLogFile writes such lines as
 * UTF-16LE, and the file case reads them back while the log is still open.
 */
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

struct MarkerCase {
  const char* name;
  std::string text;
  long long a, b, c;
  std::vector<std::string> lines;
};

TEST(MarkerLines, Table) {
  // A star, then a header padded to 20 characters: "3*2*1" takes 5, so 15 spaces follow.
  const std::string h321 = "*3*2*1" + std::string(15, ' ');
  // Each tag adds its own pair of lines and is cut only together with its line break. In the row
  // with two tags, *skipped* therefore still stands in the first pair and is gone from the second.
  const std::vector<MarkerCase> cases = {
      {"converted marker", "Reading file...\r\n*converted*\r\n", 3, 2, 1, {h321 + "Reading file...#", h321 + "_done"}},
      {"wide header padded", "x", 12, 345, 6789, {"*12*345*6789" + std::string(9, ' ') + "x"}},
      {"header of 21 characters is not cut", "x", 1234567, 1234567, 12345, {"*1234567*1234567*12345x"}},
      {"header of exactly 20", "x", 123456, 123456, 123456, {"*123456*123456*123456x"}},
      {"converted and skipped", "a\r\n*converted*\r\n*skipped*\r\n", 3, 2, 1,
       {h321 + "a#*skipped*#", h321 + "_done", h321 + "a#", h321 + "_skipped"}},
      {"not converted", "Fail\r\n*not_converted*\r\n", 3, 2, 1, {h321 + "Fail#", h321 + "_fail"}},
      {"tag without line break stays", "a\r\n*converted*", 3, 2, 1, {h321 + "a#*converted*", h321 + "_done"}},
      {"no tag", "Saving result to: /o/a.png...", 3, 2, 1, {h321 + "Saving result to: /o/a.png..."}},
      {"lone LF and CR in a file name", "File: /x/a\nb\rc.png\r\n", 3, 2, 1, {h321 + "File: /x/a#b#c.png#"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(marker_lines(c.text, c.a, c.b, c.c), c.lines) << c.name;
  }
  EXPECT_EQ(marker_header(12, 345, 6789), "12*345*6789         ");
}

TEST(MarkerLines, NoLineOfTheLogHoldsABreakOfTheText) {
  for (const char* t : {"a\r\nb", "a\nb", "a\rb", "a\n\r\nb\r"})
    for (const auto& line : marker_lines(t, 1, 1, 1)) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << t;
}

TEST(LogFile, Utf16WithoutMarkAppendedAndFlushed) {
  const fs::path dir = pav::test::unique_temp_dir("pav_log_test");
  fs::create_directories(dir);
  const fs::path p = dir / "job.log";
  fs::remove(p);
  {
    // The temporary stream closes at the end of this statement, so the two bytes are on disk
    // before TLogFile opens the file.
    std::ofstream(p, std::ios::binary) << std::string("h\0", 2);  // earlier content stays
  }
  TLogFile log(p);
  log.write_log_text("Starting...\r\n");
  log.write_log_line("Dat\xC3\xA9i\r\n*converted*\r\n", 1, 1, 1);
  // Flushed: another reader sees the lines while the file is still open.
  const std::string bytes = platform::read_file_bytes(p);
  // Text from write_log_text carries no header; write_log_line puts one on each line it makes.
  const std::string expect = std::string("h\0", 2) +
                             platform::utf8_to_utf16le("Starting...\r\n*1*1*1               Dat\xC3\xA9i#\r\n"
                                                       "*1*1*1               _done\r\n");
  EXPECT_EQ(bytes, expect);
  log.close();
}

TEST(LogFile, OpenFailureThrows) { EXPECT_THROW(TLogFile("/nonexistent-folder/x/job.log"), std::runtime_error); }

}  // namespace
}  // namespace pav
