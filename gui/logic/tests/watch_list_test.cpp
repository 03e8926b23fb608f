/*
 * Checks that the list of watched folders survives writing, reading, switching and saving as
 * UTF-16 INI text. The tests work in the UserHome fixture's folder: they write rows, read them
 * back, and compare either the fields or the raw bytes of the file. Two tests go through
 * save_watch_rows, which also looks after the settings files that the rows name. One of these has
 * a second process read the file while the saves run.
 */
#include "gui/logic/watch_list.h"

#include <gtest/gtest.h>

#include "gui/logic/tests/user_home_fixture.h"
#include <chrono>
#include <thread>

#include "platform/process.h"

namespace pav::gui {
namespace {

using namespace test_support;
using WatchList = UserHome;

// Builds a row from the two fields that reading insists on, path and cfg. The default state "edit"
// is also what read_watch_list gives a row, as the file holds no state key; the other fields keep
// their WatchFolder defaults.
WatchFolder folder(const std::string& path, const std::string& cfg, const std::string& state = "edit") {
  WatchFolder f;
  f.path = path;
  f.cfg = cfg;
  f.state = state;
  return f;
}

TEST_F(WatchList, FileNameFollowsTheLogin) {
  // The name is the hex of the login's UTF-16 bytes, low byte first: "B" is 0x42 and gives 4200,
  // "o" gives 6F00, "b" gives 6200.
  EXPECT_EQ(hex_of_text("Bob") + ".ini", "42006F006200.ini");
  EXPECT_EQ(watch_list_file(), fs::path(gui_paths().shared_wfolders_folder) / (hex_of_text(get_user_name()) + ".ini"));
}

TEST_F(WatchList, WritesLowerCaseKeysInOrderAndTheSameBytesTwice) {
  const fs::path file = dir / "common/wfolders/42006F006200.ini";
  WatchFolder a = folder("/in", "/u/qvp1.cfg");
  a.act = "/u/qvp1.act";
  a.mask = "*.jpg";
  a.log = "/in/WatchFolderLog.txt";
  a.write_log = "1";
  a.output = "Subfolder: Converted";
  a.description = "Convert to PNG, 2 editing actions";
  write_watch_list(file, {a, folder("/b", "/u/qvp2.cfg")}, true);
  // Compared byte for byte, so key order, the blank line after each section and the CRLF ends are
  // all part of the format. Unset fields of the second row are still written, as empty keys or as
  // their default.
  const std::string want = utf16(
      "[main]\r\ncount=2\r\non=1\r\n\r\n"
      "[folder1]\r\npath=/in\r\nread_subfolders=1\r\nmask=*.jpg\r\nex_mask=\r\nex_subfolders=\r\ncfg=/u/qvp1.cfg\r\n"
      "act=/u/qvp1.act\r\nlog=/in/WatchFolderLog.txt\r\nwrite_log=1\r\noutput=Subfolder: Converted\r\n"
      "description=Convert to PNG, 2 editing actions\r\n\r\n"
      "[folder2]\r\npath=/b\r\nread_subfolders=1\r\nmask=\r\nex_mask=\r\nex_subfolders=\r\ncfg=/u/qvp2.cfg\r\n"
      "act=\r\nlog=\r\nwrite_log=0\r\noutput=\r\ndescription=\r\n\r\n");
  EXPECT_EQ(bytes_of(file), want);
  write_watch_list(file, read_watch_list(file), true);
  EXPECT_EQ(bytes_of(file), want);
}

TEST_F(WatchList, ReadingSkipsIncompleteSectionsAndFillsDefaults) {
  const fs::path file = dir / "list.ini";
  // Section and key names match in any case and values are trimmed. folder2 lacks a path and
  // folder3 a cfg, so of the four counted sections only folder1 and folder4 become rows.
  write_bytes(file, utf16("[MAIN]\r\nCount=4\r\n[Folder1]\r\nPATH= /a \r\ncfg=/a.cfg\r\n"
                          "[folder2]\r\ncfg=/b.cfg\r\n[folder3]\r\npath=/c\r\n"
                          "[folder4]\r\npath=/d\r\ncfg=/d.cfg\r\nread_subfolders=0\r\nwrite_log=1\r\n"));
  const auto rows = read_watch_list(file);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].path, "/a");
  EXPECT_EQ(rows[0].read_subfolders, "1");
  EXPECT_EQ(rows[0].write_log, "0");
  EXPECT_EQ(rows[0].state, "edit");
  EXPECT_EQ(rows[1].path, "/d");
  // Joins two fields into one check: "0" for read_subfolders and "1" for write_log, both given in
  // the file and so not replaced by the defaults "1" and "0".
  EXPECT_EQ(rows[1].read_subfolders + rows[1].write_log, "01");
  write_watch_list(file, rows, false);
  const auto again = read_watch_list(file);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].path, "/d");  // renumbered: now folder2
  // substr(2) drops the two bytes of the byte-order mark that utf16() puts first, because the
  // searched text sits in the middle of the file.
  EXPECT_NE(bytes_of(file).find(utf16("[folder2]\r\npath=/d").substr(2)), std::string::npos);
  EXPECT_TRUE(read_watch_list(dir / "missing.ini").empty());
  // A byte-order mark and a section header that breaks off must read as an empty list, not as an
  // error.
  write_bytes(file, "\xFF\xFE[\0");
  EXPECT_TRUE(read_watch_list(file).empty());
}

