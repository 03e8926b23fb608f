#pragma once
// Unpacking archives into a private folder. Archives come from users' files and are untrusted:
// only regular files are made, each created fresh (O_EXCL | O_NOFOLLOW, mode 0600) under the
// target folder; members whose names could point elsewhere (a "..", a leading "/", "\", control
// characters, a name part over 255 bytes), links, hard links, devices and encrypted members are
// never made. Sizes and counts are held to limits both as the archive declares them and as the
// bytes come out. libarchive reads every format it knows in-process; ARJ goes through 7-Zip, whose
// listing is checked whole before anything is extracted.
//
//   TUnpackFolder t;                                   // fresh, removed with its content
//   TUnpackResult u = unpack_archive(src, t.path(), limits, TUnpackLayout::Flat);
//   for (const auto& m : u.members) ... m.path ...     // name order, case ignored
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pav {

// Limits on what one archive (with the archives inside it) may unpack to. Besides these, a
// member never exceeds a quarter of the computer's memory, the members never fill the disk of the
// folder they go to, and an archive unpacks to at most `max_ratio` times its own size (at least
// `ratio_floor_bytes`): zeros compressed a thousand to one are a bomb, not a picture. Each is
// checked from the sizes the archive declares before anything is written, and again as the bytes
// come out.
struct UnpackLimits {
  std::uint64_t max_total_bytes = 8ull << 30;
  std::uint64_t max_member_bytes = 4ull << 30;
  std::uint64_t max_members = 100000;
  std::uint64_t max_ratio = 200;
  std::uint64_t ratio_floor_bytes = 256ull << 20;
};

// What is left of the limits while an archive and the archives inside it are unpacked: nested
// unpacks share one budget, so an archive holding itself cannot multiply its content.
struct TUnpackBudget {
  explicit TUnpackBudget(const UnpackLimits& l)
      : limits(l), bytes_left(l.max_total_bytes), members_left(l.max_members) {}
  UnpackLimits limits;
  std::uint64_t bytes_left;
  std::uint64_t members_left;
};

enum class TUnpackLayout : std::uint8_t {
  Folders,  // members keep their folders under the target
  Flat,     // every member straight into the target; a name met again gets the next free name
};

struct TUnpackedMember {
  std::string path;  // the file made
  std::string name;  // its name in the archive ("images/a.png")
};

struct TUnpackResult {
  std::vector<TUnpackedMember> members;  // by archive name, case ignored (ties in archive order)
  std::vector<std::string> skipped;      // one line for each member or run of members left out
  std::string error;                     // the first of those reasons, or why nothing was unpacked
};

// Why an archive's member name may not be made, or "" when it may.
std::string unsafe_member_name(std::string_view name);

// Unpacks `archive` into `folder` (created when missing). With a budget, the members and bytes
// count against it; else against `limits` alone.
TUnpackResult unpack_archive(const std::string& archive, const std::string& folder, const UnpackLimits& limits,
                             TUnpackLayout layout, TUnpackBudget* budget = nullptr);

// The flat form of the job list: the files made, and the first reason in `error`.
std::vector<std::string> unpack_archive(const std::string& archive, const std::string& folder,
                                        const UnpackLimits& limits, std::string* error = nullptr);

// A fresh folder (mode 0700) under the engine's temporary folder, removed with all its content
// when the object goes, whatever path the caller leaves by.
class TUnpackFolder {
 public:
  TUnpackFolder();
  ~TUnpackFolder();
  TUnpackFolder(const TUnpackFolder&) = delete;
  TUnpackFolder& operator=(const TUnpackFolder&) = delete;
  // With a trailing "/"; empty when no folder could be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The member whose file name (case ignored) is `name`: one at the archive's root first, else the
// first in name order; null when there is none.
const TUnpackedMember* find_member(const TUnpackResult& u, std::string_view name);

}  // namespace pav
