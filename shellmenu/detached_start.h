#pragma once
// Starting a program that outlives us: its own session, not awaited, not reaped by us.
#include <string>
#include <vector>

#include "shellmenu/commands.h"

namespace pav::shellmenu {

// argv[0] is a path. Returns once the program is running (or failed to start, with the reason).
// The started program is a grandchild in a new session, so no zombie is left with the caller
// and a terminal or file manager that closes does not take it along.
bool start_detached(const std::vector<std::string>& argv, std::string& error);

class DetachedLauncher : public Launcher {
 public:
  bool start(const std::vector<std::string>& argv, std::string& error) override {
    return start_detached(argv, error);
  }
};

}  // namespace pav::shellmenu
