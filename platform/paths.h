#pragma once
// Where things live on this machine. Every folder follows the environment,
// so tests can run inside a temporary HOME.
#include <filesystem>
#include <string>

namespace pav::platform {

namespace fs = std::filesystem;

// Folder of the running executable (the "program folder").
fs::path program_dir();
// Outside tools folder: utl/ next to the program.
fs::path tools_dir();
// Languages/ next to the program.
fs::path languages_dir();
// $HOME, else the password database entry.
fs::path home_dir();
// Per-user settings: $XDG_CONFIG_HOME/Pictavo8 (default ~/.config/Pictavo8).
fs::path user_settings_dir();
// Shared data: $PICTAVO_COMMON_DIR, else $XDG_DATA_HOME/Pictavo8 (default ~/.local/share/Pictavo8).
fs::path common_data_dir();
// Pictures: $XDG_PICTURES_DIR, else ~/Pictures.
fs::path pictures_dir();
// System temporary folder: $TMPDIR, else /tmp.
fs::path system_temp_dir();

// Why `dir` may not hold our temporary files, "" when it may: it must be a folder itself (not a
// link), belong to this user and have mode 0700, since anyone else who can enter it could read,
// plant or replace what we put there.
std::string private_folder_fault(const fs::path& dir);

// The per-user temporary folder ${TMPDIR:-/tmp}/Pictavo8-<uid>, created with mode 0700.
// Throws std::runtime_error, with private_folder_fault's reason, when the folder is refused.
fs::path user_temp_dir();

// Creates a folder (and its parents) with the given mode for the last element; true if it exists after.
bool make_private_dir(const fs::path& dir, unsigned mode = 0700);

}  // namespace pav::platform
