#include "engine/services/tool_sandbox.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "engine/services/file_utils.h"
#include "platform/temp_names.h"

namespace pav {

namespace {

namespace fs = std::filesystem;

// What of /etc the tools need: the loader's cache, fonts, the browser's and the office suite's
// own settings, certificates for a web address. No account, host or user file.
constexpr const char* kEtcEntries[] = {"/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/fonts",
                                       "/etc/alternatives", "/etc/chromium", "/etc/chromium.d", "/etc/libreoffice",
                                       "/etc/gtk-3.0", "/etc/mime.types", "/etc/localtime", "/etc/ssl",
                                       "/etc/ca-certificates"};
// Name lookup, only with the network.
constexpr const char* kNetworkEtc[] = {"/etc/resolv.conf", "/etc/hosts", "/etc/nsswitch.conf", "/etc/gai.conf",
                                       "/etc/host.conf"};

void add(std::vector<std::string>& a, std::initializer_list<std::string> items) { a.insert(a.end(), items); }

// bubblewrap's options up to the program: the system's folders read-only and fresh /proc, /dev
// and /tmp; the top-level links of a merged /usr as the links they are.
std::vector<std::string> base_options(bool network) {
  std::vector<std::string> a{"--die-with-parent", "--unshare-all", "--unshare-user", "--uid", "65534", "--gid", "65534"};
  if (network) a.push_back("--share-net");
  add(a, {"--ro-bind", "/usr", "/usr"});
  for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    struct stat st {};
    if (::lstat(top, &st) != 0) continue;
    std::error_code ec;
    if (S_ISLNK(st.st_mode)) {
      const fs::path target = fs::read_symlink(top, ec);
      if (!ec) add(a, {"--symlink", target.string(), top});
    } else if (S_ISDIR(st.st_mode)) {
      add(a, {"--ro-bind", top, top});
    }
  }
  for (const char* e : kEtcEntries) add(a, {"--ro-bind-try", e, e});
  if (network)
    for (const char* e : kNetworkEtc) add(a, {"--ro-bind-try", e, e});
  // The font cache spares every start a scan of all fonts.
  add(a, {"--ro-bind-try", "/var/cache/fontconfig", "/var/cache/fontconfig"});
  add(a, {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});
  return a;
}

// Whether bubblewrap runs here at all (namespaces may be switched off); asked once.
bool sandbox_starts(const fs::path& bwrap, std::string& why) {
  static std::once_flag once;
  static std::string fault;
  std::call_once(once, [&] {
    ToolCommand probe(bwrap.string());
    probe.args = base_options(false);
    probe.arg("--").arg("/usr/bin/true");
    const int rc = run_cmd_and_wait_timeout(probe, kHidden, 30000);
    if (rc != 0) fault = "bubblewrap cannot start its sandbox on this system (exit code " + std::to_string(rc) + ")";
  });
  why = fault;
  return fault.empty();
}

// The user's home folders, as they resolve: $HOME and the account's own.
std::vector<fs::path> home_folders() {
  std::vector<fs::path> homes;
  std::error_code ec;
  auto add_home = [&](const char* h) {
    if (!h || !*h) return;
    const fs::path c = fs::weakly_canonical(h, ec);
    if (!ec) homes.push_back(c);
  };
  add_home(std::getenv("HOME"));
  if (const passwd* pw = ::getpwuid(::getuid())) add_home(pw->pw_dir);
  return homes;
}

bool inside(const fs::path& path, const fs::path& folder) {
  const fs::path rel = path.lexically_relative(folder);
  return !rel.empty() && rel != "." && *rel.begin() != ".." && !rel.is_absolute();
}

bool hidden_below(const fs::path& path, const fs::path& folder) {
  for (const fs::path& part : path.lexically_relative(folder))
    if (!part.empty() && part.string()[0] == '.' && part != "." && part != "..") return true;
  return false;
}

}  // namespace

std::vector<std::string> source_readable(const std::string& source, const std::vector<std::string>& named) {
  constexpr std::size_t kMaxEntries = 4096;
  std::error_code ec;
  const fs::path file = fs::absolute(source, ec);
  std::vector<std::string> entries{file.string()};
  const fs::path folder = fs::canonical(file.parent_path(), ec);
  if (ec) return entries;
  // A link is bound as what it leads to: only what stays inside the folder is kept.
  auto keep = [&](const fs::path& p) {
    std::error_code e;
    const fs::path real = fs::canonical(p, e);
    if (e || !inside(real, folder) || hidden_below(real, folder) || real == fs::canonical(file, e)) return;
    entries.push_back(p.string());
  };
  bool holds_home = false;
  for (const fs::path& home : home_folders()) holds_home = holds_home || home == folder || inside(home, folder);
  if (holds_home) {
    for (const std::string& n : named) {
      const fs::path p = fs::path(n).is_absolute() ? fs::path(n) : folder / n;
      if (!hidden_below(p.lexically_normal(), folder) && entries.size() < kMaxEntries) keep(p.lexically_normal());
    }
    return entries;
  }
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end && entries.size() < kMaxEntries; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    keep(file.parent_path() / name);
  }
  return entries;
}