TEST_F(WatchList, OnSwitchKeepsTheFolders) {
  const fs::path file = watch_list_file();
  write_watch_list(file, {folder("/a", "/a.cfg")}, true);
  set_watch_on(file, false);
  EXPECT_EQ(read_watch_list(file).size(), 1u);
  // The switch is not part of the rows that read_watch_list returns, so it has to be looked up in
  // the raw bytes.
  EXPECT_NE(bytes_of(file).find(utf16("on=0").substr(2)), std::string::npos);
}

// The outside service reads the list whenever it likes: a reader in another process must never
// find the file missing or cut short, nor the folders out of order, while saves go on.
TEST_F(WatchList, AnOutsideReaderNeverSeesAMissingOrPartialList) {
  const fs::path file = watch_list_file();
  std::vector<WatchFolder> rows;
  for (int i = 1; i <= 20; ++i) rows.push_back(folder("/watch/" + std::to_string(i), "/u/qvp" + std::to_string(i) + ".cfg"));
  write_watch_list(file, rows, true);
  const fs::path stop = dir / "stop", out = dir / "reader.txt";
  platform::SpawnOptions o;
  // The reader's output goes to a file so that the failure messages below can quote it.
  o.out = platform::Redirect::file(out);
  std::error_code ec;
  auto reader = platform::ChildProcess::spawn(
      {"python3", std::string(PAV_SOURCE_DIR) + "/gui/logic/tests/watch_service_double.py", file.string(), stop.string()},
      o, ec);
  ASSERT_FALSE(ec) << ec.message();
  // Waits up to 1500 x 10 ms = 15 s for the reader's ready file. Saving earlier could finish
  // before the reader had looked even once.
  for (int i = 0; i < 1500 && !fs::exists(dir / "stop.ready"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(dir / "stop.ready")) << bytes_of(out);
  WatchRows edited;
  edited.rows = rows;
  for (int i = 0; i < 200; ++i) {
    // A new description in all 20 rows makes each save differ from the last, and the file grows
    // when i goes from 9 to 10 and from 99 to 100.
    for (WatchFolder& f : edited.rows) f.description = "Convert to PNG, " + std::to_string(i) + " editing actions";
    save_watch_rows(edited, file, gui_paths().user_wfolders_folder, i % 2 == 0);
  }
  // The stop file has to exist before the wait below, which has no time limit.
  write_bytes(stop, "");
  const auto r = reader.wait_forever();
  ASSERT_EQ(r.exit_code, 0) << bytes_of(out);
  const std::string report = bytes_of(out);
  EXPECT_NE(report.find("reads="), std::string::npos) << report;
}

TEST_F(WatchList, SaveQueuesRemovalsAndTouchesOnlyOurFiles) {
  const fs::path own = gui_paths().user_wfolders_folder, file = watch_list_file();
  write_bytes(own / "qvp1.cfg", "1");
  write_bytes(own / "qvp1.act", "1");
  write_bytes(dir / "other/a.cfg", "outside");
  WatchRows rows;
  // The first row names files in our own folder, the second a file outside it, so the save must
  // treat the two differently.
  rows.rows = {folder("/a", (own / "qvp1.cfg").string()), folder("/b", (dir / "other/a.cfg").string())};
  rows.rows[0].act = (own / "qvp1.act").string();
  save_watch_rows(rows, file, own, true);
  // The imported row now names a copy in our folder.
  const auto saved = read_watch_list(file);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_TRUE(is_own_file(own, saved[1].cfg)) << saved[1].cfg;
  EXPECT_EQ(bytes_of(saved[1].cfg), "outside");
  // Removing, without saving, deletes nothing.
  rows.sel_ind = 0;
  rows.remove_selected();
  EXPECT_TRUE(fs::exists(own / "qvp1.cfg"));
  EXPECT_EQ(read_watch_list(file).size(), 2u);
  // The first removal moved the "/b" row up to index 0, so the same index now picks the last row
  // left.
  rows.sel_ind = 0;
  rows.remove_selected();
  save_watch_rows(rows, file, own, true);
  EXPECT_FALSE(fs::exists(own / "qvp1.cfg"));
  EXPECT_FALSE(fs::exists(own / "qvp1.act"));
  EXPECT_FALSE(fs::exists(saved[1].cfg));
  // Only the copy made by the first save is deleted; the outside original it was made from stays.
  EXPECT_TRUE(fs::exists(dir / "other/a.cfg"));
  EXPECT_TRUE(read_watch_list(file).empty());
  EXPECT_TRUE(fs::exists(file));  // an empty list, never a missing one
}

}  // namespace
}  // namespace pav::gui
