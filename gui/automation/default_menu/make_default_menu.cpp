// Writes the shipped "Convert to" items into the folder given: jpg.cfg, png.cfg and pdf.cfg
// (default job settings with their output format) and the context.ini template naming them.
// Run by the build, so the defaults always match the current settings writer.
#include <filesystem>
#include <iostream>

#include "formats/format_sets.h"
#include "platform/ini.h"
#include "settings/main_settings.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 2) {
    std::cerr << "usage: make_default_menu FOLDER\n";
    return 2;
  }
  const fs::path folder = argv[1];
  try {
    fs::create_directories(folder);
    const auto& outputs = pav::formats::set_members(pav::formats::TFormatSet::DefaultMenuFormats);
    pav::platform::IniFile tpl;
    tpl.set("Main", "Count", std::to_string(outputs.size()));
    int n = 0;
    for (const std::string_view ext : outputs) {
      pav::TMainSettings s(pav::SettingsBuild::Gui);
      s.SetDefault();
      s.dest_ext = ext;
      const fs::path cfg = folder / (std::string(ext) + ".cfg");
      s.write_ini_settings(cfg.string(), pav::kIniJob);
      const std::string section = "Item" + std::to_string(++n);
      std::string code(ext);
      for (char& c : code) c = static_cast<char>(c - 'a' + 'A');
      tpl.set(section, "name", code);
      tpl.set(section, "cfg", cfg.filename().string());
      tpl.set(section, "act", "");
      tpl.set(section, "log", "1");
      tpl.set(section, "description", "Convert to " + code);
    }
    tpl.save(folder / "context.ini");
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
