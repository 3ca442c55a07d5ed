// mv520tx info: what a host sees of the plugin before it makes any sound.
#include "command.h"

#include <cstdio>

namespace mvtool {

namespace {

const char *orEmpty(const char *s) { return s ? s : ""; }

}  // namespace

int cmdInfo(int argc, char **argv) {
  Common common;
  if (!parseCommon(argc, argv, common)) return 2;
  if (argc > 1) {
    std::fprintf(stderr, "mv520tx info: unexpected argument '%s'\n", argv[1]);
    return 2;
  }
  auto lib = loadPlugin(common);
  if (!lib) return 1;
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
  for (const char *const *f = d->features; f && *f; ++f) std::printf(" %s", *f);
  std::printf("\n");

  mvhost::Instance inst(*lib);
  if (!inst.ok()) {
    std::fprintf(stderr, "mv520tx: cannot create the plugin\n");
    return 1;
  }
  if (auto *lat = inst.latency()) std::printf("latency      %u samples\n", lat->get(inst.plugin()));
  uint32_t n = inst.paramCount();
  std::printf("parameters   %u\n", n);
  for (uint32_t i = 0; i < n; ++i) {
    auto info = inst.paramInfo(i);
    if (!info) continue;
    auto text = inst.valueText(info->id, info->default_value);
    std::printf("  %2u  %-42s %8g .. %-8g default %-6g %s\n", info->id, info->name, info->min_value,
                info->max_value, info->default_value, text ? text->c_str() : "?");
  }
  return 0;
}

}  // namespace mvtool
