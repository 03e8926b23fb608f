#include "engine/services/tool_sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <system_error>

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

}  // namespace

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
  for (const std::string& r : box.readable) add(a, {"--ro-bind", r, r});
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
