/*
 * Starts one Xvfb process on demand and hands out its display name. The process, the name and the
 * number file live in one static record whose mutex is held through the whole start, so a second
 * caller waits and then gets the same display. A stored name is given out again only after a check
 * that its server still runs.
 */
#include "engine/services/virtual_display.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/tool_command.h"

namespace pav {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);

struct Display {
  std::mutex lock;
  platform::ChildProcess server;  // its destructor ends the server with the process
  std::string name;
  std::string number_file;
  ~Display() { remove_quiet(number_file); }
};

Display& display() {
  static Display d;
  return d;
}

}  // namespace

std::string job_display(std::string* why) {
  Display& d = display();
  std::lock_guard<std::mutex> hold(d.lock);
  // A zero wait only asks whether the server has ended; one that died since the last call is
  // replaced by the start below.
  if (!d.name.empty() && d.server.valid() && !d.server.wait_step(std::chrono::milliseconds(0))) return d.name;
  d.name.clear();
  const std::filesystem::path program = platform::resolve_tool_program("xvfb.exe");
  if (program.empty()) {
    *why = "the virtual X server (Xvfb) is not installed";
    return {};
  }
  // The server writes its display number to its standard output (-displayfd 1) once it is ready.
  if (d.number_file.empty()) d.number_file = make_temp_name() + ".display";
  // A number left by an earlier server would be read below as the new one's, before that one is
  // ready.
  remove_quiet(d.number_file);
  platform::SpawnOptions o;
  o.in = platform::Redirect::null();
  o.out = platform::Redirect::file(d.number_file);
  o.err = platform::Redirect::null();
  o.die_with_parent = true;  // no display outlives a killed engine
  std::error_code ec;
  d.server = platform::ChildProcess::spawn(
      {program.string(), "-displayfd", "1", "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
       "-noreset"},
      o, ec);
  if (!d.server.valid()) {
    *why = "the virtual X server could not be started";
    return {};
  }
  const auto until = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < until) {
    std::string text;
    try {
      text = platform::read_file_bytes(d.number_file);
    } catch (const std::exception&) {
    }
    // The final line end shows that the number is whole: a read that catches only the "1" of "12"
    // is not taken. "12\n" becomes ":12".
    if (!text.empty() && text.back() == '\n') {
      d.name = ":" + text.substr(0, text.find_first_of("\r\n"));
      return d.name;
    }
    if (d.server.wait_step(std::chrono::milliseconds(50))) break;  // it ended without a display
  }
  // Reached at the time limit or when the server ended early. The name is still empty, so the next
  // call tries a new start.
  d.server.kill_tree();
  *why = "the virtual X server did not start";
  return {};
}

void end_job_display() {
  Display& d = display();
  std::lock_guard<std::mutex> hold(d.lock);
  if (d.server.valid()) d.server.kill_tree();
  d.server = platform::ChildProcess();
  d.name.clear();
}

}  // namespace pav
