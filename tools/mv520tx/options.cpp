/*
 * Turns argv into a list of named options for one command, refusing names the command did not
 * declare, and prints the version line. readOptions scans left to right, records --help, -h and
 * --version in Asked, and stops at the first refused argument with its reason.
 */
#include "options.h"

#include "plugin/entry.h"

#include <cstdio>

namespace mvtool {

namespace {

bool among(const std::string &name, std::initializer_list<const char *> names) {
  for (const char *n : names)
    if (name == n) return true;
  return false;
}

}  // namespace

std::string readOptions(int argc, char **argv, const char *command, std::initializer_list<const char *> withValue,
                        std::initializer_list<const char *> flags, std::vector<Option> &out, Asked &asked) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      asked.help = true;
      continue;
    }
    if (arg == "--version") {
      asked.version = true;
      continue;
    }
    // Any argument not starting with -- ends reading, unless it was consumed as the value of the
    // option before it.
    if (arg.rfind("--", 0) != 0) return "unexpected argument '" + arg + "'";
    Option o{arg, ""};
    const size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      o.name = arg.substr(0, eq);
      o.value = arg.substr(eq + 1);
    }
    if (among(o.name, flags)) {
      if (eq != std::string::npos) return o.name + " takes no value";
      out.push_back(std::move(o));
      continue;
    }
    if (!among(o.name, withValue)) return "unknown option '" + o.name + "' (see mv520tx " + command + " --help)";
    if (eq == std::string::npos) {
      if (i + 1 >= argc) return o.name + " needs a value";
      // The spaced form takes the next argument whatever it looks like, so "--out --force" gives
      // --out the value "--force".
      o.value = argv[++i];
    }
    out.push_back(std::move(o));
  }
  return "";
}

int printVersion() {
  std::printf("mv520tx %s\n", DESC.version);
  return 0;
}

}  // namespace mvtool
