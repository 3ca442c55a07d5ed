// mv520tx: command-line access to the plugin through the project's own host.
#include "command.h"
#include "options.h"
#include "response.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace mvtool {

// The usage lines are printed in this order, and main picks a command by its exact name.
const Command COMMANDS[] = {
    {"info", "info [--state FILE] [--plugin PATH]   descriptor and parameters of the plugin, or the values\n"
             "                 of a saved state",
     cmdInfo},
    {"render",
     "render [--in FILE] [--out FILE] [--set NAME=VALUE]... [OPTIONS]   a sound file (default: a built-in\n"
     "                 bass phrase), or a batch of them, through the plugin into WAV files; render --help\n"
     "                 lists the options",
     cmdRender},
    {"response",
     "response --tsv FILE [--png FILE] [--set NAME=VALUE]... [--rate HZ] [--force]   the small-signal frequency\n"
     "                 response of the setting and of the reference, as a table and a picture",
     cmdResponse},
    {"snapshot",
     "snapshot --png FILE [--set NAME=VALUE]... [--width PX] [--force]   one editor frame of the setting, with its\n"
     "                 frequency response, as a picture (no X server needed)",
     cmdSnapshot},
};

bool parseCommon(int &argc, char **argv, Common &common) {
  // out trails i, so argv is compacted in place with the kept arguments in order. "render --plugin
  // x.clap --in a.wav" (argc 5) becomes "render --in a.wav" (argc 3). If --plugin is given twice,
  // the last one wins.
  int out = 0;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--plugin") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "mv520tx: --plugin needs a path\n");
        return false;
      }
      common.pluginPath = argv[++i];
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
  return true;
}

std::string defaultPluginPath() {
#ifdef MV_PLUGIN_PATH
  // The built-in path is used only while it is readable.
  if (access(MV_PLUGIN_PATH, R_OK) == 0) return MV_PLUGIN_PATH;
#endif
  const char *home = std::getenv("HOME");
  // Without HOME the path is "/.clap/mv520tx.clap".
  return std::string(home ? home : "") + "/.clap/mv520tx.clap";
}

std::unique_ptr<mvhost::Library> loadPlugin(const Common &common) {
  std::string path = common.pluginPath.empty() ? defaultPluginPath() : common.pluginPath;
  std::string error;
  auto lib = mvhost::Library::open(path, &error);
  if (!lib) std::fprintf(stderr, "mv520tx: %s\n", error.c_str());
  return lib;
}

namespace {

int usage(FILE *to) {
  std::fprintf(to, "usage: mv520tx COMMAND [ARGS]   (mv520tx COMMAND --help for its options; --version)\n");
  for (const Command &c : COMMANDS) std::fprintf(to, "  mv520tx %s\n", c.usage);
  // Help written to stdout exits with 0, and usage printed for an error on stderr exits with 2.
  return to == stdout ? 0 : 2;
}

}  // namespace

}  // namespace mvtool

int main(int argc, char **argv) {
  using namespace mvtool;
  if (argc < 2) return usage(stderr);
  if (!std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))
    return usage(stdout);
  if (!std::strcmp(argv[1], "--version")) return printVersion();
  for (const Command &c : COMMANDS)
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
  std::fprintf(stderr, "mv520tx: unknown command '%s'\n", argv[1]);
  return usage(stderr);
}
