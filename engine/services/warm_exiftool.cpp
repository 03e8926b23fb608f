/*
 * Keeps an exiftool process running ahead of its real work and gives it that work later. The
 * constructor starts the process on a socket and sends a warm-up command for a tiny PNG; finish()
 * sends the real command with the same arguments around the real target, lets the process end and
 * reads the result from its error file. The Session owns the process, the socket end and both
 * temporary files, and serves one finish(): after the hand-over started() is false.
 */
#include "engine/services/warm_exiftool.h"

#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <system_error>

#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "engine/services/tool_runner.h"
#include "platform/process.h"

namespace pav {

namespace {

namespace fs = std::filesystem;

// Markers of the real command in the error output; the warm-up's lines come before the first.
const std::string kBegin = "{pav-exiftool-begin}";
const std::string kStatus = "{pav-exiftool-status}";

// A 1 x 1 grey PNG: the warm-up command's target.
bool write_tiny_png(const fs::path& path) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  // Appends one PNG chunk: big-endian length, type, data, CRC. The CRC covers the type and the
  // data but not the length, so those two are joined first.
  auto chunk = [&](const char* type, const std::string& data) {
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    for (int k = 3; k >= 0; --k) png.push_back(static_cast<char>(n >> (8 * k)));
    const std::string body = std::string(type, 4) + data;
    png += body;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    for (int k = 3; k >= 0; --k) png.push_back(static_cast<char>(crc >> (8 * k)));
  };
  // The explicit length 13 keeps the embedded zeros. The fields are width 1, height 1, 8 bits a
  // sample, colour type 0 (grey), then compression, filter and interlace 0.
  chunk("IHDR", std::string("\0\0\0\1\0\0\0\1\x08\0\0\0\0", 13));
  const Bytef raw[2] = {0, 0};  // filter byte, one black pixel
  Bytef packed[64];
  uLongf packed_size = sizeof packed;
  if (compress(packed, &packed_size, raw, sizeof raw) != Z_OK) return false;
  chunk("IDAT", std::string(reinterpret_cast<const char*>(packed), packed_size));
  chunk("IEND", {});
  std::ofstream f(path, std::ios::binary);
  return f.write(png.data(), static_cast<std::streamsize>(png.size())) && f.flush();
}

}  // namespace

struct WarmExiftool::Session {
  std::vector<std::string> head, tail;
  platform::ChildProcess child;
  int input = -1;  // our end of the child's standard input
  fs::path errors, tiny;

  // The order matters: the input is closed and the process ended before the files it may still
  // have open are removed. The failure paths of the constructor and of finish() rely on this for
  // their cleanup.
  ~Session() {
    if (input >= 0) ::close(input);
    child = {};  // ends a session still running with its group, before its files go
    remove_quiet(errors.string());
    remove_quiet(tiny.string());
  }

