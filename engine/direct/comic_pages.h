#pragma once
// Comic-book archives (CBZ, CBR with RAR and RAR5) to one JPEG per page. The members are
// unpacked through libarchive into a private folder under names made from their index (never
// from the archive's own names, so no member can land outside it), within caps on size and
// count; the pages follow the members' paths in name order (case ignored).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/writers/pav_convert.h"

namespace pav {

class TMainSettings;

struct ComicLimits {
  std::uint64_t max_member_bytes = 1ull << 30;
  std::uint64_t max_total_bytes = 8ull << 30;
  std::uint64_t max_members = 20000;
};

struct ComicMember {
  std::string path;  // the member's path in the archive
  std::string file;  // where it was unpacked
};

// The regular-file members of the archive unpacked into `folder` (which must exist), in page
// order. Links, devices and members over the caps are left out; `why` gets the first reason a
// member was left out, or why the archive could not be read.
std::vector<ComicMember> unpack_comic_members(const std::string& archive, const std::string& folder,
                                              const ComicLimits& limits, std::string& why);

// The pages as JPEG files in `pages` ({file, member number}); Ok when there is at least one,
// else failed with the first reason a member was left out, or why none could be read.
TResult cbr2jpg(const std::string& source, const TMainSettings& settings, TTempFiles& pages,
                const ComicLimits& limits = {});

}  // namespace pav
