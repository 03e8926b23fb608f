// Builds the fidelity suite's inputs once (fidelity_table.h), then converts all of them to PNG in
// one pavengine8 job. Usage: fidelity_setup DIR. DIR/made.txt holds a line per case: its name
// and "made", "missing <tool>" or "failed". Fails only when the base pictures or the job fail.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/e2e/fidelity_table.h"
#include "tests/support/on_path.h"

namespace {

namespace fs = std::filesystem;
using namespace pav::fidelity;

// Draws four base pictures, runs the table's commands on four threads to make the inputs, records
// how each went in made.txt, and then runs pavengine8 once over those that were made. The steps
// depend on their order: the commands read the base pictures, and the list of sources reads
// statuses that are complete only after the threads have joined. An input that cannot be made
// marks its own row and does not stop the run.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string fill(std::string cmd, const fs::path& base, const fs::path& out) {
  auto put = [&](const std::string& key, const std::string& value) {
    // The search goes on after the inserted value, so a path that happens to contain the key is
    // not replaced again without end.
    for (std::size_t at = cmd.find(key); at != std::string::npos; at = cmd.find(key, at + value.size()))
      cmd.replace(at, key.size(), value);
  };
  put("{out}", out.string());
  for (const char* b : {"rgb", "rgba", "grey", "bw"}) put(std::string("{") + b + "}", (base / (std::string(b) + ".png")).string());
  return cmd;
}

bool have(const std::string& tool) { return pav::test::on_path(tool); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const fs::path dir = fs::absolute(argv[1]);
  // Clears earlier results, so that a PNG left by a previous run cannot stand in for one that this
  // job failed to write.
  fs::remove_all(dir);
  for (const char* d : {"base", "in", "out", "tmp", "home"}) fs::create_directories(dir / d);
  const fs::path base = dir / "base";

  // Base pictures: no symmetry (a flip or mirror shows), many colours, an alpha ramp.
  const std::string rgb = quoted(base / "rgb.png");
  // rgb.png must come first, since the other three are made from it. The alpha of rgba.png is
  // (i+2*j)/(w+2*h): for 23 x 17 it runs from 0 at the top left to 54/57 at the bottom right.
  const std::string cmds[] = {
      "convert -size 23x17 xc: -sparse-color bilinear '0,0 red 22,0 yellow 0,16 blue 22,16 white' -fill black "
      "-draw 'rectangle 3,2 6,4' -fill '#208040' -draw 'point 20,1' PNG24:" + rgb,
      "convert " + rgb + " -alpha set -channel A -fx '(i+2*j)/(w+2*h)' +channel PNG32:" + quoted(base / "rgba.png"),
      "convert " + rgb + " -colorspace gray -type grayscale PNG8:" + quoted(base / "grey.png"),
      "convert " + rgb + " -colorspace gray -threshold 60% -type bilevel " + quoted(base / "bw.png"),
  };
  for (const auto& c : cmds)
    if (std::system(c.c_str()) != 0) {
      std::fprintf(stderr, "base picture failed: %s\n", c.c_str());
      return 1;
    }

  // Inputs, four at a time.
  const std::size_t n = std::size(kCases);
  std::vector<std::string> status(n);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The atomic increment hands each index to one thread, so the threads write different elements
    // of status and need no lock.
    for (std::size_t i; (i = next++) < n;) {
      const Case& c = kCases[i];
      if (!have(c.tool)) {
        status[i] = std::string("missing ") + c.tool;
        continue;
      }
      const fs::path in = dir / "in" / (std::string(c.name) + "." + c.ext);
      const std::string cmd = fill(c.make, base, in);
      // The parentheses make the redirection cover a whole pipeline or && chain. A pipeline's exit
      // code is that of its last command, so the file must also exist and not be empty.
      const bool ok = std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0 && fs::exists(in) && fs::file_size(in) > 0;
      status[i] = ok ? "made" : "failed";
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < 4; ++t) pool.emplace_back(work);
  for (auto& t : pool) t.join();
  {
    std::ofstream made(dir / "made.txt");
    for (std::size_t i = 0; i < n; ++i) made << kCases[i].name << '\t' << status[i] << '\n';
  }

  // One job for every input, as the GUI writes it: default settings, one save place.
  std::vector<std::string> sources;
  for (std::size_t i = 0; i < n; ++i)
    if (status[i] == "made") sources.push_back((dir / "in" / (std::string(kCases[i].name) + "." + kCases[i].ext)).string());
  const fs::path temp = dir / "tmp" / ("Pictavo8-" + std::to_string(::getuid()));
  fs::create_directories(temp);
  fs::permissions(temp, fs::perms::owner_all);
  // Changes this process's own environment, so it waits until the worker threads have ended and
  // comes before the engine is started.
  setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  setenv("HOME", (dir / "home").c_str(), 1);
  pav::platform::write_text_file(temp / "qvpjob.txt", sources, pav::platform::TextEncoding::Utf16LE);
  pav::TMainSettings s;
  s.SetDefault();
  s.use_file_list = (temp / "qvpjob.txt").string();
  s.dest_ext = "png";
  s.cpu_priority = 2;
  s.save_places = {{"local", (dir / "out").string(), "", 2, 0}};
  const fs::path cfg = temp / "qvpjob.cfg";
  s.write_ini_settings(cfg.string(), pav::kIniJob);

  std::vector<std::string> args{std::string(PAV_BIN_DIR) + "/pavengine8", "1", cfg.string(), (dir / "job.log").string()};
  std::error_code ec;
  pav::platform::SpawnOptions o;
  o.out = pav::platform::Redirect::null();
  o.err = pav::platform::Redirect::null();
  auto child = pav::platform::ChildProcess::spawn(args, o, ec);
  if (!child.valid()) {
    std::fprintf(stderr, "pavengine8 did not start: %s\n", ec.message().c_str());
    return 1;
  }
  const auto r = child.wait(std::chrono::milliseconds(50), nullptr, std::chrono::milliseconds(600000));
  if (r.end != pav::platform::WaitEnd::Exited) {
    std::fprintf(stderr, "pavengine8 did not finish\n");
    return 1;
  }
  // The engine's exit code is printed but does not change the result: an input it could not
  // convert shows up in that case's own test, as a PNG that is not there.
  std::printf("%zu inputs converted (exit %d)\n", sources.size(), r.exit_code);
  return 0;
}
