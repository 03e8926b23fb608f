/*
 * Writes the format tiles and letter headers to the file named by the DUMP environment variable
 * and prints the add-files filters, for reading by eye; nothing is asserted.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include "gui/logic/output_formats.h"
TEST(ZzDump, Tiles) {
  FILE* f = std::fopen(std::getenv("DUMP"), "w");
  for (auto& t : pav::gui::format_tiles()) std::fprintf(f, "T %s %d %d %08x\n", t.code, t.x, t.y, t.fill);
  for (auto& h : pav::gui::letter_headers()) std::fprintf(f, "H %c %d %d\n", h.letter, h.x, h.y);
  std::fclose(f);
}
#include "gui/logic/file_list_rules.h"
TEST(ZzDump, Filters) {
  // Only the printed text is cut to 60 characters; the search covers the whole filter.
  for (auto& f : pav::gui::add_files_filters()) std::printf("%s\n", f.substr(0, 60).c_str()), std::printf("  has xyz: %d\n", f.find("*.xyz") != std::string::npos);
}
