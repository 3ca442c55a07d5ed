/*
 * Loads the plugin linked into this program through its own clap_entry and creates one instance.
 * Each setting is applied in order before activation; record() gives the instance's internal
 * record, or null until an instance exists.
 */
#include "builtin.h"

#include "render_params.h"

#include "plugin/entry.h"
#include "plugin/instance.h"

namespace mvtool {

int BuiltInPlugin::open(const std::vector<std::string> &sets, double rate, std::string *why) {
  lib_ = mvhost::Library::fromEntry(&clap_entry, "built-in", why);
  if (!lib_) return 1;
  inst_ = std::make_unique<mvhost::Instance>(*lib_);
  if (!inst_->ok()) {
    *why = "cannot create the plugin";
    return 1;
  }
  for (const std::string &s : sets) {
    auto setting = resolveSetting(*inst_, s, why);
    if (!setting) return 2;
    inst_->setParam(setting->id, setting->value);
  }
  if (!inst_->activate(rate)) {
    *why = "the plugin does not activate at " + std::to_string(long(rate)) + " Hz";
    return 1;
  }
  return 0;
}

Plugin *BuiltInPlugin::record() const { return inst_ ? toPlugin(inst_->plugin()) : nullptr; }

}  // namespace mvtool