int run_confined(ToolCommand cmd, const TConfinedRun& run, std::string& why) {
  const ScopedFolder work;
  if (!work.made()) {
    why = "no folder for the tool's output";
    return kRunNotStarted;
  }
  TToolSandbox box;
  for (const std::string& in : run.inputs) {
    std::error_code ec;
    if (!fs::exists(in, ec)) continue;
    const std::string full = fs::absolute(in, ec).string();
    // A file of ours in the job's temporary folder has no parts beside it, only other files'.
    const std::string temp = platform::engine_temp_folder();
    const bool ours = !temp.empty() && inside(fs::weakly_canonical(full, ec), fs::weakly_canonical(temp, ec));
    if (run.siblings && !ours) {
      for (std::string& r : source_readable(in)) box.readable.push_back(std::move(r));
    } else {
      box.readable.push_back(full);
    }
    // The tool starts in a folder of the sandbox: a relative name is named in full.
    for (std::string& a : cmd.args)
      if (a == in || (in.rfind("./", 0) != 0 && a == "./" + in)) a = full;
  }
  // Each output in a folder of its own, named as it is: a tool that derives the names of its
  // other files from it writes them there too.
  std::vector<std::pair<fs::path, fs::path>> moves;  // {the tool's folder, the output's folder}
  for (std::size_t i = 0; i < run.outputs.size(); ++i) {
    const fs::path out = run.outputs[i], folder = work / std::to_string(i), inner = folder / out.filename();
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The output as an argument of its own or as the value of "--option=".
    const std::string o = out.string();
    for (std::string& a : cmd.args)
      if (a == o) a = inner.string();
      else if (a.size() > o.size() && a.compare(a.size() - o.size(), o.size(), o) == 0 && a[a.size() - o.size() - 1] == '=')
        a.replace(a.size() - o.size(), o.size(), inner.string());
    if (cmd.stdout_file == out) cmd.stdout_file = inner;
    moves.push_back({folder, out.parent_path()});
  }
  box.writable = {work.path()};
  if (!sandbox_command(cmd, box, why)) return kRunNotStarted;
  const int rc = run_cmd_and_wait_timeout(cmd, kHidden, run.timeout_ms);
  for (const auto& [from, to] : moves) {
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const fs::path target = (to.empty() ? fs::path(".") : to) / it->path().filename();
      std::error_code e;
      fs::rename(it->path(), target, e);
      if (e) {
        fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, e);
        fs::remove(it->path(), e);
      }
    }
  }
  return rc;
}

bool sandbox_command(ToolCommand& cmd, const TToolSandbox& box, std::string& why) {
  const fs::path program = resolve_tool_program(cmd.program);
  if (program.empty()) {
    tool_missing = true;
    why = "the tool " + cmd.program + " is not installed";
    return false;
  }
  const fs::path bwrap = resolve_tool_program("bwrap.exe");
  if (bwrap.empty()) {
    tool_missing = true;
    why = "documents that can name other files are opened in a sandbox, and bubblewrap (package bubblewrap) is "
          "not installed";
    return false;
  }
  if (!sandbox_starts(bwrap, why)) return false;
  std::vector<std::string> a = base_options(box.network);
  // Readable entries first: a writable folder inside one of them (a work folder in the page's
  // own folder) is mounted over it afterwards, not hidden by it.
  // "-try": an entry that went in the meantime (another worker's file) is simply not there.
  for (const std::string& r : box.readable) add(a, {"--ro-bind-try", r, r});
  for (const std::string& w : box.writable) add(a, {"--bind", w, w});
  const std::string home = box.home.empty() ? "/tmp" : box.home;
  for (const char* v : {"TMPDIR", "TMP", "TEMP"}) add(a, {"--setenv", v, "/tmp"});
  add(a, {"--setenv", "HOME", home, "--chdir", home, "--", program.string()});
  a.insert(a.end(), cmd.args.begin(), cmd.args.end());
  cmd.program = bwrap.string();
  cmd.args = std::move(a);
  return true;
}

}  // namespace pav
