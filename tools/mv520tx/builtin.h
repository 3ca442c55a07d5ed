// The plugin code linked into mv520tx, for the commands that read what a host cannot see
// (the plot data, the editor's frame): one instance created through the same entry and
// factory a host uses and driven through the project's host.
#pragma once

#include "tools/host/mvhost.h"

#include <memory>
#include <string>
#include <vector>

struct Plugin;

namespace mvtool {

class BuiltInPlugin {
 public:
  // Creates the instance, applies NAME=VALUE settings (see resolveSetting) and activates
  // it at a host rate, which the plot follows. Returns 0, or the command's exit status
  // with the reason in *why: 2 for a setting the plugin refuses, 1 when the plugin fails.
  int open(const std::vector<std::string> &sets, double rate, std::string *why);

  // The instance record, as the editor's callables reach it. Main thread.
  Plugin *record() const;

 private:
  std::unique_ptr<mvhost::Library> lib_;
  std::unique_ptr<mvhost::Instance> inst_;  // destroyed before the library
};

}  // namespace mvtool
