#pragma once
// exiftool started before the file it writes exists. Loading its Perl modules for a tag copy takes
// about half a second of a large image's job; started when the conversion starts, that time runs
// beside the encoder. The process reads its commands from its standard input ("-stay_open"): a
// first command copies the tags onto a tiny PNG of its own, which loads every module the real
// copy needs, and the real command later runs in the same process. Its messages and exit status
// are told between markers in its error output, so the caller sees what a run of its own gives.
#include <memory>
#include <string>
#include <vector>

namespace pav {

class WarmExiftool {
 public:
  // Starts exiftool in our folder with the warm-up command: `head`, the stand-in target, `tail`.
  // Not started (started() false) when the tool is missing or an argument cannot travel as one
  // line of its argument input.
  WarmExiftool(std::vector<std::string> head, std::vector<std::string> tail);
  ~WarmExiftool();  // a session not finished ends with its process group
  WarmExiftool(const WarmExiftool&) = delete;
  WarmExiftool& operator=(const WarmExiftool&) = delete;

  bool started() const;
  // True when this session was started for a command of these arguments around its target.
  bool runs(const std::vector<std::string>& head, const std::vector<std::string>& tail) const;
  // Runs the command `head`, `target`, `tail` and ends the session: that command's exit status,
  // with the lines it wrote to its error output in `errors`; the process's own exit code or
  // kRunEndedEarly when it told none; kRunNotStarted when the command could not be handed over
  // (the caller runs the tool as usual then).
  int finish(const std::string& target, std::vector<std::string>& errors);

  // True when exiftool's argument input reads `arg` back unchanged from one line.
  static bool fits_a_line(const std::string& arg);

 private:
  struct Session;
  std::unique_ptr<Session> s_;
};

}  // namespace pav