  // One argument a line; false when the child no longer reads.
  bool send(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    std::size_t at = 0;
    while (at < text.size()) {
      // A send may take only part of the text, so the loop goes on from `at`. MSG_NOSIGNAL turns a
      // vanished reader into an error return instead of a SIGPIPE that would end our own process.
      const ssize_t n = ::send(input, text.data() + at, text.size() - at, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }
};

bool WarmExiftool::fits_a_line(const std::string& arg) {
  // In an argument file a line starting with '#' is a comment and an empty line carries no
  // argument. Blanks at either end and line breaks are refused too, as the argument would not come
  // back as it was.
  if (arg.empty() || arg.front() == '#') return false;
  if (std::isspace(static_cast<unsigned char>(arg.front())) || std::isspace(static_cast<unsigned char>(arg.back())))
    return false;
  return arg.find_first_of("\r\n") == std::string::npos;
}

// Each early return leaves s_ null, which is what started() reports; the local Session then cleans
// up whatever was already made.
WarmExiftool::WarmExiftool(std::vector<std::string> head, std::vector<std::string> tail) {
  for (const auto* list : {&head, &tail})
    for (const std::string& a : *list)
      if (!fits_a_line(a)) return;
  const fs::path program = resolve_tool_program("exiftool.exe");
  if (program.empty()) return;
  auto s = std::make_unique<Session>();
  s->head = std::move(head);
  s->tail = std::move(tail);
  s->tiny = make_temp_name() + ".png";
  s->errors = make_temp_name() + ".txt";
  if (!write_tiny_png(s->tiny)) return;
  // A socket rather than a pipe: a child gone early gives an error on our send, not SIGPIPE.
  int pair[2];
  // Close-on-exec keeps both ends out of other programs started meanwhile; a copy of our end held
  // there would keep this child's input from reaching its end.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  s->input = pair[0];
  platform::SpawnOptions o;
  o.in = platform::Redirect::descriptor(pair[1]);
  o.out = platform::Redirect::null();
  o.err = platform::Redirect::file(s->errors);
  std::error_code ec;
  s->child = platform::ChildProcess::spawn({program.string(), "-stay_open", "True", "-@", "-"}, o, ec);
  ::close(pair[1]);
  if (!s->child.valid()) return;
  std::vector<std::string> warm = s->head;
  warm.push_back(s->tiny.string());
  warm.insert(warm.end(), s->tail.begin(), s->tail.end());
  warm.push_back("-execute");
  // Returns once the text is handed over, without waiting for the warm-up to run. A failure of the
  // warm-up command itself goes unnoticed here.
  if (!s->send(warm)) return;
  s_ = std::move(s);
}

WarmExiftool::~WarmExiftool() = default;

bool WarmExiftool::started() const { return s_ != nullptr; }

bool WarmExiftool::runs(const std::vector<std::string>& head, const std::vector<std::string>& tail) const {
  return s_ && s_->head == head && s_->tail == tail;
}

int WarmExiftool::finish(const std::string& target, std::vector<std::string>& errors) {
  errors.clear();
  if (!s_ || !fits_a_line(target)) return kRunNotStarted;
  // Taking the session out makes it single-use, even when the send below fails. A target refused
  // above leaves it in place.
  std::unique_ptr<Session> s = std::move(s_);
  std::vector<std::string> cmd{"-echo2", kBegin};
  cmd.insert(cmd.end(), s->head.begin(), s->head.end());
  cmd.push_back(target);
  cmd.insert(cmd.end(), s->tail.begin(), s->tail.end());
  // -echo4 prints after the command has been processed, with ${status} replaced by its exit
  // status. "-stay_open False" must come after -execute, since it ends the process.
  for (const std::string& a : {std::string("-echo4"), kStatus + " ${status}", std::string("-execute"),
                               std::string("-stay_open"), std::string("False")})
    cmd.push_back(a);
  if (!s->send(cmd)) return kRunNotStarted;
  ::shutdown(s->input, SHUT_WR);
  const platform::WaitResult r = s->child.wait(std::chrono::milliseconds{500}, &stop_tools);
  // Without a normal end the error file may stop midway, so it is not read and `errors` stays
  // empty.
  if (!r.ended_by_itself()) return kRunEndedEarly;
  // The real command's lines lie between the two markers.
  std::ifstream in(s->errors);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!inside) {
      // Drops everything up to and including the begin marker, so complaints about the tiny PNG
      // never reach the caller.
      inside = line == kBegin;
      continue;
    }
    if (line.rfind(kStatus + " ", 0) == 0) {
      try {
        // "{pav-exiftool-status} 1" yields 1: the marker and the one space after it are cut off.
        return std::stoi(line.substr(kStatus.size() + 1));
      } catch (const std::exception&) {
        break;  // no number: the process's own code below
      }
    }
    errors.push_back(line);
  }
  // No status line was found, so even exit code 0 does not count as success and becomes
  // kRunEndedEarly.
  return r.exit_code != 0 ? r.exit_code : kRunEndedEarly;
}

}  // namespace pav
