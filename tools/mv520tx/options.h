// The command lines of mv520tx's commands: options as "--name value" or "--name=value",
// and flags, each read into a list for the command to interpret.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace mvtool {

struct Option {
  std::string name;   // as given, e.g. "--set"
  std::string value;  // its value, possibly empty
};

// What every command answers by itself.
struct Asked {
  bool help = false;     // --help or -h
  bool version = false;  // --version
};

// Reads argv[1..argc-1]: every argument is one of the options in `withValue`, one of the
// `flags` (which take no value), or --help / -h / --version. `command` names the command
// in the messages. Returns the reason of the first refused argument, empty when all were
// read.
std::string readOptions(int argc, char **argv, const char *command, std::initializer_list<const char *> withValue,
                        std::initializer_list<const char *> flags, std::vector<Option> &out, Asked &asked);

// Prints "mv520tx VERSION" (the plugin's version) on stdout; returns 0.
int printVersion();

}  // namespace mvtool
