// mv520tx info: what a host sees of the plugin before it makes any sound.
#include "command.h"
#include "options.h"
#include "statefile.h"

#include <cmath>
#include <cstdio>

namespace mvtool {

namespace {

const char HELP[] =
    "usage: mv520tx info [--state FILE] [--plugin PATH]\n"
    "Prints what a host sees of the plugin: its descriptor, latency and parameters with\n"
    "their ranges and defaults.\n"
    "  --state FILE        instead, the values a saved plugin state holds, by name, as the\n"
    "                      plugin loads it (- reads standard input)\n"
    "  --plugin PATH       the .clap file (default: the built plugin, else ~/.clap/mv520tx.clap)\n";

const char *orEmpty(const char *s) { return s ? s : ""; }

// The values of a state as the plugin loads it: every parameter by name with its text,
// then the learned input peak.
int printState(mvhost::Instance &inst, const std::string &path) {
  std::string text, why;
  // A failure to read the file or to load it prints the reason and exits with 1.
  if (!readStateFile(path, text, &why) || !loadState(inst, text, &why)) {
    std::fprintf(stderr, "mv520tx info: %s\n", why.c_str());
    return 1;
  }
  std::printf("state        %s\n", path == "-" ? "standard input" : path.c_str());
  for (uint32_t i = 0, n = inst.paramCount(); i < n; ++i) {
    auto info = inst.paramInfo(i);
    if (!info) continue;
    // A parameter whose value the instance does not report shows its default.
    const double v = inst.paramValue(info->id).value_or(info->default_value);
    auto shown = inst.valueText(info->id, v);
    // "?" when the plugin gives no text for the value.
    std::printf("  %2u  %-42s %s\n", info->id, info->name, shown ? shown->c_str() : "?");
  }
  const double peak = learnedPeak(inst);
  // 20·log10 gives dBFS: a peak of 0.5 prints -6.0. A peak of 0 prints none, since its log is not
  // finite.
  if (peak > 0)
    std::printf("  learned input peak %+.1f dBFS\n", 20 * std::log10(peak));
  else
    std::printf("  learned input peak none\n");
  return 0;
}

}  // namespace

int cmdInfo(int argc, char **argv) {
  Common common;
  // Command-line errors exit with 2, and failures of the plugin exit with 1.
  if (!parseCommon(argc, argv, common)) return 2;
  std::vector<Option> opts;
  Asked asked;
  std::string why = readOptions(argc, argv, "info", {"--state"}, {}, opts, asked);
  if (!why.empty()) {
    std::fprintf(stderr, "mv520tx info: %s\n", why.c_str());
    return 2;
  }
  if (asked.help) {
    std::fputs(HELP, stdout);
    return 0;
  }
  if (asked.version) return printVersion();
  std::string state;
  // When --state is given more than once, the last value wins.
  for (const Option &o : opts) state = o.value;
  // A --state with an empty value is refused here rather than later when opening a file.
  if (!opts.empty() && state.empty()) {
    std::fprintf(stderr, "mv520tx info: --state needs a file name\n");
    return 2;
  }
  auto lib = loadPlugin(common);
  if (!lib) return 1;
  // A state request prints only the state, without the descriptor listing.
  if (!state.empty()) {
    mvhost::Instance inst(*lib);
    if (!inst.ok()) {
      std::fprintf(stderr, "mv520tx: cannot create the plugin\n");
      return 1;
    }
    return printState(inst, state);
  }
  // Only the library's first descriptor is shown.
  const clap_plugin_descriptor_t *d = lib->descriptor(0);
  if (!d) {
    std::fprintf(stderr, "mv520tx: %s has no plugin\n", lib->path().c_str());
    return 1;
  }
  std::printf("plugin       %s\n", lib->path().c_str());
  std::printf("id           %s\n", orEmpty(d->id));
  std::printf("name         %s\n", orEmpty(d->name));
  std::printf("vendor       %s\n", orEmpty(d->vendor));
  std::printf("version      %s (CLAP %u.%u.%u)\n", orEmpty(d->version), d->clap_version.major,
              d->clap_version.minor, d->clap_version.revision);
  std::printf("description  %s\n", orEmpty(d->description));
  std::printf("features    ");
  // features is a null-terminated list; with no list, nothing follows the label.
  for (const char *const *f = d->features; f && *f; ++f) std::printf(" %s", *f);
  std::printf("\n");

  mvhost::Instance inst(*lib);
  if (!inst.ok()) {
    std::fprintf(stderr, "mv520tx: cannot create the plugin\n");
    return 1;
  }
  // Printed only when the plugin offers the latency extension.
  if (auto *lat = inst.latency()) std::printf("latency      %u samples\n", lat->get(inst.plugin()));
  uint32_t n = inst.paramCount();
  std::printf("parameters   %u\n", n);
  for (uint32_t i = 0; i < n; ++i) {
    auto info = inst.paramInfo(i);
    if (!info) continue;
    // The text shown is the plugin's own rendering of the default value.
    auto text = inst.valueText(info->id, info->default_value);
    std::printf("  %2u  %-42s %8g .. %-8g default %-6g %s\n", info->id, info->name, info->min_value,
                info->max_value, info->default_value, text ? text->c_str() : "?");
  }
  return 0;
}

}  // namespace mvtool
