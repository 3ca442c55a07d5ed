// Subcommands of mv520tx. Each lives in its own source file and has one row in COMMANDS
// (main.cpp).
#pragma once

#include "tools/host/mvhost.h"

#include <memory>
#include <string>

namespace mvtool {

struct Command {
  const char *name;
  const char *usage;  // one line: arguments and what the command does
  int (*run)(int argc, char **argv);  // argv[0] is the command name; returns the exit status
};

// Options every command accepts, taken out of argv by parseCommon.
struct Common {
  std::string pluginPath;  // --plugin PATH; empty: the default plugin
};

// Removes the common options from argv (argc shrinks). False, with a message on stderr,
// when an option lacks its argument.
bool parseCommon(int &argc, char **argv, Common &common);

// The plugin the command works on: the given path, else the one built with this tool,
// else ~/.clap/mv520tx.clap.
std::string defaultPluginPath();

// Loads the plugin library, printing the reason on stderr on failure.
std::unique_ptr<mvhost::Library> loadPlugin(const Common &common);

int cmdInfo(int argc, char **argv);
int cmdRender(int argc, char **argv);

}  // namespace mvtool
