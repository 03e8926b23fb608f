#pragma once
// Readers of sources that are archives: plain archives of pictures (every member a page, members
// of any readable format through a nested read), and formats that keep their picture as one
// member of a zip or 7z container (OpenRaster, project and album files, previews). Members are
// unpacked in-process into a private folder that goes at the end of every call.
#include "engine/readers/reader_chain.h"

namespace pav {

// How deep archives are read inside archives: the members of an archive at this depth are not
// unpacked again.
inline constexpr int kMaxArchiveDepth = 2;

// Adds zip_read, orb_read, ora_read, new_prj_read, new_php_read, imi_read, v3m_read, pzp_read,
// imd_read, new_new_ppp_read, new_mic_read, ifczip_read and new_eip_read.
void add_archive_readers(TReaderSet& set);

// The offset of the TIFF inside a project's "contents" member: of the "II*" marks, the first at
// offset 2000 or later, else the last one before it; npos when there is none.
std::size_t embedded_tiff_start(std::string_view bytes);

}  // namespace pav
