#pragma once
// The engine's special folders and file sizes; its temporary names come from platform/.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/temp_names.h"

namespace pav {

namespace fs = std::filesystem;

using platform::clean_old_temp;
using platform::clean_orphaned_temp;
using platform::clean_temp_tree;
using platform::delete_tree;
using platform::engine_temp_folder;
using platform::is_cleanable_file_name;
using platform::make_temp_name;
using platform::set_engine_temp_folder;

// Special folders by their ids: 26 the user's application data, 28 the user's local
// application data, 35 the common application data, 39 the user's pictures.
// The folder with a trailing "/"; empty for any other id.
std::string get_special_folder_nospace(int id);
// The per-user fonts folder ($XDG_DATA_HOME/fonts), without a trailing "/".
std::string get_fonts_folder();

// Size from the directory entry; 0 when there is no such file.
std::int64_t get_file_size(const fs::path& path);
// Size in MiB rounded to the nearest integer, halves to the even neighbour; 0 when no such file.
int file_size_mb(const fs::path& path);

}  // namespace pav
